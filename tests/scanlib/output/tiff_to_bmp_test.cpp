// The conversion of bilevel TIFF pages into 1-bit bitmaps: the header
// fields, the stored rows (bottom first, inverted, zero padding), ImageMagick
// reading the same picture, and the failures with their debug log texts.
#include "scanlib/output/tiff_to_bmp.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bilevel_page.h"
#include "outside_tool.h"
#include "platform/win/cursor.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/settings.h"
#include "test_fs.h"

namespace {

// A TIFF of the page as the library's temporary files are (min-is-white,
// one strip), Group 4 or uncompressed; uncompressed keeps the pad bits.
void WriteTiff(const std::string& path, const BilevelPage& page, bool group4) {
    // The ASSERT macros in this helper end only the helper, not the test that called it, so a test
    // carries on after a failed write and then fails at the conversion. Mode "w" empties an
    // existing file, which lets the loops below reuse one name for page after page.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, group4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(page.height));
    // TIFFWriteScanline takes a non-const buffer, so each row goes through this scratch copy and
    // the const page stays untouched.
    std::vector<std::uint8_t> row(page.stride);
    for (int r = 0; r < page.height; ++r) {
        std::copy_n(page.Row(r), page.stride, row.begin());
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(r), 0), 1);
    }
    // The close writes what libtiff still holds, including the directory, so it has to come before
    // the converter opens the file.
    TIFFClose(tif);
}

// Reads a little-endian value: 6E 00 00 00 gives 110. Each char goes through uint8_t first, since
// a signed char of 0xFF would otherwise set all the higher bits. The top byte is widened to 32
// unsigned bits before its shift, to keep it out of an int's sign bit. Nothing checks the range,
// so the caller must know that four bytes follow the offset.
std::uint32_t U32(const std::string& f, std::size_t at) {
    return static_cast<std::uint8_t>(f[at]) | static_cast<std::uint8_t>(f[at + 1]) << 8 |
           static_cast<std::uint8_t>(f[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[at + 3])) << 24;
}

std::uint32_t U16(const std::string& f, std::size_t at) {
    return static_cast<std::uint8_t>(f[at]) | static_cast<std::uint8_t>(f[at + 1]) << 8;
}

// The bitmap a page must become: bottom row first, a set bit white, rows of
// (width + 31) / 32 * 4 bytes, every bit past the width 0.
std::string ExpectedPixels(const BilevelPage& page) {
    // Rows are padded to 4 bytes: width 32 gives 4, width 33 gives 8 and width 100 gives 16.
    const std::size_t stride = (static_cast<std::size_t>(page.width) + 31) / 32 * 4;
    // Starting from zeros leaves black pixels and padding at 0, so the loop has to set only the
    // white ones.
    std::string pixels(stride * static_cast<std::size_t>(page.height), '\0');
    // For 100 x 3 pixels, page row 2 starts at offset 0 and page row 0 at offset 32.
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            if (!page.Black(x, y))
                pixels[stride * static_cast<std::size_t>(page.height - 1 - y) + static_cast<std::size_t>(x / 8)] |=
                    static_cast<char>(0x80 >> (x % 8));
    return pixels;
}

// Debug logging into a fresh log file for the length of a test.
class DebugLog {
public:
    // The old g_bDebug is saved in the initializer list, before the body overwrites it.
    DebugLog() : m_drive("VYR_SYSTEMDRIVE", m_dir.path().c_str()), m_debug(g_bDebug) { g_bDebug = 1; }
    ~DebugLog() { g_bDebug = m_debug; }
    std::string Text() const { return ReadText(CCommonFunc::LogFilePath()); }
    // Looks for the text right after a " : " separator. Callers end the text with a newline, so a
    // longer message with the same beginning doesn't match.
    bool Has(const std::string& line) const { return Text().find(" : " + line) != std::string::npos; }

private:
    // The order of the members matters: m_drive is built from the path of m_dir, so m_dir must
    // come first. It is also destroyed last, after m_drive.
    TempDir m_dir;
    ScopedEnv m_drive;
    int m_debug;
};

// The expected sizes follow from the page: 100 pixels need 16 bytes a row, 3 rows make 48, and the
// 14 + 40 header bytes with an 8-byte colour table put the pixels at 62, for 110 bytes in all.
TEST(TiffToBmpHeader, EveryFieldOfAHundredByThreePage) {
    TempDir dir;
    DebugLog log;
    // Row 2 (the last) has only its first pixel black.
    const BilevelPage page = PaintedPage(100, 3, [](int x, int y) { return y == 1 ? x % 2 == 0 : y == 2 && x == 0; });
    WriteTiff(dir.File("page.tif"), page, true);
    const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    SetCursor(arrow);
    ASSERT_EQ(TiffToBmp(dir.File("page.bmp").c_str(), dir.File("page.tif").c_str(), 100, 3, 400.0f), 1);
    EXPECT_EQ(GetCursor(), arrow);  // the wait cursor is gone again

    const std::string f = ReadText(dir.File("page.bmp"));
    // Fatal on purpose: the fixed offsets read below are only valid in a file of this length.
    ASSERT_EQ(f.size(), 110u);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(U32(f, 2), 110u);  // bfSize
    EXPECT_EQ(U32(f, 6), 0u);    // both reserved words
    EXPECT_EQ(U32(f, 10), 62u);  // bfOffBits
    EXPECT_EQ(U32(f, 14), 40u);  // biSize
    EXPECT_EQ(U32(f, 18), 100u);
    EXPECT_EQ(U32(f, 22), 3u);  // positive: bottom row first
    EXPECT_EQ(U16(f, 26), 1u);  // planes
    EXPECT_EQ(U16(f, 28), 1u);  // bits per pixel
    EXPECT_EQ(U32(f, 30), 0u);  // BI_RGB
    EXPECT_EQ(U32(f, 34), 48u);
    // 400 dots per inch divided by 0.0254 is 15748.03 per metre, the fraction dropped.
    EXPECT_EQ(U32(f, 38), 15748u);
    EXPECT_EQ(U32(f, 42), 15748u);
    EXPECT_EQ(U32(f, 46), 2u);  // colours used
    EXPECT_EQ(U32(f, 50), 0u);
    // Entry 0 is black and entry 1 white, each with a zero fourth byte. The explicit length 8 is
    // needed because the string would otherwise end at its first zero byte.
    EXPECT_EQ(f.substr(54, 8), std::string("\0\0\0\0\xFF\xFF\xFF\0", 8));
    // The first stored row is the last page row; its black pixel is a clear bit.
    EXPECT_EQ(f.substr(62, 16), "\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xF0" + std::string(3, '\0'));
    // Covers the two remaining rows as well as the one spelled out above, where 100 pixels fill 12
    // bytes and half of the 13th, followed by 3 padding bytes.
    EXPECT_EQ(f.substr(62), ExpectedPixels(page));
    EXPECT_TRUE(log.Has("TiffToBmp : Start\n"));
    EXPECT_TRUE(log.Has("TiffToBmp : End\n"));
}

TEST(TiffToBmpHeader, PixelsPerMetreAreTruncated) {
    TempDir dir;
    WriteTiff(dir.File("page.tif"), PaintedPage(8, 1, Checker), true);
    // 72 and 600.5 tell truncation from rounding: they come to 2834.65 and 23641.73, which would
    // round up to 2835 and 23642. Zero and negative resolutions both give 0.
    const struct {
        float dpi;
        std::uint32_t ppm;
    } cases[] = {{400, 15748}, {300, 11811}, {72, 2834}, {600.5f, 23641}, {0, 0}, {-200, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        ASSERT_EQ(TiffToBmp(dir.File("p.bmp").c_str(), dir.File("page.tif").c_str(), 8, 1, c.dpi), 1);
        const std::string f = ReadText(dir.File("p.bmp"));
        EXPECT_EQ(U32(f, 38), c.ppm);
        EXPECT_EQ(U32(f, 42), c.ppm);
    }
}

struct PixelCase {
    const char* name;
    BilevelPage page;
};

// The widths sit around the 4-byte row boundary: 31 and 32 pixels fit 4 bytes, 33 need 8. Width 77
// has 10 bytes of pixels in a 12-byte row, while 2300 fills 288 bytes with no whole padding byte,
// only 4 spare bits.
std::vector<PixelCase> PixelCases() {
    return {
        {"width 1", PaintedPage(1, 4, [](int, int y) { return y % 3 == 0; })},
        {"width 7", PaintedPage(
                        7, 5, [](int x, int y) { return x == y; }, true)},
        {"width 31", PaintedPage(31, 5, Checker, true)},
        {"width 32", PaintedPage(32, 5, Checker)},
        {"width 33", PaintedPage(33, 5, Checker, true)},
        {"width 100", PaintedPage(
                          100, 30, [](int x, int y) { return x * x + y * y < 700; }, true)},
        {"all white", PaintedPage(
                          77, 6, [](int, int) { return false; }, true)},
        {"all black", PaintedPage(
                          77, 6, [](int, int) { return true; }, true)},
        {"drawing", DrawingPage(2300, 500, 6)},
    };
}

TEST(TiffToBmpPixels, StoredRowsAreThePageUpsideDownInvertedWithZeroPadding) {
    TempDir dir;
    for (const PixelCase& c : PixelCases()) {
        // Both forms are needed, because only the uncompressed file can hand set pad bits to the
        // converter; Group 4 codes nothing past the width.
        for (bool group4 : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (group4 ? " group 4" : " uncompressed"));
            WriteTiff(dir.File("page.tif"), c.page, group4);
            ASSERT_EQ(TiffToBmp(dir.File("page.bmp").c_str(), dir.File("page.tif").c_str(), c.page.width, c.page.height,
                                200.0f),
                      1);
            const std::string f = ReadText(dir.File("page.bmp"));
            EXPECT_EQ(U32(f, 2), f.size());
            // Compared inside EXPECT_TRUE, so a mismatch doesn't print two binary strings, 144000
            // bytes each for the drawing.
            EXPECT_TRUE(f.substr(62) == ExpectedPixels(c.page));
        }
    }
}

// An outside reader checks header and rows together, which would show a mistake that TiffToBmp and
// ExpectedPixels have in common.
TEST(TiffToBmpPixels, ImageMagickReadsTheSamePicture) {
    VYR_REQUIRE_TOOLS("convert");
    VYR_REQUIRE_SETUP(MagickReads("BMP"), "ImageMagick's BMP coder");
    TempDir dir;
    for (const PixelCase& c : PixelCases()) {
        SCOPED_TRACE(c.name);
        WriteTiff(dir.File("page.tif"), c.page, true);
        ASSERT_EQ(
            TiffToBmp(dir.File("page.bmp").c_str(), dir.File("page.tif").c_str(), c.page.width, c.page.height, 300.0f),
            1);
        EXPECT_TRUE(MagickReadsAs(dir.File("page.bmp"), c.page));
    }
}

// The TIFF and the page size handed over may disagree; the bitmap takes the
// page size, and nothing is read past a buffer.
TEST(TiffToBmpPixels, TiffOfAnotherSizeGivesThePageSize) {
    TempDir dir;
    const BilevelPage tiff = DrawingPage(400, 120, 2);
    WriteTiff(dir.File("page.tif"), tiff, true);
    struct Case {
        const char* name;
        int width;
        int rows;
    };
    // A TIFF row is 50 bytes here, but the bitmap rows are 8, 20 and 128 bytes for widths 40, 150
    // and 1000, so source and target differ in both directions. More rows than the TIFF has is an
    // error and is tested with the failures.
    const Case cases[] = {{"much narrower page", 40, 120},
                          {"narrower page", 150, 120},
                          {"wider page", 1000, 120},
                          {"fewer rows", 400, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(TiffToBmp(dir.File("page.bmp").c_str(), dir.File("page.tif").c_str(), c.width, c.rows, 200.0f), 1);
        // The TIFF's pixels inside the page, white outside it.
        const BilevelPage expected =
            PaintedPage(c.width, c.rows, [&](int x, int y) { return x < tiff.width && tiff.Black(x, y); });
        // The expected page bounds only x, which is enough because no case asks for more than the
        // TIFF's 120 rows.
        EXPECT_TRUE(ReadText(dir.File("page.bmp")).substr(62) == ExpectedPixels(expected));
    }
}

TEST(TiffToBmpErrors, FailuresReturnZeroAndLogWhy) {
    TempDir dir;
    WriteTiff(dir.File("page.tif"), PaintedPage(64, 10, Checker), true);
    WriteText(dir.File("junk.tif"), "not a TIFF file at all");
    const std::string tif = dir.File("page.tif");
    struct Case {
        const char* name;
        std::string bmp;
        std::string tiff;
        int width;
        int rows;
        std::string logged;
    };
    // Rows count from 0, so asking for 11 of 10 fails at row 10. In the last case a row alone
    // takes 268435456 bytes, and the total is far beyond a 32-bit file size. The cases with a bad
    // page size share b.bmp, which no other case writes, so its absence can be checked after the
    // loop.
    const Case cases[] = {
        {"missing TIFF", dir.File("a.bmp"), dir.File("none.tif"), 64, 10,
         "TiffToBmp : Can't open " + dir.File("none.tif") + ".\n"},
        {"not a TIFF", dir.File("a.bmp"), dir.File("junk.tif"), 64, 10,
         "TiffToBmp : Can't open " + dir.File("junk.tif") + ".\n"},
        {"bitmap in a missing directory", dir.File("no/a.bmp"), tif, 64, 10,
         "TiffToBmp : Can't open " + dir.File("no/a.bmp") + ".\n"},
        {"more rows than the TIFF", dir.File("a.bmp"), tif, 64, 11, "TiffToBmp : Can't read row 10 of " + tif + ".\n"},
        {"full device", "/dev/full", tif, 64, 10, "TiffToBmp : Can't write a temporary file.\n"},
        {"width 0", dir.File("b.bmp"), tif, 0, 10, "TiffToBmp : Bad page size 0 x 10.\n"},
        {"no rows", dir.File("b.bmp"), tif, 64, 0, "TiffToBmp : Bad page size 64 x 0.\n"},
        {"negative rows", dir.File("b.bmp"), tif, 64, -3, "TiffToBmp : Bad page size 64 x -3.\n"},
        {"over 4 GiB", dir.File("b.bmp"), tif, INT_MAX, INT_MAX,
         "TiffToBmp : Bad page size 2147483647 x 2147483647.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case keeps one case's lines from satisfying another's check.
        DebugLog log;
        EXPECT_EQ(TiffToBmp(c.bmp.c_str(), c.tiff.c_str(), c.width, c.rows, 200.0f), 0);
        EXPECT_TRUE(log.Has(c.logged)) << log.Text();
        EXPECT_FALSE(log.Has("TiffToBmp : End\n"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("b.bmp")));  // refused before anything was created
    EXPECT_EQ(TiffToBmp(nullptr, nullptr, 64, 10, 200.0f), 0);
}

// The conversion runs in a child process, because the file size limit and the signal setting apply
// to the whole process and would hit later tests.
TEST(TiffToBmpErrorsDeathTest, FullDiskWhileFillingTheBitmapFails) {
    TempDir dir;
    const BilevelPage page = DrawingPage(3000, 400, 1);
    // Written before the limit is set, so only the conversion meets it.
    WriteTiff(dir.File("page.tif"), page, true);
    auto fill = [&] {
        // By default SIGXFSZ kills the process; ignored, the write past the limit returns an error
        // that TiffToBmp can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The bitmap needs 376 x 400 + 62 = 150462 bytes, so it runs out about a third of the way
        // through, after the header and many rows have fitted.
        const rlimit limit{50000, 50000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        DebugLog log;
        const int result =
            TiffToBmp(dir.File("page.bmp").c_str(), dir.File("page.tif").c_str(), page.width, page.height, 200.0f);
        // Both conditions are folded into the exit code, the only result the parent gets besides
        // stderr.
        std::_Exit(result == 0 && log.Has("TiffToBmp : Can't write a temporary file.\n") ? 0 : 1);
    };
    // The pattern also demands an empty stderr, so any message printed by the child fails the
    // test.
    EXPECT_EXIT(fill(), testing::ExitedWithCode(0), "^$");
}

}  // namespace
