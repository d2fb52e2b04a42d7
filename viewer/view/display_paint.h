// What the painter receives: the display buffer as an 8-bit bottom-up
// device-independent bitmap (a display value v shows as gray 255 - v), its
// header with the gray colour table, and the logical palette the window
// selects before it paints. Plain records in the byte layout of the
// window system's bitmap and palette structures, so that a backend can hand
// them on or read them field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "viewer/view/view.h"

struct DisplayBitmapHeader {  // the 40-byte bitmap information header
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;  // positive: the first buffer row is the bottom row
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(DisplayBitmapHeader) == 40);

struct DisplayColor {  // a colour-table entry
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};

inline constexpr std::uint32_t kBitmapRgb = 0;  // uncompressed

// The header and its 256 colours; the record is 1068 bytes long.
struct DisplayBitmapInfo {
    DisplayBitmapHeader bmiHeader;
    DisplayColor bmiColors[256];
    std::uint8_t spare[4];
};
static_assert(sizeof(DisplayBitmapInfo) == 1068);

struct DisplayPaletteEntry {
    std::uint8_t peRed;
    std::uint8_t peGreen;
    std::uint8_t peBlue;
    std::uint8_t peFlags;
};

inline constexpr std::uint8_t kPaletteNoCollapse = 0x04;

struct DisplayPalette {
    std::uint16_t palVersion;     // 0x300
    std::uint16_t palNumEntries;  // 256
    DisplayPaletteEntry palPalEntry[256];
};
static_assert(sizeof(DisplayPalette) == 4 + 256 * 4);

// Size 40, one plane, 8 bits, uncompressed, colour i = gray 255 - i; width,
// height and image size are left for each paint. Null when the memory is
// not there.
std::unique_ptr<DisplayBitmapInfo> MakeDisplayBitmapInfo();
// Version 0x300, entry i = gray i, not collapsed.
std::unique_ptr<DisplayPalette> MakeDisplayPalette();

// One paint: the view's rectangle at the client's top-left, its rows in the
// buffer bottom first.
struct DisplayPaint {
    const std::uint8_t* bits;
    std::int32_t width;
    std::int32_t height;
    std::int32_t stride;
};

// Fills width = viewWidth, height = viewHeight and image size = viewHeight
// x displayStride into header. False, leaving header alone, when there is
// no page or no display buffer (nothing to paint but the background).
bool PrepareDisplayPaint(const PageImage& page, const ViewState& view, DisplayBitmapInfo& header, DisplayPaint& paint);

// The gray a display value is painted with.
constexpr std::uint8_t DisplayGray(std::uint8_t value) { return static_cast<std::uint8_t>(255 - value); }
