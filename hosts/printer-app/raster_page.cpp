#include "hosts/printer-app/raster_page.h"

#include <cstring>

bool AcceptRasterPage(const cups_page_header2_t& h, std::string* reason) {
    if (h.cupsBitsPerPixel != 8 || h.cupsBitsPerColor != 8 || h.cupsNumColors > 1) {
        *reason = "only 8-bit gray pages are printed";
        return false;
    }
    if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > kMaxPageWidth || h.cupsHeight > kMaxPageLines) {
        *reason = "the page is " + std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
                  " pixels, more than a roll takes";
        return false;
    }
    if (h.cupsBytesPerLine < h.cupsWidth) {
        *reason = "the page's lines are shorter than its width";
        return false;
    }
    if (h.HWResolution[0] == 0 || h.HWResolution[1] == 0) {
        *reason = "the page has no resolution";
        return false;
    }
    return true;
}

bool BlackIsHigh(const cups_page_header2_t& h) { return h.cupsColorSpace == CUPS_CSPACE_K; }

void ThresholdLine(const unsigned char* gray, unsigned width, bool blackIsHigh, std::uint8_t* row) {
    std::memset(row, 0, (width + 7) / 8);
    for (unsigned x = 0; x < width; ++x) {
        const bool black = blackIsHigh ? gray[x] >= 128 : gray[x] < 128;
        if (black) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    }
}
