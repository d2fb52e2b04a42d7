#include "codecs/formats/bmp_layout.h"

#include <algorithm>

namespace {

void PutU16(BmpHeader& h, std::size_t at, std::uint32_t v) {
    h[at] = static_cast<std::uint8_t>(v);
    h[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(BmpHeader& h, std::size_t at, std::uint32_t v) {
    PutU16(h, at, v & 0xFFFF);
    PutU16(h, at + 2, v >> 16);
}

}  // namespace

BmpHeader MakeBmpHeader(const BmpHeaderFields& fields) {
    BmpHeader h{};
    h[0] = 'B';
    h[1] = 'M';
    PutU32(h, 2, fields.imageSize + static_cast<std::uint32_t>(kBmpBitsOffset));
    PutU32(h, 10, kBmpBitsOffset);
    PutU32(h, 14, kBmpInfoHeaderSize);
    PutU32(h, 18, static_cast<std::uint32_t>(fields.width));
    PutU32(h, 22, static_cast<std::uint32_t>(fields.rows));
    PutU16(h, 26, 1);  // planes
    PutU16(h, 28, 1);  // bits per pixel
    PutU32(h, 34, fields.imageSize);
    PutU32(h, 38, fields.pelsPerMeter);
    PutU32(h, 42, fields.pelsPerMeter);
    PutU32(h, 46, fields.colorsUsed);
    // Palette entry 0 black (zeros), entry 1 white.
    std::fill_n(h.begin() + 58, 3, 0xFF);
    return h;
}
