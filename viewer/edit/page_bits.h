// Word-wide access to page rows: rows are big-endian bit streams (pixel 0 in
// the top bit of byte 0), read and written as 64-bit words.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace edit_detail {

inline std::uint64_t Load64BE(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
}

inline void Store64BE(std::uint8_t* p, std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

inline std::uint8_t* Row(std::uint8_t* bits, std::int32_t stride, std::int32_t y) {
    return bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
}
inline const std::uint8_t* Row(const std::uint8_t* bits, std::int32_t stride, std::int32_t y) {
    return bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
}

inline bool GetPixel(const std::uint8_t* row, std::int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetPixel(std::uint8_t* row, std::int32_t x) { row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7)); }
inline void ClearPixel(std::uint8_t* row, std::int32_t x) {
    row[x >> 3] &= static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
}

// Calls f(x) for every black pixel x < width of a row of stride bytes, left
// to right. Never reads past the stride; bits past the width are not seen.
template <class F>
void ForEachBlack(const std::uint8_t* row, std::int32_t width, std::int32_t stride, F&& f) {
    const std::int32_t bytes = (width + 7) / 8;
    for (std::int32_t b = 0; b < bytes; b += 8) {
        std::uint64_t w;
        if (b + 8 <= stride) {
            w = Load64BE(row + b);
        } else {
            std::uint8_t tail[8] = {};
            std::memcpy(tail, row + b, static_cast<std::size_t>(stride - b));
            w = Load64BE(tail);
        }
        const std::int32_t base = b * 8;
        if (width - base < 64) w &= ~(~std::uint64_t{0} >> (width - base));
        while (w != 0) {
            const int lz = std::countl_zero(w);
            f(base + lz);
            w &= ~(std::uint64_t{1} << (63 - lz));
        }
    }
}

// Zeroes the bits from width to the end of a row of stride bytes.
inline void ClearPastWidth(std::uint8_t* row, std::int32_t width, std::int32_t stride) {
    const std::int32_t full = width / 8;
    if (full >= stride) return;
    if (width % 8 != 0) row[full] &= static_cast<std::uint8_t>(0xFF00 >> (width % 8));
    const std::int32_t from = full + (width % 8 != 0 ? 1 : 0);
    if (from < stride) std::memset(row + from, 0, static_cast<std::size_t>(stride - from));
}

}  // namespace edit_detail
