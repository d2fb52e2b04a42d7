/*
 * Builds the records a backend needs to paint the display buffer. The bitmap header and palette
 * are made with their fixed contents, then PrepareDisplayPaint sets the header's three size fields
 * for each paint.
 */
#include "viewer/view/display_paint.h"

#include <new>

std::unique_ptr<DisplayBitmapInfo> MakeDisplayBitmapInfo() {
    // The braces zero the other fields; biClrUsed = 0 means the full 256 colours at 8 bits.
    std::unique_ptr<DisplayBitmapInfo> info(new (std::nothrow) DisplayBitmapInfo{});
    if (!info) return nullptr;
    info->bmiHeader.biSize = sizeof(DisplayBitmapHeader);
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biCompression = kBitmapRgb;
    for (int i = 0; i < 256; ++i) {
        // Display values count blackness: 255, an all-black box, becomes gray 0.
        const auto gray = DisplayGray(static_cast<std::uint8_t>(i));
        info->bmiColors[i] = {gray, gray, gray, 0};
    }
    return info;
}

std::unique_ptr<DisplayPalette> MakeDisplayPalette() {
    std::unique_ptr<DisplayPalette> palette(new (std::nothrow) DisplayPalette{});
    if (!palette) return nullptr;
    palette->palVersion = 0x300;
    palette->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        palette->palPalEntry[i] = {v, v, v, kPaletteNoCollapse};
    }
    return palette;
}

bool PrepareDisplayPaint(const PageImage& page, const ViewState& view, DisplayBitmapInfo& header, DisplayPaint& paint) {
    if (!page.loaded || page.bits == nullptr || view.display.empty() || view.viewWidth <= 0 || view.viewHeight <= 0)
        return false;
    header.bmiHeader.biWidth = view.viewWidth;
    header.bmiHeader.biHeight = view.viewHeight;
    // Widened before multiplying, so the product cannot overflow 32-bit signed arithmetic.
    header.bmiHeader.biSizeImage = static_cast<std::uint32_t>(static_cast<std::uint64_t>(view.viewHeight) *
                                                              static_cast<std::uint64_t>(view.displayStride));
    // Points into view.display without owning it, so the buffer must stay in place until the
    // painting is done.
    paint = {view.display.data(), view.viewWidth, view.viewHeight, view.displayStride};
    return true;
}
