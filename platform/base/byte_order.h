// Words of a byte stream in stream order, the first byte the most
// significant, whatever the machine's own byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

template <class T>
constexpr T FromBigEndian(T v) {
    if constexpr (std::endian::native == std::endian::big) return v;
    if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(v));
    if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(v));
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
    return v;
}

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return FromBigEndian(v);
}

inline void StoreBigEndian64(std::uint8_t* p, std::uint64_t v) {
    v = FromBigEndian(v);
    std::memcpy(p, &v, sizeof v);
}

inline void StoreBigEndian32(std::uint8_t* p, std::uint32_t v) {
    v = FromBigEndian(v);
    std::memcpy(p, &v, sizeof v);
}
