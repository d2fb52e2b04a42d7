// The fixed tables of the baseline encoder: table K.1 (luminance
// quantization) and tables K.3 and K.5 (luminance DC and AC Huffman codes) of
// ITU-T T.81, the zigzag order of figure A.6, the encoder's integer cosine
// table, and what is derived from them at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace jpeg {

// Table K.1, natural order: index v * 8 + u, v the vertical frequency.
inline constexpr std::array<std::uint8_t, 64> kLuminanceQuantization = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99,
};

// A Huffman table the way a DHT segment carries it: the number of codes of
// each length 1..16, then the symbols in the order of their codes.
template <std::size_t N>
struct HuffmanSpec {
    std::array<std::uint8_t, 16> counts;
    std::array<std::uint8_t, N> symbols;
};

// Table K.3: luminance DC differences, symbols = categories 0..11.
inline constexpr HuffmanSpec<12> kDcLuminance = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};

// Table K.5: luminance AC coefficients, symbols = run << 4 | category.
inline constexpr HuffmanSpec<162> kAcLuminance = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
     0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
     0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
     0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
     0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
     0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
     0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
};

// One code word, right-aligned, sent most significant bit first; length 0:
// the symbol has no code.
struct HuffmanCode {
    std::uint16_t bits;
    std::uint8_t length;
};

// The code of every symbol (T.81 Annex C: lengths in order, each code one
// more than the last, shifted left when the length grows).
template <std::size_t N>
constexpr std::array<HuffmanCode, 256> CodesOf(const HuffmanSpec<N>& table) {
    std::array<HuffmanCode, 256> codes{};
    unsigned code = 0;
    std::size_t next = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.counts[length - 1]; ++i) {
            codes[table.symbols[next++]] = {static_cast<std::uint16_t>(code++), static_cast<std::uint8_t>(length)};
        }
        code <<= 1;
    }
    return codes;
}

inline constexpr std::array<HuffmanCode, 256> kDcCodes = CodesOf(kDcLuminance);
inline constexpr std::array<HuffmanCode, 256> kAcCodes = CodesOf(kAcLuminance);
inline constexpr std::uint8_t kEndOfBlock = 0x00;
inline constexpr std::uint8_t kZeroRun16 = 0xf0;

// kZigzag[k]: natural index of the k-th coefficient in zigzag order, walking
// the anti-diagonals alternately up and down.
inline constexpr std::array<std::uint8_t, 64> kZigzag = [] {
    std::array<std::uint8_t, 64> order{};
    int k = 0;
    for (int d = 0; d < 15; ++d) {
        for (int i = 0; i <= d; ++i) {
            const int v = d % 2 == 0 ? d - i : i;  // even diagonals go up-right
            const int u = d - v;
            if (u < 8 && v < 8) order[k++] = static_cast<std::uint8_t>(v * 8 + u);
        }
    }
    return order;
}();

// C[u][x] = trunc(256 cos((2x + 1) u pi / 16)).
inline constexpr std::int32_t kCosine[8][8] = {
    {256, 256, 256, 256, 256, 256, 256, 256},     {251, 212, 142, 49, -49, -142, -212, -251},
    {236, 97, -97, -236, -236, -97, 97, 236},     {212, -49, -251, -142, 142, 251, 49, -212},
    {181, -181, -181, 181, 181, -181, -181, 181}, {142, -251, 49, 212, -212, -49, 251, -142},
    {97, -236, 236, -97, -97, 236, -236, 97},     {49, -142, 212, -251, 251, -212, 142, -49},
};

// D[v][u] = Q[v][u] * 16 * m(v) * m(u), m(0) = 181, m(1..7) = 128: undoes
// the gain of the two integer passes and quantizes in one division.
inline constexpr std::array<std::int32_t, 64> kDivisors = [] {
    std::array<std::int32_t, 64> d{};
    for (int i = 0; i < 64; ++i) {
        const std::int32_t mv = i / 8 == 0 ? 181 : 128;
        const std::int32_t mu = i % 8 == 0 ? 181 : 128;
        d[i] = kLuminanceQuantization[i] * 16 * mv * mu;
    }
    return d;
}();

}  // namespace jpeg
