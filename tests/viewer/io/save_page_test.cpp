// SavePage and the Save As choices: every format read back by our readers
// and by tools we did not write, and the failures that must leave the old
// file as it was with nothing beside it.
#include "viewer/io/save_page.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bilevel_page.h"
#include "g4_strip_cases.h"
#include "libtiff_g4.h"
#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "test_fs.h"
#include "tests/scanlib/output/pdf_file.h"
#include "viewer/io/load_page.h"
#include "viewer/io/save_writers.h"

namespace fs = std::filesystem;

namespace {

bool HaveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// Under CI a missing tool is an install step that is missing: a failure.
#define REQUIRE_TOOL(name)                                                 \
    if (!HaveTool(name)) {                                                 \
        if (std::getenv("CI") != nullptr) FAIL() << name << " is missing"; \
        GTEST_SKIP() << name << " is not installed";                       \
    }

// Builds a page as the viewer holds it from a test page. Rows are copied one at a time because the
// two strides may differ. The default of 200 dpi is what the ghostscript check below renders at.
PageImage PageOf(const BilevelPage& src, int resolution = 200) {
    PageImage page;
    page.width = src.width;
    page.height = src.height;
    page.stride = PageStride(src.width);
    page.resolution = resolution;
    page.bits = AllocatePageBits(src.width, src.height);
    page.loaded = true;
    for (int y = 0; y < src.height; ++y)
        std::memcpy(page.bits.get() + static_cast<std::size_t>(y) * page.stride, src.Row(y), src.stride);
    return page;
}

// The way back from PageOf: keeps only the bytes that hold pixels, 5 a row for width 33, and
// clears the pad bits, so that two results can be compared as plain byte vectors.
BilevelPage BilevelOf(const PageImage& page) {
    BilevelPage out{page.width, page.height, static_cast<std::size_t>(page.width + 7) / 8, {}};
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t* row = page.bits.get() + static_cast<std::size_t>(y) * page.stride;
        out.bits.insert(out.bits.end(), row, row + out.stride);
    }
    return out.WithoutPadBits();
}

// Names without folders, in a set, so that one comparison shows both a missing file and a leftover
// temporary one.
std::set<std::string> Listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

struct Format {
    const char* name;
    SourceFormat format;
    // The TIFF compression tag: 1 is none, 3 is Group 3, 4 is Group 4. The other formats carry 0
    // here.
    std::uint16_t compression;
    const char* extension;
};
const Format kFormats[] = {
    {"tif-g4", SourceFormat::Tiff, 4, "tif"},   {"tif-g3", SourceFormat::Tiff, 3, "tif"},
    {"tif-none", SourceFormat::Tiff, 1, "tif"}, {"cals", SourceFormat::Cals, 0, "cal"},
    {"bmp", SourceFormat::Bmp, 0, "bmp"},       {"rtl", SourceFormat::Rtl, 0, "rtl"},
    {"pdf", SourceFormat::Pdf, 0, "pdf"},       {"jpeg", SourceFormat::Jpeg, 0, "jpg"},
};

struct Sample {
    const char* name;
    BilevelPage page;
};
std::vector<Sample> Samples() {
    return {
        {"1x1 black", PaintedPage(
                          1, 1, [](int, int) { return true; }, true)},
        {"7x5 checker", PaintedPage(7, 5, Checker, true)},
        {"33x20 checker", PaintedPage(33, 20, Checker, true)},
        {"white 64x9", PaintedPage(64, 9, [](int, int) { return false; })},
        {"drawing 301x217", DrawingPage(301, 217, 3)},
    };
}

// A raw PBM file; comment lines (which ImageMagick and ghostscript write) skipped.
std::optional<BilevelPage> ReadPbm(const std::string& path) {
    const std::string file = ReadText(path);
    if (file.compare(0, 2, "P4") != 0) return std::nullopt;
    std::size_t at = 2;
    int numbers[2] = {0, 0};
    // Reads width, then height. For "P4\n33 20\n" the numbers end at offset 8, the data starts at
    // 9, and 20 rows of 5 bytes make a file of 109 bytes.
    for (int& n : numbers) {
        for (;;) {
            while (at < file.size() && std::isspace(static_cast<unsigned char>(file[at]))) ++at;
            // Goes round again after a comment, since more blanks or another comment may follow.
            // The search stops on the newline itself, which the blank loop then skips.
            if (at < file.size() && file[at] == '#') {
                at = file.find('\n', at);
                if (at == std::string::npos) return std::nullopt;
                continue;
            }
            break;
        }
        std::size_t used = 0;
        // stoi stops at the first character that is not a digit and reports how many it took,
        // which moves the position just past the number.
        n = std::stoi(file.substr(at, 12), &used);
        at += used;
    }
    // Exactly one blank separates the height from the pixels. Skipping more would eat data bytes
    // that happen to have the value of a blank.
    ++at;
    BilevelPage page{numbers[0], numbers[1], static_cast<std::size_t>(numbers[0] + 7) / 8, {}};
    // The size must fit to the byte, so a truncated file or one with something after the pixels is
    // refused.
    if (file.size() != at + page.stride * static_cast<std::size_t>(page.height)) return std::nullopt;
    page.bits.assign(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
    return page.WithoutPadBits();
}

// ImageMagick's reading of file, as a PBM.
testing::AssertionResult MagickSees(const std::string& file, const BilevelPage& expected, const std::string& pbm) {
    // The pbm: prefix fixes the output format whatever the file name says. A nonzero exit status
    // means that ImageMagick could not read the file.
    if (std::system(("convert '" + file + "' pbm:'" + pbm + "' 2>/dev/null").c_str()) != 0)
        return testing::AssertionFailure() << "convert can't read " << file;
    const auto page = ReadPbm(pbm);
    if (!page) return testing::AssertionFailure() << "no PBM from " << file;
    if (page->width != expected.width || page->height != expected.height)
        return testing::AssertionFailure() << "convert reads " << page->width << " x " << page->height;
    // ReadPbm has cleared the pad bits on its side, so expected must come without them too, or
    // equal pages would compare as different.
    if (page->bits != expected.bits) return testing::AssertionFailure() << "convert reads other pixels";
    return testing::AssertionSuccess();
}

// Fraction of pixels on which two pages agree.
double Agreement(const BilevelPage& a, const BilevelPage& b) {
    // Pages of different size count as no agreement at all, which also keeps the loops below
    // inside both pages.
    if (a.width != b.width || a.height != b.height) return 0;
    long same = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) same += a.Black(x, y) == b.Black(x, y);
    return static_cast<double>(same) / (static_cast<double>(a.width) * a.height);
}

// djpeg's gray page thresholded at 128.
std::optional<BilevelPage> DjpegPage(const std::string& jpg, const std::string& pgm) {
    if (std::system(("djpeg -grayscale -pnm -outfile '" + pgm + "' '" + jpg + "' 2>/dev/null").c_str()) != 0)
        return std::nullopt;
    const std::string file = ReadText(pgm);
    int w = 0, h = 0, max = 0, used = 0;
    // %n stores the length read so far but does not add to the result, so a complete header gives
    // 3.
    if (std::sscanf(file.c_str(), "P5 %d %d %d%n", &w, &h, &max, &used) != 3) return std::nullopt;
    // Steps over the single blank after the maximum value. The samples follow, one byte for each
    // pixel, row after row without padding.
    const std::size_t start = static_cast<std::size_t>(used) + 1;
    if (file.size() != start + static_cast<std::size_t>(w) * h) return std::nullopt;
    // Sample values 0 to 127 become black and 128 to 255 white. The cast matters: as a signed
    // char, a bright sample would be negative and count as black.
    return PaintedPage(w, h, [&](int x, int y) {
        return static_cast<unsigned char>(file[start + static_cast<std::size_t>(y) * w + x]) < 128;
    });
}

// The Group 4 data between the RTL block header's width bytes and the trailer.
std::optional<std::string> RtlData(const std::string& rtl) {
    // The compression command starts with the same three characters as the block command, so the
    // second search begins after its five bytes.
    const std::size_t b = rtl.find("\033*b", rtl.find("\033*b8M") + 5);
    if (b == std::string::npos) return std::nullopt;
    std::size_t end = 0;
    const long count = std::stol(rtl.substr(b + 3), &end);
    // Skips the three bytes of the command start, the digits, the W and the four width bytes. With
    // count 504 the digits take 3, and the data begins 11 bytes after b.
    const std::size_t data = b + 3 + end + 1 + 4;
    // The counted bytes start at the width word, at data - 4, and must end within the file.
    if (rtl.compare(b + 3 + end, 1, "W") != 0 || data - 4 + static_cast<std::size_t>(count) > rtl.size())
        return std::nullopt;
    return rtl.substr(data, static_cast<std::size_t>(count) - 4);
}

// Loads the resources once for a suite and gives each test a folder of its own. Message boxes are
// recorded instead of shown, so tests can check what the user would have been told.
class SavePageTest : public testing::Test {
protected:
    // SaveFailureTest inherits this, and googletest runs it for that suite as well. Each suite
    // therefore loads the module for itself and frees it at its end.
    static void SetUpTestSuite() {
        s_resources = LoadResourceModule(VYR_SOURCE_DIR "/resources/Tollang.dll");
        SetCurrentResourceModule(s_resources);
        SetHeadlessMessageBoxEcho(false);
    }
    static void TearDownTestSuite() { FreeResourceModule(s_resources); }
    // Drops boxes left over from an earlier test, so that the counts below concern this test
    // alone.
    void SetUp() override { TakeShownMessageBoxes(); }

    // Our own readers.
    std::optional<BilevelPage> Loaded(const std::string& path, PageImage* into = nullptr) {
        LoadPageHost host;
        PageImage page;
        ViewState view;
        if (!LoadPage(host, page, view, path.c_str())) return std::nullopt;
        // Has to come before the move below, which takes the pixels out of page. When loading
        // fails, into is left untouched.
        BilevelPage out = BilevelOf(page);
        if (into != nullptr) *into = std::move(page);
        return out;
    }

    // Taking the boxes also empties the record, so each call reports only what was shown since the
    // one before.
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& r : TakeShownMessageBoxes()) texts.push_back(r.request.caption + ": " + r.request.text);
        return texts;
    }

    TempDir dir;
    static HINSTANCE s_resources;
};
HINSTANCE SavePageTest::s_resources = nullptr;

TEST_F(SavePageTest, EveryFormatReadsBackAsThePage) {
    for (const Format& f : kFormats)
        for (const Sample& s : Samples()) {
            SCOPED_TRACE(std::string(f.name) + " " + s.name);
            PageImage page = PageOf(s.page);
            page.format = f.format;
            page.tiffCompression = f.compression;
            const std::string path = dir.File(std::string("page.") + f.extension);
            ASSERT_EQ(SavePage(nullptr, page, path.c_str()), 0);
            // The saved file must be alone in the folder: a temporary file that outlives a
            // successful save would show up here.
            EXPECT_EQ(Listing(dir.path()), std::set<std::string>{fs::path(path).filename().string()});
            // Our RTL reader takes nothing shorter than its 255-byte probe.
            if (f.format == SourceFormat::Rtl && fs::file_size(path) < 255) continue;
            PageImage back;
            const auto ours = Loaded(path, &back);
            ASSERT_TRUE(ours.has_value());
            EXPECT_EQ(back.format, f.format);
            // JPEG is lossy, so a few pixels may flip: up to 653 of the 65317 in the drawing. In
            // the 7x5 sample a single wrong pixel already gives 34/35, about 0.97, and fails.
            if (f.format == SourceFormat::Jpeg) {
                EXPECT_GE(Agreement(*ours, s.page.WithoutPadBits()), 0.99);
            } else {
                EXPECT_TRUE(ours->bits == s.page.WithoutPadBits().bits);
            }
            if (f.format == SourceFormat::Tiff) {
                EXPECT_EQ(back.tiffCompression, f.compression);
            }
            // Keeps the listing check true for the next format, whose file may have another name.
            // A short RTL file skips this, but the next sample saves over the same name; the last
            // sample must get here.
            fs::remove(path);
        }
    // Checked once after the loops: no successful save may have shown a box.
    EXPECT_TRUE(BoxTexts().empty());
}

// The Group 4 strip is coded by our own encoder and stored raw: the bytes
// must be those libtiff's encoder writes for the same rows.
TEST_F(SavePageTest, Group4StripIsLibtiffsCodingByteForByte) {
    const std::string path = dir.File("g4.tif");
    for (const G4StripCase& c : G4StripCases()) {
        SCOPED_TRACE(c.name);
        PageImage page = PageOf(c.page);
        page.format = SourceFormat::Tiff;
        page.tiffCompression = COMPRESSION_CCITTFAX4;
        ASSERT_EQ(SavePage(nullptr, page, path.c_str()), 0);
        EXPECT_TRUE(StoredStrip(path) == g4ref::Encode(c.page.bits.data(), c.page.width, c.page.height, c.page.stride));
    }
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(SavePageTest, OutsideToolsReadEveryFormat) {
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("djpeg");
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("gs");
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.name);
        const BilevelPage expected = s.page.WithoutPadBits();
        PageImage page = PageOf(s.page);
        for (const Format& f : kFormats) {
            SCOPED_TRACE(f.name);
            page.format = f.format;
            page.tiffCompression = f.compression;
            const std::string path = dir.File(std::string(f.name) + "." + f.extension);
            ASSERT_EQ(SavePage(nullptr, page, path.c_str()), 0);
            const std::string file = ReadText(path);
            switch (f.format) {
                case SourceFormat::Tiff: {
                    EXPECT_TRUE(ToolOutputHas("tiffinfo -D '" + path + "'", "PageName: VYR-TIFF"));
                    const std::string copy = dir.File("copy.tif");
                    ASSERT_EQ(std::system(("tiffcp -c none '" + path + "' '" + copy + "' 2>/dev/null").c_str()), 0);
                    EXPECT_TRUE(MagickSees(copy, expected, dir.File("seen.pbm")));
                    break;
                }
                case SourceFormat::Bmp:
                    EXPECT_TRUE(MagickSees(path, expected, dir.File("seen.pbm")));
                    break;
                case SourceFormat::Cals: {
                    EXPECT_TRUE(MagickSees(path, expected, dir.File("seen.pbm")));
                    const auto rows = g4ref::Decode(reinterpret_cast<const std::uint8_t*>(file.data()) + 2048,
                                                    file.size() - 2048, s.page.width, s.page.height);
                    ASSERT_TRUE(rows.has_value());
                    EXPECT_TRUE(*rows == expected.bits);
                    break;
                }
                case SourceFormat::Rtl: {
                    const auto data = RtlData(file);
                    ASSERT_TRUE(data.has_value());
                    const auto rows = g4ref::Decode(reinterpret_cast<const std::uint8_t*>(data->data()), data->size(),
                                                    s.page.width, s.page.height);
                    ASSERT_TRUE(rows.has_value());
                    EXPECT_TRUE(*rows == expected.bits);
                    break;
                }
                case SourceFormat::Pdf: {
                    EXPECT_TRUE(pdf_file::QpdfAccepts(path));
                    const std::string pbm = dir.File("drawn.pbm");
                    const std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r200 -sOutputFile='" +
                                           pbm + "' '" + path + "' >/dev/null 2>&1";
                    ASSERT_EQ(std::system(gs.c_str()), 0);
                    const auto drawn = ReadPbm(pbm);
                    ASSERT_TRUE(drawn.has_value());
                    EXPECT_EQ(drawn->width, expected.width);
                    EXPECT_TRUE(drawn->bits == expected.bits);
                    break;
                }
                case SourceFormat::Jpeg: {
                    const auto gray = DjpegPage(path, dir.File("gray.pgm"));
                    ASSERT_TRUE(gray.has_value());
                    EXPECT_GE(Agreement(*gray, expected), 0.99);
                    break;
                }
            }
        }
    }
}

TEST_F(SavePageTest, LzwIsKeptBySaveAndOffersFilterThree) {
    REQUIRE_TOOL("tiffcp");
    const BilevelPage src = DrawingPage(120, 80, 5);
    PageImage page = PageOf(src);
    page.format = SourceFormat::Tiff;
    // Saved without compression first, because tiffcp is what turns it into the LZW file. Save As
    // offers no LZW choice of its own.
    page.tiffCompression = 1;
    const std::string plain = dir.File("plain.tif");
    const std::string lzw = dir.File("lzw.tif");
    ASSERT_EQ(SavePage(nullptr, page, plain.c_str()), 0);
    ASSERT_EQ(std::system(("tiffcp -c lzw '" + plain + "' '" + lzw + "'").c_str()), 0);
    PageImage loaded;
    ASSERT_TRUE(Loaded(lzw, &loaded).has_value());
    ASSERT_EQ(loaded.tiffCompression, COMPRESSION_LZW);
    // Filter 3 is the uncompressed TIFF choice, which also stands for TIFF compressions without an
    // entry of their own. A plain save ignores the filter and keeps LZW, as the second load shows.
    EXPECT_EQ(InitialSaveFilter(loaded), 3);
    // Saves onto the very file the page was loaded from, as the Save command would do.
    ASSERT_EQ(SavePage(nullptr, loaded, lzw.c_str()), 0);
    PageImage again;
    ASSERT_TRUE(Loaded(lzw, &again).has_value());
    EXPECT_EQ(again.tiffCompression, COMPRESSION_LZW);
    EXPECT_TRUE(BilevelOf(again).bits == src.WithoutPadBits().bits);
}

TEST_F(SavePageTest, NoResolutionGivesPdfAt400) {
    // Resolution 0 is taken as 400: 800 pixels are 2 inches or 144 points, and 600 pixels are 1.5
    // inches or 108 points. Both the media box and the image matrix must say so.
    PageImage page = PageOf(DrawingPage(800, 600, 2), 0);
    page.format = SourceFormat::Pdf;
    const std::string path = dir.File("page.pdf");
    ASSERT_EQ(SavePage(nullptr, page, path.c_str()), 0);
    const std::string pdf = ReadText(path);
    pdf_file::CheckedLayout(pdf);
    EXPECT_NE(pdf.find("/Reso 400\r\n"), std::string::npos);
    EXPECT_NE(pdf.find("/MediaBox [0 0 144.000000 108.000000]"), std::string::npos);
    EXPECT_NE(pdf.find("q \r\n144.000000 0 0 108.000000 0 0 cm \r\n/I1 Do \r\nQ "), std::string::npos);
}

TEST_F(SavePageTest, BitmapOfWidth33HasRowsOfEightBytes) {
    const BilevelPage src = PaintedPage(
        33, 3, [](int x, int y) { return x == 32 || (x + y) % 3 == 0; }, true);
    PageImage page = PageOf(src, 400);
    page.format = SourceFormat::Bmp;
    const std::string path = dir.File("page.bmp");
    ASSERT_EQ(SavePage(nullptr, page, path.c_str()), 0);
    const std::string bmp = ReadText(path);
    ASSERT_EQ(bmp.size(), 62u + 8 * 3);
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bmp[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bmp[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bmp[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bmp[at + 3])) << 24;
    };
    EXPECT_EQ(u32(2), 62u + 24);
    EXPECT_EQ(u32(18), 33u);
    EXPECT_EQ(u32(34), 24u);
    EXPECT_EQ(u32(38), 15748u);  // trunc(400 x 39.37... + 0.5)
    EXPECT_EQ(u32(46), 0u);
    // The last page row first, black as a clear bit.
    EXPECT_EQ(static_cast<unsigned char>(bmp[62]), static_cast<unsigned char>(~src.Row(2)[0]));
    const auto back = Loaded(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->bits == src.WithoutPadBits().bits);
}

TEST_F(SavePageTest, RtlPastFourMebibytesIsWrittenWholeAndLeavesNoSpill) {
    TempDir temp;
    const ScopedEnv env("TEMP", temp.path().c_str());
    // Noise codes to more than the page's own size: well past 4 MiB.
    const BilevelPage src =
        PaintedPage(4000, 4000, [](int x, int y) { return ((x * 7919u + y * 104729u) * 2654435761u >> 13) & 1; });
    PageImage page = PageOf(src, 400);
    page.format = SourceFormat::Rtl;
    const std::string path = dir.File("big.rtl");
    ASSERT_EQ(SavePage(nullptr, page, path.c_str()), 0);
    const std::string rtl = ReadText(path);
    const auto data = RtlData(rtl);
    ASSERT_TRUE(data.has_value());
    EXPECT_GT(data->size(), std::size_t{4} << 20);
    EXPECT_EQ(rtl.substr(rtl.size() - 11), "\033*rC\033%2BPG;");
    const auto back = Loaded(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->bits == src.bits);
    EXPECT_TRUE(Listing(temp.path()).empty());
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"big.rtl"});
}

TEST_F(SavePageTest, RtlSpillIsCopiedInOrder) {
    // A small memory part makes most of the data go through the spill file.
    SetRtlMemoryLimitForTest(100);
    const BilevelPage src = DrawingPage(500, 700, 9);
    PageImage page = PageOf(src, 300);
    page.format = SourceFormat::Rtl;
    const std::string path = dir.File("spilled.rtl");
    // The result is kept and checked only after the limit is back at 4 MiB: a failing ASSERT
    // returns at once and would leave the tiny limit in place for later tests.
    const int result = SavePage(nullptr, page, path.c_str());
    SetRtlMemoryLimitForTest(std::size_t{4} << 20);
    ASSERT_EQ(result, 0);
    const auto back = Loaded(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->bits == src.WithoutPadBits().bits);
    const std::string rtl = ReadText(path);
    EXPECT_NE(rtl.find("\033*r500S\033*r700T\033*t300R"), std::string::npos);
    // The width ahead of the data, least significant byte first.
    const std::size_t w = rtl.find('W', rtl.find("\033*b", rtl.find("\033*b8M") + 5));
    // Width 500 is 0x01F4, stored as F4 01 00 00. The explicit length is needed because the text
    // contains zero bytes, at which a plain literal would end.
    EXPECT_EQ(rtl.substr(w + 1, 4), std::string("\xF4\x01\x00\x00", 4));
}

struct FailureCase {
    const char* name;
    Format format;
};

class SaveFailureTest : public SavePageTest {
protected:
    // Saves over an old file and expects the failure with the old file intact.
    void ExpectFailureKeepsOld(const std::string& target, const PageImage& page, const std::string& old) {
        const auto before = Listing(dir.path());
        EXPECT_EQ(SavePage(nullptr, page, target.c_str()), -1);
        if (!old.empty()) {
            EXPECT_EQ(ReadText(target), old);
        }
        EXPECT_EQ(Listing(dir.path()), before);
        const auto boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), 1u);
        const std::string text =
            page.format == SourceFormat::Tiff ? "The TIFF file could not be created." : "The page could not be saved";
        EXPECT_EQ(boxes[0].rfind("Preview: " + text, 0), 0u) << boxes[0];
    }
};

TEST_F(SaveFailureTest, FullDiskKeepsTheOldFile) {
    // Going over the file size limit raises this signal, which by default ends the process. When
    // it is ignored, the write fails with an error that SavePage can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const PageImage page0 = PageOf(DrawingPage(900, 700, 4));
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string target = dir.File(std::string("old.") + f.extension);
        WriteText(target, "the old file");
        // Makes a fresh page for each format from the shared drawing, so that no save can affect
        // the next.
        PageImage page = PageOf(BilevelOf(page0));
        page.format = f.format;
        page.tiffCompression = f.compression;
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Only the soft limit is lowered. The hard one stays, so the process may raise it again
        // after the save; until then the limit applies to everything the test writes.
        rlimit small = saved;
        small.rlim_cur = 3000;  // past the headers, short of the data
        ::setrlimit(RLIMIT_FSIZE, &small);
        ExpectFailureKeepsOld(target, page, "the old file");
        ::setrlimit(RLIMIT_FSIZE, &saved);
        fs::remove(target);
    }
}

// Writes to /dev/full fail with "no space left", so this reaches the error path without changing
// any limit.
TEST_F(SaveFailureTest, DevFullFailsEveryFormat) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        PageImage page = PageOf(DrawingPage(400, 300, 4));
        page.format = f.format;
        page.tiffCompression = f.compression;
        ExpectFailureKeepsOld("/dev/full", page, "");
        // A save that put a new file in place of its target would turn the device into an ordinary
        // file. It must still be a character device afterwards.
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

TEST_F(SaveFailureTest, MissingFolderAndReadOnlyTarget) {
    PageImage page = PageOf(DrawingPage(200, 100, 4));
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        page.format = f.format;
        page.tiffCompression = f.compression;
        // The parent folder does not exist, so there is nowhere to put even a temporary file, and
        // the save must not create the folder.
        ExpectFailureKeepsOld(dir.File("no/such/folder/page.x"), page, "");
        const std::string target = dir.File("readonly.x");
        WriteText(target, "keep me");
        ::chmod(target.c_str(), 0444);
        // Root may write anything: the save then runs as another user.
        const bool root = ::geteuid() == 0;
        if (root) {
            ::chmod(dir.path().c_str(), 0777);
            // Only the effective user changes, so the process can go back to root below. The
            // folder was opened to everyone first: that leaves the target's own mode as the reason
            // for the refusal, not the folder's.
            ASSERT_EQ(::seteuid(65534), 0);
        }
        // The folder is writable, so replacing the file by renaming would be possible; a read-only
        // target must still be refused.
        ExpectFailureKeepsOld(target, page, "keep me");
        if (root) {
            ASSERT_EQ(::seteuid(0), 0);
        }
        ::chmod(target.c_str(), 0644);
        fs::remove(target);
    }
}

TEST_F(SaveFailureTest, CompressionLibtiffCannotWrite) {
    PageImage page = PageOf(DrawingPage(64, 64, 1));
    page.format = SourceFormat::Tiff;
    page.tiffCompression = 6;  // old-style JPEG: read only
    const std::string target = dir.File("old.tif");
    WriteText(target, "old");
    // Here the coder is the obstacle and not the disk, yet the outcome is the same: the old file,
    // one box and no leftovers.
    ExpectFailureKeepsOld(target, page, "old");
}

TEST_F(SavePageTest, ModeOfTheTargetIsKept) {
    PageImage page = PageOf(DrawingPage(64, 64, 1));
    const std::string target = dir.File("shared.pdf");
    WriteText(target, "old");
    ::chmod(target.c_str(), 0640);
    page.format = SourceFormat::Pdf;
    ASSERT_EQ(SavePage(nullptr, page, target.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions. 0640 has to be carried over
    // from the old file, not taken from a new file's defaults.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // TIFF also makes it readable and writable for its owner.
    ::chmod(target.c_str(), 0440);
    ::chmod(target.c_str(), 0460);
    page.format = SourceFormat::Tiff;
    page.tiffCompression = 4;
    ASSERT_EQ(SavePage(nullptr, page, target.c_str()), 0);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // 0460 with read and write added for the owner, 0600, gives 0660. The group's bits stay as
    // they were.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    // Through a link the file it names is replaced, the link stays.
    const std::string link = dir.File("link.pdf");
    // The link names shared.pdf, which holds a TIFF at this point, so finding a PDF header in the
    // target proves that the save went through the link.
    fs::create_symlink(target, link);
    page.format = SourceFormat::Pdf;
    ASSERT_EQ(SavePage(nullptr, page, link.c_str()), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadText(target).substr(0, 8), "%PDF-1.3");
}

// ---- The choices of the Save As dialog --------------------------------------

TEST_F(SavePageTest, InitialFilterFollowsThePage) {
    struct Case {
        SourceFormat format;
        std::uint16_t compression;
        int filter;
    };
    const Case cases[] = {{SourceFormat::Tiff, 4, 1}, {SourceFormat::Tiff, 3, 2},     {SourceFormat::Tiff, 1, 3},
                          {SourceFormat::Tiff, 5, 3}, {SourceFormat::Tiff, 32773, 3}, {SourceFormat::Cals, 0, 4},
                          {SourceFormat::Bmp, 0, 5},  {SourceFormat::Rtl, 0, 6},      {SourceFormat::Pdf, 0, 7},
                          {SourceFormat::Jpeg, 0, 8}};
    for (const Case& c : cases) {
        PageImage page;
        page.format = c.format;
        page.tiffCompression = c.compression;
        EXPECT_EQ(InitialSaveFilter(page), c.filter);
    }
    const auto list = SaveFilterList();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0].name, "TIFF G4 (*.tif)");
    EXPECT_EQ(list[3].pattern, "*.cal");
}

TEST_F(SavePageTest, ExtensionRule) {
    struct Case {
        const char* path;
        SourceFormat format;
        const char* expected;
    };
    const Case cases[] = {
        {"/d/page", SourceFormat::Tiff, "/d/page.tif"},       {"/d/page.TIF", SourceFormat::Tiff, "/d/page.TIF.tif"},
        {"/d/page.tif", SourceFormat::Tiff, "/d/page.tif"},   {"/d/page.tif", SourceFormat::Pdf, "/d/page.tif.pdf"},
        {"/d.v2/page", SourceFormat::Cals, "/d.v2/page.cal"}, {"/d/page.", SourceFormat::Bmp, "/d/page..bmp"},
        {"/d/a.rtl", SourceFormat::Rtl, "/d/a.rtl"},          {"/d/a.jpeg", SourceFormat::Jpeg, "/d/a.jpeg.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(WithSaveExtension(c.path, c.format), c.expected) << c.path;
}

TEST_F(SavePageTest, ChosenFilterGivesFormatAndPathOrRefusesTallJpeg) {
    PageImage page;
    page.width = 10;
    page.height = 70000;
    page.format = SourceFormat::Cals;
    page.tiffCompression = 5;
    const auto jpeg = TakeSaveFilter(nullptr, page, 8, "/d/tall");
    EXPECT_FALSE(jpeg.has_value());
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.caption, "Preview");
    EXPECT_EQ(boxes[0].request.type, MB_OK);
    EXPECT_EQ(boxes[0].request.text.rfind("The page is too tall to be saved as JPEG", 0), 0u);

    const auto g4 = TakeSaveFilter(nullptr, page, 1, "/d/tall");
    ASSERT_TRUE(g4.has_value());
    EXPECT_EQ(g4->path, "/d/tall.tif");
    EXPECT_EQ(g4->format, SourceFormat::Tiff);
    EXPECT_EQ(g4->tiffCompression, 4);
    // The choice is not the page's until it is applied.
    EXPECT_EQ(page.format, SourceFormat::Cals);
    EXPECT_EQ(page.tiffCompression, 5);
    ApplySaveChoice(page, *g4);
    EXPECT_EQ(page.format, SourceFormat::Tiff);
    EXPECT_EQ(page.tiffCompression, 4);
    page.height = kJpegHeightLimit - 1;
    const auto small = TakeSaveFilter(nullptr, page, 8, "/d/a.jpg");
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->path, "/d/a.jpg");
    EXPECT_EQ(small->format, SourceFormat::Jpeg);
    EXPECT_EQ(small->tiffCompression, 4);  // kept for a later TIFF
    EXPECT_FALSE(TakeSaveFilter(nullptr, page, 9, "/d/a").has_value());
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

// The extension rule must not make a path that fits into one that is cut.
TEST_F(SavePageTest, PathThatTheExtensionPushesPastTheLimitIsRefusedByName) {
    PageImage page;
    page.width = 10;
    page.height = 10;
    page.format = SourceFormat::Pdf;
    const std::string fits = "/d/" + std::string(kMaxPreviewPath - 3 - 4, 'n');  // with ".tif": 259
    const auto taken = TakeSaveFilter(nullptr, page, 1, fits);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->path.size(), kMaxPreviewPath);
    const std::string pushed = fits + "x";
    EXPECT_FALSE(TakeSaveFilter(nullptr, page, 1, pushed).has_value());
    EXPECT_EQ(page.format, SourceFormat::Pdf);
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.caption, "Preview");
    EXPECT_NE(boxes[0].request.text.find("\n" + pushed + ".tif\n"), std::string::npos) << boxes[0].request.text;
    // A name whose extension is already the format's gets nothing added.
    EXPECT_TRUE(TakeSaveFilter(nullptr, page, 7, pushed.substr(0, pushed.size() - 4) + ".pdf").has_value());
}

}  // namespace
