// The JPEG conversion of a page's temporary TIFF: the same file as the shared
// encoder gives for the same rows, and the boxes of its two failures.
#include "scanlib/output/tiff_to_jpeg.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "codecs/jpeg/jpeg_writer.h"
#include "platform/win/message_box.h"
#include "test_fs.h"
#include "drawgen/drawgen.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Page {
    int width;
    int height;
    std::size_t stride;
    Bytes bits;
    const std::uint8_t* Row(int y) const { return bits.data() + stride * static_cast<std::size_t>(y); }
};

Page DrawingPage(int width, int height) {
    return {width, height, static_cast<std::size_t>(width + 7) / 8, drawgen::GeneratePage({width, height, 200, 9})};
}

// A one-strip TIFF written by libtiff itself: Group 4 bilevel (1 = black),
// or 8-bit gray when bitsPerSample is 8.
void WriteTiff(const std::string& path, const Page& page, int bitsPerSample = 1) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, bitsPerSample == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, bitsPerSample == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height);
    Bytes row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    for (int y = 0; y < page.height; ++y) {
        if (bitsPerSample == 1) {
            std::copy_n(page.Row(y), page.stride, row.begin());
        } else {
            for (int x = 0; x < page.width; ++x)
                row[static_cast<std::size_t>(x)] = (page.Row(y)[x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
        }
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0), 1);
    }
    TIFFClose(tif);
}

Bytes ReadBytes(const std::string& path) {
    const std::string text = ReadText(path);
    return Bytes(text.begin(), text.end());
}

// What the encoder itself writes for the page's first rows.
Bytes EncoderFile(const TempDir& dir, const Page& page, int rows, int resolution) {
    const std::string path = dir.File("direct.jpg");
    JpegWriter writer;
    EXPECT_EQ(writer.Open(path.c_str(), page.width, rows, resolution), 0);
    for (int y = 0; y < rows; ++y) writer.WriteRow(page.Row(y));
    writer.Close();
    return ReadBytes(path);
}

class TiffToJpegTest : public testing::Test {
protected:
    void SetUp() override {
        m_echo = SetHeadlessMessageBoxEcho(false);
        TakeShownMessageBoxes();
    }
    void TearDown() override { SetHeadlessMessageBoxEcho(m_echo); }

    // The one box the conversion showed.
    static void ExpectOneBox(const std::string& text) {
        const std::vector<MessageBoxRecord> shown = TakeShownMessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].request.owner, nullptr);
        EXPECT_EQ(shown[0].request.text, text);
        EXPECT_EQ(shown[0].request.caption, "Error");
        EXPECT_EQ(shown[0].request.type, MB_OK);
    }

    TempDir m_dir;
    bool m_echo = true;
};

TEST_F(TiffToJpegTest, WritesWhatTheEncoderWritesForTheTiffRows) {
    const Page page = DrawingPage(1203, 857);
    const std::string tiff = m_dir.File("page.tif");
    WriteTiff(tiff, page);
    struct Case {
        const char* what;
        int rows;
        float resolution;
        int dotsPerInch;  // what the encoder is given
    };
    const std::vector<Case> cases = {
        {"whole page", 857, 200.0f, 200},      {"fraction of a dot cut off", 857, 300.7f, 300},
        {"no resolution", 857, 0.0f, 0},       {"not a number", 857, std::numeric_limits<float>::quiet_NaN(), 0},
        {"first rows only", 100, 200.0f, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string jpeg = m_dir.File("page.jpg");
        ASSERT_EQ(TiffToJpeg(jpeg.c_str(), tiff.c_str(), page.width, c.rows, c.resolution, 75), 1);
        EXPECT_EQ(ReadBytes(jpeg), EncoderFile(m_dir, page, c.rows, c.dotsPerInch));
    }
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

TEST_F(TiffToJpegTest, AMissingTiffIsNamedInTheBox) {
    const std::string jpeg = m_dir.File("page.jpg");
    const std::string tiff = m_dir.File("missing.tif");
    EXPECT_EQ(TiffToJpeg(jpeg.c_str(), tiff.c_str(), 100, 10, 200.0f, 75), 0);
    ExpectOneBox("input file can't open " + tiff);
    EXPECT_FALSE(std::filesystem::exists(jpeg));

    // The text is cut to the box's 512 characters, the terminator included.
    const std::string longName = m_dir.path() + "/" + std::string(600, 'n') + ".tif";
    EXPECT_EQ(TiffToJpeg(jpeg.c_str(), longName.c_str(), 100, 10, 200.0f, 75), 0);
    ExpectOneBox(("input file can't open " + longName).substr(0, 511));
}

TEST_F(TiffToJpegTest, AJpegThatCantBeCreatedIsReported) {
    const Page page = DrawingPage(64, 16);
    const std::string tiff = m_dir.File("page.tif");
    WriteTiff(tiff, page);
    EXPECT_EQ(TiffToJpeg(m_dir.File("no/such/folder/page.jpg").c_str(), tiff.c_str(), 64, 16, 200.0f, 75), 0);
    ExpectOneBox("JPEG file open error");
    // A height the frame header can't hold is refused the same way.
    EXPECT_EQ(TiffToJpeg(m_dir.File("tall.jpg").c_str(), tiff.c_str(), 64, 65536, 200.0f, 75), 0);
    ExpectOneBox("JPEG file open error");
}

// A JPEG cut short by a full disk is a failed conversion, without a box:
// the writer thread then keeps the page as TIFF.
TEST_F(TiffToJpegTest, AFullDiskFailsTheConversion) {
    const Page page = DrawingPage(64, 16);
    const std::string tiff = m_dir.File("page.tif");
    WriteTiff(tiff, page);
    const std::string jpeg = m_dir.File("full.jpg");
    std::filesystem::create_symlink("/dev/full", jpeg);
    EXPECT_EQ(TiffToJpeg(jpeg.c_str(), tiff.c_str(), 64, 16, 200.0f, 75), 0);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

TEST_F(TiffToJpegTest, ATiffShorterThanThePageLeavesNoJpeg) {
    const Page page = DrawingPage(64, 16);
    const std::string tiff = m_dir.File("page.tif");
    WriteTiff(tiff, page);
    const std::string jpeg = m_dir.File("page.jpg");
    EXPECT_EQ(TiffToJpeg(jpeg.c_str(), tiff.c_str(), 64, 40, 200.0f, 75), 0);
    EXPECT_FALSE(std::filesystem::exists(jpeg));
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

// A TIFF whose rows are longer than the width given (here 8 bits a pixel)
// is read into a buffer that holds them.
TEST_F(TiffToJpegTest, TiffRowsLongerThanTheWidthFitTheBuffer) {
    const Page page = DrawingPage(200, 24);
    const std::string tiff = m_dir.File("gray.tif");
    WriteTiff(tiff, page, 8);
    const std::string jpeg = m_dir.File("page.jpg");
    EXPECT_EQ(TiffToJpeg(jpeg.c_str(), tiff.c_str(), 20, 24, 200.0f, 75), 1);
    EXPECT_TRUE(std::filesystem::exists(jpeg));
}

}  // namespace
