// The document of vyrscan --combine: after every page it is a complete PDF
// or TIFF whose pages are the library's page files, pixel for pixel, each at
// its own size and resolution.
#include "hosts/vyrscan/page_stack.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codecs/tiff/tiff_file.h"
#include "outside_tool.h"
#include "test_fs.h"
#include "test_shell.h"

namespace {

namespace fs = std::filesystem;
using test_shell::Capture;
using test_shell::Shell;

struct Sheet {
    std::uint32_t width, height;
    float dpi;
    std::vector<std::uint8_t> rows;  // 1 = black, rows padded to bytes
};

Sheet MakeSheet(int i) {
    // Sizes and resolutions change from page to page, widths off byte bounds.
    static const float kDpi[] = {200.0f, 300.0f, 400.0f, 150.0f};
    Sheet s{static_cast<std::uint32_t>(301 + 37 * (i % 5)),
            static_cast<std::uint32_t>(211 + 53 * (i % 7)),
            kDpi[i % 4],
            {}};
    const std::size_t stride = (s.width + 7) / 8;
    s.rows.assign(stride * s.height, 0);
    for (std::uint32_t y = 0; y < s.height; ++y)
        for (std::uint32_t x = 0; x < s.width; ++x)
            if ((x / (3 + i) + y / (5 + i)) % 3 == 0 || x == y) s.rows[y * stride + x / 8] |= 0x80 >> (x % 8);
    return s;
}

// A page as the library writes it: Group 4, white is 0, one strip.
void WritePage(const std::string& path, const Sheet& s, std::uint16_t compression = COMPRESSION_CCITTFAX4) {
    const UniqueTiff file = OpenTiff(path.c_str(), "w");
    ASSERT_TRUE(file);
    TIFF* tif = file.get();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.height);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.dpi);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.dpi);
    const std::size_t stride = (s.width + 7) / 8;
    std::vector<std::uint8_t> row(stride);
    for (std::uint32_t y = 0; y < s.height; ++y) {
        std::copy_n(s.rows.begin() + static_cast<std::ptrdiff_t>(y * stride), stride, row.begin());
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y), 1);
    }
}

// The pixels of every directory of a TIFF file, with each one's size.
std::vector<Sheet> ReadTiffPages(const std::string& path) {
    std::vector<Sheet> pages;
    const UniqueTiff file = OpenTiff(path.c_str(), "r");
    if (!file) return pages;
    TIFF* tif = file.get();
    do {
        Sheet s{0, 0, 0, {}};
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &s.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &s.height);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &s.dpi);
        const std::size_t stride = (s.width + 7) / 8;
        s.rows.assign(stride * s.height, 0);
        for (std::uint32_t y = 0; y < s.height; ++y)
            if (TIFFReadScanline(tif, s.rows.data() + y * stride, y) < 0) return {};
        pages.push_back(std::move(s));
    } while (TIFFReadDirectory(tif) == 1);
    return pages;
}

// The bits past the width are the coder's own.
std::vector<std::uint8_t> Masked(const Sheet& s) {
    std::vector<std::uint8_t> rows = s.rows;
    const std::size_t stride = (s.width + 7) / 8;
    if (s.width % 8 != 0)
        for (std::uint32_t y = 0; y < s.height; ++y)
            rows[y * stride + stride - 1] &= static_cast<std::uint8_t>(0xFF << (8 - s.width % 8));
    return rows;
}

// A P4 file's pixels, as pdfimages writes a bilevel image.
std::optional<Sheet> ReadPbm(const std::string& path) {
    const std::string data = ReadText(path);
    unsigned w = 0, h = 0;
    int used = 0;
    if (std::sscanf(data.c_str(), "P4 %u %u%n", &w, &h, &used) != 2) return std::nullopt;
    Sheet s{w, h, 0, {}};
    const std::size_t size = (w + 7) / 8 * std::size_t{h};
    if (data.size() < static_cast<std::size_t>(used) + 1 + size) return std::nullopt;
    s.rows.assign(data.begin() + used + 1, data.begin() + used + 1 + static_cast<std::ptrdiff_t>(size));
    return s;
}

class PageStackTest : public ::testing::Test {
protected:
    std::string Page(int i) {
        const std::string path = m_dir.File("page" + std::to_string(i) + ".tif");
        m_sheets.push_back(MakeSheet(i));
        WritePage(path, m_sheets.back());
        return path;
    }

    TempDir m_dir;
    std::vector<Sheet> m_sheets;
};

TEST_F(PageStackTest, TiffHoldsEveryPageAfterEachOne) {
    for (const int count : {1, 3, 20}) {
        SCOPED_TRACE(count);
        m_sheets.clear();
        const std::string doc = m_dir.File("doc" + std::to_string(count) + ".tif");
        std::string error;
        auto stack = PageStack::Open(doc, StackKind::Tiff, false, &error);
        ASSERT_TRUE(stack) << error;
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(stack->Add(Page(i)), "");
            // Readable as it stands, with the pages so far.
            const std::vector<Sheet> pages = ReadTiffPages(doc);
            ASSERT_EQ(pages.size(), static_cast<std::size_t>(i + 1));
        }
        EXPECT_EQ(stack->Close(), "");
        const std::vector<Sheet> pages = ReadTiffPages(doc);
        ASSERT_EQ(pages.size(), m_sheets.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pages[i].width, m_sheets[i].width);
            EXPECT_EQ(pages[i].height, m_sheets[i].height);
            EXPECT_EQ(pages[i].dpi, m_sheets[i].dpi);
            EXPECT_EQ(Masked(pages[i]), Masked(m_sheets[i]));
        }
    }
}

TEST_F(PageStackTest, PdfIsCheckedCleanAfterEachPageAndImagesEqualThePages) {
    VYR_REQUIRE_TOOLS("qpdf", "pdfinfo", "pdfimages");
    for (const int count : {1, 3, 20}) {
        SCOPED_TRACE(count);
        m_sheets.clear();
        const std::string doc = m_dir.File("doc" + std::to_string(count) + ".pdf");
        std::string error;
        auto stack = PageStack::Open(doc, StackKind::Pdf, false, &error);
        ASSERT_TRUE(stack) << error;
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(stack->Add(Page(i)), "");
            ASSERT_EQ(Shell("qpdf --check '" + doc + "'"), 0) << "after page " << i + 1;
            EXPECT_NE(Capture("pdfinfo '" + doc + "'").find("Pages:           " + std::to_string(i + 1) + "\n"),
                      std::string::npos);
        }
        EXPECT_EQ(stack->Close(), "");
        // Each page at its own size: pixels at its own resolution.
        const std::string sizes = Capture("pdfinfo -f 1 -l " + std::to_string(count) + " '" + doc + "'");
        for (int i = 0; i < count; ++i) {
            char label[32];
            std::snprintf(label, sizeof label, "Page %4d size:", i + 1);
            const std::size_t at = sizes.find(label);
            ASSERT_NE(at, std::string::npos) << label << "\n" << sizes;
            double w = 0, h = 0;
            ASSERT_EQ(std::sscanf(sizes.c_str() + at + std::strlen(label), " %lf x %lf", &w, &h), 2);
            EXPECT_NEAR(w, m_sheets[i].width * 72.0 / m_sheets[i].dpi, 0.01) << "page " << i + 1;
            EXPECT_NEAR(h, m_sheets[i].height * 72.0 / m_sheets[i].dpi, 0.01) << "page " << i + 1;
        }
        const std::string prefix = m_dir.File("img" + std::to_string(count));
        ASSERT_EQ(Shell("pdfimages '" + doc + "' '" + prefix + "'"), 0);
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "-%03d.pbm", i);
            const std::optional<Sheet> image = ReadPbm(prefix + name);
            ASSERT_TRUE(image) << name;
            ASSERT_EQ(image->width, m_sheets[i].width);
            ASSERT_EQ(image->height, m_sheets[i].height);
            EXPECT_EQ(Masked(*image), Masked(m_sheets[i])) << "page " << i + 1;
        }
    }
}

TEST_F(PageStackTest, APageThatIsNotGroup4IsRefusedAndTheDocumentStaysAsItWas) {
    for (const StackKind kind : {StackKind::Pdf, StackKind::Tiff}) {
        const std::string doc = m_dir.File(kind == StackKind::Pdf ? "bad.pdf" : "bad.tif");
        std::string error;
        auto stack = PageStack::Open(doc, kind, false, &error);
        ASSERT_TRUE(stack) << error;
        ASSERT_EQ(stack->Add(Page(0)), "");
        const std::string before = ReadText(doc);
        const std::string raw = m_dir.File("raw.tif");
        WritePage(raw, MakeSheet(1), COMPRESSION_NONE);
        const std::string missing = m_dir.File("missing.tif");
        for (const std::string& page : {raw, missing}) {
            const std::string why = stack->Add(page);
            EXPECT_NE(why.find(page), std::string::npos) << why;
            EXPECT_EQ(ReadText(doc), before);
        }
        // A bad page costs nothing but itself.
        ASSERT_EQ(stack->Add(Page(2)), "");
        EXPECT_EQ(stack->Pages(), 2);
        EXPECT_EQ(stack->Close(), "");
    }
}

TEST_F(PageStackTest, AnExistingFileIsReplacedOnlyWhenAskedAndOnlyByAPage) {
    const std::string doc = m_dir.File("old.pdf");
    WriteText(doc, "old content");
    std::string error;
    EXPECT_FALSE(PageStack::Open(doc, StackKind::Pdf, false, &error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    EXPECT_EQ(ReadText(doc), "old content");
    // Replacing, but no page came: the old file is as it was.
    auto stack = PageStack::Open(doc, StackKind::Pdf, true, &error);
    ASSERT_TRUE(stack) << error;
    EXPECT_EQ(stack->Close(), "");
    EXPECT_EQ(ReadText(doc), "old content");
    // A new name that got no page is not left behind.
    const std::string fresh = m_dir.File("fresh.tif");
    stack = PageStack::Open(fresh, StackKind::Tiff, false, &error);
    ASSERT_TRUE(stack) << error;
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(stack->Close(), "");
    EXPECT_FALSE(fs::exists(fresh));
    // A folder is no document.
    EXPECT_FALSE(PageStack::Open(m_dir.path(), StackKind::Tiff, true, &error));
}

}  // namespace
