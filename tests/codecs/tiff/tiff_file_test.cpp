// The TIFF opener keeps libtiff's messages with the file that caused them.
#include "codecs/tiff/tiff_file.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <string>

#include "test_fs.h"

namespace {

int g_hostMessages = 0;
void CountHostMessage(const char*, const char*, va_list) { ++g_hostMessages; }

// The process-wide handlers of the test stand for the host's.
class TiffOpener : public ::testing::Test {
protected:
    void SetUp() override {
        g_hostMessages = 0;
        m_oldError = TIFFSetErrorHandler(CountHostMessage);
        m_oldWarning = TIFFSetWarningHandler(CountHostMessage);
    }
    void TearDown() override {
        TIFFSetErrorHandler(m_oldError);
        TIFFSetWarningHandler(m_oldWarning);
    }

    TempDir m_dir;

private:
    TIFFErrorHandler m_oldError = nullptr;
    TIFFErrorHandler m_oldWarning = nullptr;
};

TEST_F(TiffOpener, FailuresToOpenGoToTheFileNotToTheHost) {
    WriteText(m_dir.File("garbage.tif"), "not a TIFF at all");
    WriteText(m_dir.File("cut.tif"), std::string("II*\0\xff\xff\xff\x7f", 8));
    for (const char* name : {"missing.tif", "garbage.tif", "cut.tif"}) {
        std::string error;
        EXPECT_FALSE(OpenTiff(m_dir.File(name).c_str(), "r", {.firstError = &error})) << name;
        EXPECT_NE(error, "") << name;
        EXPECT_FALSE(OpenTiff(m_dir.File(name).c_str(), "r")) << name << ": no place for the message";
    }
    EXPECT_EQ(g_hostMessages, 0);
}

TEST_F(TiffOpener, ErrorsWhileReadingKeepTheFirst) {
    const std::string path = m_dir.File("page.tif");
    {
        UniqueTiff out = OpenTiff(path.c_str(), "w");
        ASSERT_TRUE(out);
        TIFFSetField(out.get(), TIFFTAG_IMAGEWIDTH, 16u);
        TIFFSetField(out.get(), TIFFTAG_IMAGELENGTH, 2u);
        TIFFSetField(out.get(), TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(out.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        std::uint8_t row[2] = {0xf0, 0x0f};
        ASSERT_EQ(TIFFWriteScanline(out.get(), row, 0, 0), 1);
        ASSERT_EQ(TIFFWriteScanline(out.get(), row, 1, 0), 1);
    }
    std::string error;
    UniqueTiff in = OpenTiff(path.c_str(), "r", {.firstError = &error});
    ASSERT_TRUE(in);
    EXPECT_EQ(error, "");
    std::uint8_t row[2] = {};
    EXPECT_EQ(TIFFReadScanline(in.get(), row, 0, 0), 1);
    EXPECT_EQ(row[0], 0xf0);
    EXPECT_EQ(TIFFReadScanline(in.get(), row, 7, 0), -1);  // past the last row
    const std::string first = error;
    EXPECT_NE(first, "");
    EXPECT_EQ(TIFFReadScanline(in.get(), row, 9, 0), -1);
    EXPECT_EQ(error, first);
    EXPECT_EQ(g_hostMessages, 0);
}

TEST_F(TiffOpener, NullArgumentsOpenNothing) {
    EXPECT_FALSE(OpenTiff(nullptr, "r"));
    EXPECT_FALSE(OpenTiff(m_dir.File("x.tif").c_str(), nullptr));
}

}  // namespace
