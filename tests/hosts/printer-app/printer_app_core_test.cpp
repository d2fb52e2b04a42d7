// The printer application's parts without PAPPL: the device URIs and the
// job file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/printer-app/g4_tiff_file.h"
#include "hosts/printer-app/plotter_uri.h"
#include "hosts/printer-app/raster_page.h"
#include "test_fs.h"

namespace {

TEST(PlotterUri, ParsesServerPortAndPrinterAndRefusesTheRest) {
    struct Case {
        const char* uri;
        bool ok;
        const char* host;
        unsigned short port;
        const char* printer;
    } cases[] = {
        {"vyr://plotserver/PLOT1", true, "plotserver", 0, "PLOT1"},
        {"vyr://10.1.2.3:7300/PLOT1", true, "10.1.2.3", 7300, "PLOT1"},
        {"vyr:///Plan%20room", true, "", 0, "Plan room"},
        {"vyr://host/", false, "", 0, ""},
        {"vyr://host", false, "", 0, ""},
        {"vyr://host:0/P", false, "", 0, ""},
        {"vyr://host:65536/P", false, "", 0, ""},
        {"vyr://host:7x/P", false, "", 0, ""},
        {"vyr://host/a/b", false, "", 0, ""},
        {"vyr://host/bad%2", false, "", 0, ""},
        {"vyr://host/nul%00", false, "", 0, ""},
        {"socket://host/P", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        PlotterTarget t;
        std::string error;
        ASSERT_EQ(ParsePlotterUri(c.uri, &t, &error), c.ok) << error;
        if (!c.ok) continue;
        EXPECT_EQ(t.host, c.host);
        EXPECT_EQ(t.port, c.port);
        EXPECT_EQ(t.printer, c.printer);
        PlotterTarget back;
        ASSERT_TRUE(ParsePlotterUri(PlotterUri(t).c_str(), &back, &error));
        EXPECT_EQ(back.printer, t.printer);
    }
}

class G4TiffFileTest : public ::testing::Test {
protected:
    int OpenFile() { return ::open(m_dir.File("job.tif").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); }
    TempDir m_dir;
};

TEST_F(G4TiffFileTest, NarrowAndOddWidthsDecodeAsWritten) {
    for (int width : {1, 7, 9, 4097}) {
        SCOPED_TRACE(width);
        G4TiffFile file;
        ASSERT_TRUE(file.Open(OpenFile(), "narrow"));
        const int height = 5;
        ASSERT_TRUE(file.BeginPage(width, height, 200));
        std::vector<std::vector<std::uint8_t>> rows;
        for (int y = 0; y < height; ++y) {
            std::vector<std::uint8_t> row((width + 7) / 8, 0);
            for (int x = 0; x < width; ++x)
                if ((x + y) % 3 == 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            ASSERT_TRUE(file.AddRow(row.data()));
            rows.push_back(row);
        }
        ASSERT_TRUE(file.EndPage());
        ASSERT_TRUE(file.Close());
        TIFF* tif = TIFFOpen(m_dir.File("job.tif").c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::uint32_t w = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        EXPECT_EQ(w, static_cast<std::uint32_t>(width));
        std::vector<std::uint8_t> row(TIFFScanlineSize(tif));
        for (int y = 0; y < height; ++y) {
            ASSERT_EQ(TIFFReadScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0), 1);
            for (int x = 0; x < width; ++x)
                EXPECT_EQ((row[x / 8] >> (7 - x % 8)) & 1, (rows[y][x / 8] >> (7 - x % 8)) & 1) << x << "," << y;
        }
        TIFFClose(tif);
    }
}

TEST_F(G4TiffFileTest, APageCutShortOrWithoutSizeFailsWithAReason) {
    G4TiffFile file;
    ASSERT_TRUE(file.Open(OpenFile(), "cut"));
    EXPECT_FALSE(file.AddRow(nullptr));  // no page begun
    EXPECT_FALSE(file.BeginPage(0, 10, 200));
    ASSERT_TRUE(file.BeginPage(16, 10, 200));
    const std::uint8_t row[2] = {0xFF, 0x00};
    ASSERT_TRUE(file.AddRow(row));
    EXPECT_FALSE(file.EndPage());
    EXPECT_NE(file.Error().find("1 of its 10 lines"), std::string::npos) << file.Error();
    EXPECT_EQ(file.Pages(), 0);
    // The encoder is free again for the next job.
    G4TiffFile next;
    ASSERT_TRUE(next.Open(::open(m_dir.File("next.tif").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), "next"));
    ASSERT_TRUE(next.BeginPage(16, 1, 200));
    ASSERT_TRUE(next.AddRow(row));
    EXPECT_TRUE(next.EndPage());
    EXPECT_TRUE(next.Close());
}

TEST(RasterPage, OnlyGrayPagesOfARollsSizeAreTaken) {
    auto gray = [] {
        cups_page_header2_t h{};
        h.cupsBitsPerPixel = h.cupsBitsPerColor = 8;
        h.cupsNumColors = 1;
        h.cupsWidth = h.cupsBytesPerLine = 2480;
        h.cupsHeight = 3508;
        h.HWResolution[0] = h.HWResolution[1] = 300;
        return h;
    };
    struct Case {
        const char* name;
        void (*change)(cups_page_header2_t&);
        const char* reason;  // empty: taken
    } cases[] = {
        {"8-bit gray", [](cups_page_header2_t&) {}, ""},
        {"1-bit", [](cups_page_header2_t& h) { h.cupsBitsPerPixel = h.cupsBitsPerColor = 1; }, "8-bit gray"},
        {"RGB", [](cups_page_header2_t& h) { h.cupsBitsPerPixel = 24, h.cupsNumColors = 3; }, "8-bit gray"},
        {"no width", [](cups_page_header2_t& h) { h.cupsWidth = 0; }, "more than a roll"},
        {"too wide", [](cups_page_header2_t& h) { h.cupsWidth = h.cupsBytesPerLine = kMaxPageWidth + 1; },
         "more than a roll"},
        {"too long", [](cups_page_header2_t& h) { h.cupsHeight = kMaxPageLines + 1; }, "more than a roll"},
        {"lines short of the width", [](cups_page_header2_t& h) { h.cupsBytesPerLine = 100; }, "100 bytes for 2480"},
        {"lines of 4 GiB", [](cups_page_header2_t& h) { h.cupsBytesPerLine = 0xFFFFFFFFu; }, "4294967295 bytes"},
        {"no resolution", [](cups_page_header2_t& h) { h.HWResolution[1] = 0; }, "resolution"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cups_page_header2_t h = gray();
        c.change(h);
        std::string reason;
        EXPECT_EQ(AcceptRasterPage(h, &reason), *c.reason == '\0');
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST(RasterPage, ThresholdSplitsAtTheMiddleForBothBlacks) {
    const unsigned char line[] = {0, 127, 128, 255, 0, 0, 0, 0, 255};
    std::uint8_t row[2];
    ThresholdLine(line, 9, false, row);
    EXPECT_EQ(row[0], 0xCF);
    EXPECT_EQ(row[1], 0x00);
    ThresholdLine(line, 9, true, row);
    EXPECT_EQ(row[0], 0x30);
    EXPECT_EQ(row[1], 0x80);
}

TEST(RasterPage, ThresholdOfEveryWidthMatchesPixelByPixel) {
    // Widths around the 8- and 16-pixel steps, values on both sides of the
    // middle and at its edge.
    for (unsigned width : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 13244u}) {
        std::vector<unsigned char> gray(width);
        for (unsigned x = 0; x < width; ++x) gray[x] = static_cast<unsigned char>((x * 37 + x / 3) % 7 * 40 + (x % 2));
        for (bool blackIsHigh : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (blackIsHigh ? " device black" : " sGray"));
            std::vector<std::uint8_t> row((width + 7) / 8, 0xAA);
            ThresholdLine(gray.data(), width, blackIsHigh, row.data());
            for (unsigned x = 0; x < width; ++x) {
                const bool black = blackIsHigh ? gray[x] >= 128 : gray[x] < 128;
                ASSERT_EQ(((row[x / 8] >> (7 - x % 8)) & 1) != 0, black) << "pixel " << x << " = " << int(gray[x]);
            }
            if (width % 8) {
                EXPECT_EQ(row.back() & (0xFF >> (width % 8)), 0) << "bits past the width";
            }
        }
    }
}

}  // namespace
