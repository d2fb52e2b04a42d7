// Pages, bit strings and whole-page calls of the codec for its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drawgen/drawgen.h"
#include "viewer/codec/mmr_codec.h"

namespace mmrtest {

// Builds one-bit-per-pixel test pages and passes them through the codec's start, work and finish
// calls. The page makers and the encoder wrapper share one row layout, in which 1 is black and the
// leftmost pixel is the top bit of its byte. The decoder wrapper returns bare rows in a vector, so
// a round trip can be compared with the page's rows directly. Pixel access is not bounds-checked,
// so callers keep x and y inside the page.
struct Page {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rows;  // Stride() bytes a row, bits past the width 0

    std::size_t Stride() const { return (static_cast<std::size_t>(width) + 7) / 8; }
    bool Pixel(int x, int y) const { return rows[y * Stride() + x / 8] & (0x80 >> (x % 8)); }
    void Set(int x, int y) { rows[y * Stride() + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); }
};

inline Page BlankPage(int width, int height) {
    Page p{width, height, {}};
    p.rows.assign(p.Stride() * static_cast<std::size_t>(height), 0);
    return p;
}

enum class Pattern { White, Black, Checkerboard, StartsBlack, Noise, VerticalBars };

inline const char* Name(Pattern p) {
    switch (p) {
        case Pattern::White:
            return "white";
        case Pattern::Black:
            return "black";
        case Pattern::Checkerboard:
            return "checkerboard";
        case Pattern::StartsBlack:
            return "starts-black";
        case Pattern::Noise:
            return "noise";
        case Pattern::VerticalBars:
            return "bars";
    }
    return "?";
}

inline Page MakePage(int width, int height, Pattern pattern) {
    Page p = BlankPage(width, height);
    // The seed depends only on the width, so a given size and pattern yield the same page on every
    // run.
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(width);
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 16; };
    for (int y = 0; y < height; ++y) {
        // The black lead varies by row but stays within 1 to width - 1: at width 10, row 3 gives 1
        // + 21 % 9 = 4. Width 1 is split off because the modulo would divide by zero.
        const int lead = width > 1 ? 1 + (y * 7) % (width - 1) : 1;
        for (int x = 0; x < width; ++x) {
            bool black = false;
            switch (pattern) {
                case Pattern::White:
                    break;
                case Pattern::Black:
                    black = true;
                    break;
                case Pattern::Checkerboard:
                    black = ((x + y) & 1) != 0;
                    break;
                case Pattern::StartsBlack:
                    // Inside the lead the short circuit skips next(), so the lead's length also
                    // shifts the random sequence for later pixels.
                    black = x < lead || next() % 5 == 0;
                    break;
                case Pattern::Noise:
                    black = next() % 3 == 0;
                    break;
                case Pattern::VerticalBars:
                    // Bars are 1 to 9 pixels wide, changing with each row, and start black: row 2
                    // has x 0-2 black and 3-5 white.
                    black = (x / (1 + y % 9)) % 2 == 0;
                    break;
            }
            if (black) p.Set(x, y);
        }
    }
    return p;
}

inline Page DrawingPage(int width, int height, int dpi, std::uint32_t seed) {
    Page p{width, height, drawgen::GeneratePage({width, height, dpi, seed})};
    return p;
}

// Packs a string of '0' and '1' (other characters ignored) into bytes,
// most significant bit first, padded with zeros.
inline std::vector<std::uint8_t> Bits(std::string_view text) {
    std::vector<std::uint8_t> out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        // n counts accepted digits only, so spaces never shift the packing: "0000 0001 1" gives
        // 0x01, 0x80.
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

// Our encoder over the whole page in one call, with the finish block.
inline std::vector<std::uint8_t> OurEncode(const Page& page) {
    std::vector<std::uint8_t> out;
    if (!MmrEncodeStart(page.width)) return out;
    std::int32_t lines = 0;
    std::size_t size = 0;
    MmrBuffer data = EncodeMMR(page.rows.data(), page.rows.size(), lines, size);
    // Copy before the finish call, which reuses size for the length of its own block.
    if (data) out.assign(data.get(), data.get() + size);
    MmrBuffer tail = MmrEncodeFinish(size);
    if (tail) out.insert(out.end(), tail.get(), tail.get() + size);
    return out;
}

// Our decoder over the whole page in one call; linesDone says how many
// lines came out. Empty on an error.
inline std::vector<std::uint8_t> OurDecode(const std::vector<std::uint8_t>& data, int width, int height,
                                           std::int32_t& linesDone) {
    linesDone = -1;
    if (!MmrDecodeStart(data.data(), width, height, data.size())) return {};
    MmrBuffer rows = DecodeMMR_and_Rotate(height, linesDone);
    // Ends the decode before the null test, so a failed decode is closed too.
    MmrDecodeEnd();
    if (!rows) return {};
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    // Returns all height rows even when linesDone is smaller; callers must check linesDone.
    return std::vector<std::uint8_t>(rows.get(), rows.get() + stride * static_cast<std::size_t>(height));
}

}  // namespace mmrtest
