// Saving a page of a TIFF of several pages: the page is written in its
// place and the other pages are copied as they are, checked with libtiff's
// own tools and byte by byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "outside_tool.h"
#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "test_fs.h"
#include "tiff_test_support.h"
#include "viewer/io/load_page.h"
#include "viewer/io/save_page.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

int Status(const std::string& command) {
    const int raw = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// An 8-bit gray ramp, LZW with the horizontal predictor, with text tags.
bool WriteGrayPage(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return false;
    constexpr std::uint32_t kWidth = 150, kHeight = 90;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, 2);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "ramp maker");
    TIFFSetField(tif, TIFFTAG_ARTIST, "second page");
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 150.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 75.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<std::uint8_t> row(kWidth);
    bool ok = true;
    for (std::uint32_t y = 0; y < kHeight && ok; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) row[x] = static_cast<std::uint8_t>(x + 2 * y);
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// The entries of each directory as tiffdump lists them, without what tells
// where things lie in the file (the directory's own offset, the offsets of
// the strips or tiles).
std::vector<std::vector<std::string>> DirectoryEntries(const std::string& path) {
    std::vector<std::vector<std::string>> dirs;
    std::istringstream in(Output("tiffdump " + Quoted(path)));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Directory ", 0) == 0) {
            dirs.emplace_back();
            continue;
        }
        if (dirs.empty() || line.empty() || line.find("(273)") != std::string::npos ||
            line.find("(324)") != std::string::npos)
            continue;
        dirs.back().push_back(line);
    }
    return dirs;
}

// The stored bytes of every strip or tile of directory d.
std::vector<std::string> RawData(const std::string& path, tdir_t d) {
    std::vector<std::string> out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return out;
    if (TIFFSetDirectory(tif, d) == 1) {
        const bool tiled = TIFFIsTiled(tif) != 0;
        const std::uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::string bytes(static_cast<std::size_t>(TIFFGetStrileByteCount(tif, i)), '\0');
            const tmsize_t got = tiled ? TIFFReadRawTile(tif, i, bytes.data(), static_cast<tmsize_t>(bytes.size()))
                                       : TIFFReadRawStrip(tif, i, bytes.data(), static_cast<tmsize_t>(bytes.size()));
            if (got != static_cast<tmsize_t>(bytes.size())) bytes = "unreadable";
            out.push_back(bytes);
        }
    }
    TIFFClose(tif);
    return out;
}

class SavePagesTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_resources = LoadResourceModule(VYR_SOURCE_DIR "/resources/Tollang.dll");
        SetCurrentResourceModule(s_resources);
        SetHeadlessMessageBoxEcho(false);
    }
    static void TearDownTestSuite() { FreeResourceModule(s_resources); }

    void SetUp() override {
        TakeShownMessageBoxes();
        VYR_REQUIRE_TOOLS("tiffcp", "tiffcmp", "tiffinfo", "tiffdump");
        // Page 1: the bilevel page the previewer shows, Group 4 in strips.
        TiffOptions g4;
        g4.compression = COMPRESSION_CCITTFAX4;
        g4.rowsPerStrip = 32;
        ASSERT_TRUE(WriteBilevelTiff(dir.File("p1.tif"), DrawingBitmap(320, 200, 7), g4));
        // Page 2: gray, LZW with a predictor, and tags the previewer never writes.
        ASSERT_TRUE(WriteGrayPage(dir.File("p2.tif")));
        // Page 3: bilevel in PackBits tiles.
        ASSERT_TRUE(WriteBilevelTiff(dir.File("drawing.tif"), DrawingBitmap(200, 130, 9)));
        ASSERT_EQ(Status("tiffcp -c packbits -t -w 64 -l 64 " + Quoted(dir.File("drawing.tif")) + " " +
                         Quoted(dir.File("p3.tif"))),
                  0);
        ASSERT_EQ(Status("tiffcp " + Quoted(dir.File("p1.tif")) + " " + Quoted(dir.File("p2.tif")) + " " +
                         Quoted(dir.File("p3.tif")) + " " + Quoted(multi)),
                  0);
        original = ReadText(multi);
    }

    // LoadPage of path into page.
    bool Load(const std::string& path) {
        LoadPageHost host;
        ViewState view;
        return LoadPage(host, page, view, path.c_str());
    }

    // A black band across the page: the edit that must show in page 1.
    void Edit() {
        for (std::int32_t y = 40; y < 60; ++y)
            std::fill_n(page.bits.get() + static_cast<std::size_t>(y) * page.stride, page.stride, std::uint8_t{0xFF});
    }

    std::vector<std::uint8_t> Bits() const {
        return {page.bits.get(), page.bits.get() + static_cast<std::size_t>(page.stride) * page.height};
    }

    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& r : TakeShownMessageBoxes()) texts.push_back(r.request.text);
        return texts;
    }

    static HINSTANCE s_resources;
    TempDir dir;
    const std::string multi = dir.File("multi.tif");
    std::string original;
    PageImage page;
};
HINSTANCE SavePagesTest::s_resources = nullptr;

TEST_F(SavePagesTest, AnEditedPageIsSavedInItsPlaceAndTheOtherPagesAsTheyWere) {
    struct Case {
        const char* name;
        const char* target;  // "": the file itself (Save)
        std::uint16_t compression;
    };
    const Case cases[] = {
        {"Save", "", COMPRESSION_CCITTFAX4},
        {"Save As another TIFF, Group 3", "copy.tif", COMPRESSION_CCITTFAX3},
        {"Save As another TIFF, uncompressed", "plain.tif", COMPRESSION_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(multi, original);
        ASSERT_TRUE(Load(multi));
        EXPECT_EQ(page.source.pageCount, 3);
        Edit();
        page.tiffCompression = c.compression;
        const std::vector<std::uint8_t> edited = Bits();
        const std::string target = *c.target != 0 ? dir.File(c.target) : multi;
        ASSERT_EQ(SavePage(nullptr, page, target.c_str()), 0) << testing::PrintToString(BoxTexts());

        // libtiff's tools: three directories, the second and third the same
        // pictures and tags as the pages put in.
        const std::string info = Output("tiffinfo " + Quoted(target));
        std::size_t directories = 0;
        for (std::size_t at = 0; (at = info.find("TIFF Directory at offset", at)) != std::string::npos; ++at)
            ++directories;
        EXPECT_EQ(directories, 3u) << info;
        for (const char* d : {"1", "2"}) {
            const std::string extracted = dir.File(std::string("out") + d + ".tif");
            ASSERT_EQ(Status("tiffcp " + Quoted(target + "," + d) + " " + Quoted(extracted)), 0);
            EXPECT_EQ(Status("tiffcmp " + Quoted(dir.File(*d == '1' ? "p2.tif" : "p3.tif")) + " " + Quoted(extracted)),
                      0)
                << "page " << d;
        }
        // Byte by byte: every entry (but where the data lie) and every strip
        // and tile of pages 2 and 3.
        WriteText(dir.File("original.tif"), original);
        const auto from = DirectoryEntries(dir.File("original.tif"));
        const auto to = DirectoryEntries(target);
        ASSERT_EQ(from.size(), 3u);
        ASSERT_EQ(to.size(), 3u);
        for (tdir_t d : {1, 2}) {
            EXPECT_EQ(to[d], from[d]) << "directory " << d;
            EXPECT_EQ(RawData(target, d), RawData(dir.File("original.tif"), d)) << "directory " << d;
        }

        // Page 1 is the edited page, in the compression chosen.
        PageImage saved;
        std::swap(saved, page);
        ASSERT_TRUE(Load(target));
        EXPECT_EQ(page.tiffCompression, c.compression);
        EXPECT_EQ(page.source.pageCount, 3);
        EXPECT_TRUE(Bits() == edited);
        EXPECT_TRUE(BoxTexts().empty());
    }
}

// After a save the pages live in the file saved, which a save may have put
// in the place of the one loaded: the next Save, and a Save As after it,
// copy them from there.
TEST_F(SavePagesTest, SavesOneAfterAnotherKeepThePages) {
    ASSERT_TRUE(Load(multi));
    Edit();
    ASSERT_EQ(SavePage(nullptr, page, multi.c_str()), 0);
    page.bits[0] = 0xFF;
    ASSERT_EQ(SavePage(nullptr, page, multi.c_str()), 0) << testing::PrintToString(BoxTexts());
    ASSERT_EQ(SavePage(nullptr, page, dir.File("later.tif").c_str()), 0) << testing::PrintToString(BoxTexts());
    WriteText(dir.File("original.tif"), original);
    for (const std::string& saved : {multi, dir.File("later.tif")}) {
        SCOPED_TRACE(saved);
        const auto entries = DirectoryEntries(saved);
        ASSERT_EQ(entries.size(), 3u);
        for (tdir_t d : {1, 2}) EXPECT_EQ(RawData(saved, d), RawData(dir.File("original.tif"), d)) << d;
    }
    const std::vector<std::uint8_t> edited = Bits();
    ASSERT_TRUE(Load(dir.File("later.tif")));
    EXPECT_TRUE(Bits() == edited);
}

TEST_F(SavePagesTest, PagesThatCannotBeCopiedFailTheSaveAndLeaveTheFile) {
    ASSERT_TRUE(Load(multi));
    Edit();
    const std::string notCopied = *FindString(s_resources, kIdsPagesNotCopied);

    // Changed since it was loaded: the pages it holds now are not those shown.
    ASSERT_EQ(Status("tiffcp " + Quoted(dir.File("p1.tif")) + " " + Quoted(dir.File("p3.tif")) + " " +
                     Quoted(dir.File("p2.tif")) + " " + Quoted(dir.File("other.tif"))),
              0);
    const std::string other = ReadText(dir.File("other.tif"));
    WriteText(multi, other);
    EXPECT_EQ(SavePage(nullptr, page, multi.c_str()), -1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{notCopied});
    EXPECT_EQ(ReadText(multi), other);

    // Gone: Save As TIFF elsewhere writes nothing; another format still saves one page.
    ASSERT_EQ(::unlink(multi.c_str()), 0);
    EXPECT_EQ(SavePage(nullptr, page, dir.File("copy.tif").c_str()), -1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{notCopied});
    EXPECT_FALSE(fs::exists(dir.File("copy.tif")));
    page.format = SourceFormat::Pdf;
    EXPECT_EQ(SavePage(nullptr, page, dir.File("copy.pdf").c_str()), 0);
    EXPECT_TRUE(BoxTexts().empty());
}

// A page of several saved alone in another format would take the place of
// them all: not over their file, though anywhere else.
TEST_F(SavePagesTest, AnotherFormatIsNotSavedOverTheFileOfThePages) {
    ASSERT_TRUE(Load(multi));
    Edit();
    const std::string before = ReadText(multi);
    const std::string notCopied = *FindString(s_resources, kIdsPagesNotCopied);
    for (const SourceFormat format : {SourceFormat::Cals, SourceFormat::Pdf, SourceFormat::Bmp}) {
        SCOPED_TRACE(static_cast<int>(format));
        page.format = format;
        EXPECT_EQ(SavePage(nullptr, page, multi.c_str()), -1);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{notCopied});
        EXPECT_EQ(ReadText(multi), before);
        EXPECT_EQ(SavePage(nullptr, page, dir.File("alone").c_str()), 0);
        EXPECT_TRUE(BoxTexts().empty());
    }
}

TEST_F(SavePagesTest, ASinglePageFileIsWrittenAsBefore) {
    // A file of one page needs its source no more once loaded.
    ASSERT_TRUE(Load(dir.File("p1.tif")));
    EXPECT_EQ(page.source.pageCount, 1);
    ASSERT_EQ(::unlink(dir.File("p1.tif").c_str()), 0);
    ASSERT_EQ(SavePage(nullptr, page, dir.File("again.tif").c_str()), 0);
    const std::string info = Output("tiffinfo " + Quoted(dir.File("again.tif")));
    EXPECT_EQ(info.find("TIFF Directory at offset"), info.rfind("TIFF Directory at offset")) << info;
}

}  // namespace
