/*
 * Checks the bitmap header, color table and palette used to draw a view, then the description of
 * one rendered view. A buffer byte holds blackness, so 255 is full black and the color table
 * inverts it into a gray. PrepareDisplayPaint writes the view's size into an existing header and
 * fills a separate paint record, so the header has to be made first.
 */
#include "viewer/view/display_paint.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "view_fixtures.h"

namespace {

TEST(DisplayPaint, HeaderRecordAndGrayColours) {
    const auto info = MakeDisplayBitmapInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->bmiHeader.biSize, 40u);
    EXPECT_EQ(info->bmiHeader.biPlanes, 1);
    EXPECT_EQ(info->bmiHeader.biBitCount, 8);
    EXPECT_EQ(info->bmiHeader.biCompression, 0u);
    EXPECT_EQ(offsetof(DisplayBitmapHeader, biSizeImage), 20u);
    EXPECT_EQ(offsetof(DisplayBitmapInfo, bmiColors), 40u);
    for (int i : {0, 1, 128, 254, 255}) {
        const DisplayColor c = info->bmiColors[i];
        EXPECT_EQ(c.rgbBlue, 255 - i);
        EXPECT_EQ(c.rgbGreen, 255 - i);
        EXPECT_EQ(c.rgbRed, 255 - i);
    }
    const auto palette = MakeDisplayPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->palVersion, 0x300);
    EXPECT_EQ(palette->palNumEntries, 256);
    EXPECT_EQ(palette->palPalEntry[77].peRed, 77);
    EXPECT_EQ(palette->palPalEntry[77].peBlue, 77);
    EXPECT_EQ(palette->palPalEntry[77].peFlags, kPaletteNoCollapse);
}

TEST(DisplayPaint, EachPaintDescribesTheBottomFirstView) {
    const PageImage page = NoisePage(321, 123, 0.5);
    RecordingViewHost host;
    const ViewState view = ShowPage(page, host, 1.0, 101, 50);
    auto info = MakeDisplayBitmapInfo();
    DisplayPaint paint{};
    ASSERT_TRUE(PrepareDisplayPaint(page, view, *info, paint));
    EXPECT_EQ(info->bmiHeader.biWidth, 101);
    EXPECT_EQ(info->bmiHeader.biHeight, 50);  // positive: bottom row first
    // Buffer rows are padded to a multiple of 4 bytes, so 101 pixels take 104 and the image 104 *
    // 50 = 5200.
    EXPECT_EQ(info->bmiHeader.biSizeImage, 104u * 50u);
    EXPECT_EQ(paint.stride, 104);
    // The first buffer row is the view's last row: page row 49 at actual size.
    const int firstPixelOfRow49 = (page.bits[49 * page.stride] >> 7) & 1;
    // At zoom 1.0 a byte covers a single page pixel, so it is either 0 or 255.
    EXPECT_EQ(paint.bits[0], firstPixelOfRow49 ? 255 : 0);
    EXPECT_EQ(DisplayGray(paint.bits[0]), firstPixelOfRow49 ? 0 : 255);

    const PageImage none;
    EXPECT_FALSE(PrepareDisplayPaint(none, view, *info, paint));
}

}  // namespace
