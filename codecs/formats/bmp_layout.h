// The header of a 1-bit bottom-up Windows bitmap: file header, info header
// and a two-entry palette (0 black, 1 white), all little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kBmpFileHeaderSize = 14;
inline constexpr std::size_t kBmpInfoHeaderSize = 40;
inline constexpr std::size_t kBmpPaletteSize = 8;
inline constexpr std::size_t kBmpBitsOffset = kBmpFileHeaderSize + kBmpInfoHeaderSize + kBmpPaletteSize;  // 62

using BmpHeader = std::array<std::uint8_t, kBmpBitsOffset>;

struct BmpHeaderFields {
    std::int32_t width;
    std::int32_t rows;
    std::uint32_t imageSize;     // stride x rows
    std::uint32_t pelsPerMeter;  // both directions
    std::uint32_t colorsUsed;
};

BmpHeader MakeBmpHeader(const BmpHeaderFields& fields);
