#include "hosts/printer-app/raster_page.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Each byte with its bits in reverse order: the movemask below gives the
// first pixel in the lowest bit, the row wants it in the highest.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
        t[b] = static_cast<std::uint8_t>(r);
    }
    return t;
}();
static_assert(kReversed[0x01] == 0x80 && kReversed[0xF0] == 0x0F);

}  // namespace

void ThresholdLine(const unsigned char* gray, unsigned width, bool blackIsHigh, std::uint8_t* row) {
    // The top bit of a value is its side of the middle.
    unsigned x = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: their top bits gathered by one movemask.
    const unsigned flip16 = blackIsHigh ? 0 : 0xFFFFu;
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gray + x));
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(v)) ^ flip16;
        row[x / 8] = kReversed[bits & 0xFF];
        row[x / 8 + 1] = kReversed[bits >> 8];
    }
#endif
    // Eight at a time: their top bits gathered into one byte by a multiply
    // (the first pixel, loaded as the most significant byte, lands in the
    // top bit).
    const std::uint64_t flip = blackIsHigh ? 0 : 0x8080808080808080ull;
    for (; x + 8 <= width; x += 8) {
        std::uint64_t w;
        std::memcpy(&w, gray + x, 8);
        w = (__builtin_bswap64(w) ^ flip) & 0x8080808080808080ull;
        row[x / 8] = static_cast<std::uint8_t>((w * 0x0002040810204081ull) >> 56);
    }
    if (width % 8) {
        unsigned bits = 0;
        for (; x < width; ++x) bits = (bits << 1) | (((gray[x] ^ (blackIsHigh ? 0 : 0x80)) >> 7) & 1u);
        row[width / 8] = static_cast<std::uint8_t>(bits << (8 - width % 8));
    }
}
