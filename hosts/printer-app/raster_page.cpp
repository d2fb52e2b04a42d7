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
    // One byte a pixel and no padding: a longer line would have the
    // framework and libcups fill lines of whatever size the header says.
    if (h.cupsBytesPerLine != h.cupsWidth) {
        *reason = "the page's lines are " + std::to_string(h.cupsBytesPerLine) + " bytes for " +
                  std::to_string(h.cupsWidth) + " pixels";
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
    // The top bit of a value is its side of the middle. Eight pixels at a
    // time: their top bits gathered into one byte by a multiply (the first
    // pixel, loaded as the most significant byte, lands in the top bit).
    const std::uint64_t flip = blackIsHigh ? 0 : 0x8080808080808080ull;
    const unsigned whole = width / 8;
    for (unsigned i = 0; i < whole; ++i) {
        std::uint64_t w;
        std::memcpy(&w, gray + i * 8, 8);
        w = (__builtin_bswap64(w) ^ flip) & 0x8080808080808080ull;
        row[i] = static_cast<std::uint8_t>((w * 0x0002040810204081ull) >> 56);
    }
    if (width % 8) {
        unsigned bits = 0;
        for (unsigned x = whole * 8; x < width; ++x)
            bits = (bits << 1) | (((gray[x] ^ (blackIsHigh ? 0 : 0x80)) >> 7) & 1u);
        row[whole] = static_cast<std::uint8_t>(bits << (8 - width % 8));
    }
}
