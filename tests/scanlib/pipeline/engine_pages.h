// Bilevel pages for the simulated scanner (a PBM in its Pages folder, or
// one of its generated drawings), and the rows a page must keep once its
// edges are cut.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "drawgen/drawgen.h"

// Rows top to bottom, 1 bit per pixel, leftmost pixel in the top bit.
struct BilevelRows {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> bits;

    const std::uint8_t* Row(int r) const { return bits.data() + stride * static_cast<std::size_t>(r); }
    // Rows [first, first + count) as one run of bytes.
    std::vector<std::uint8_t> Rows(int first, int count) const {
        return {bits.begin() + static_cast<std::ptrdiff_t>(stride) * first,
                bits.begin() + static_cast<std::ptrdiff_t>(stride) * (first + count)};
    }
};

// A page whose rows all differ and none of which is white, so that a row
// dropped, moved or blanked shows. Widths are whole bytes.
inline BilevelRows PatternRows(int width, int height, std::uint32_t seed) {
    BilevelRows page{width, height, static_cast<std::size_t>(width + 7) / 8, {}};
    page.bits.resize(page.stride * static_cast<std::size_t>(height));
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& b : page.bits) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    for (int r = 0; r < height; ++r) page.bits[page.stride * static_cast<std::size_t>(r)] |= 0x80;
    return page;
}

// Binary PBM: "P4", the size, then the rows as they are.
inline void WritePbm(const std::string& path, const BilevelRows& page) {
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << page.width << ' ' << page.height << '\n';
    out.write(reinterpret_cast<const char*>(page.bits.data()), static_cast<std::streamsize>(page.bits.size()));
}

// The scanner's generated sheet: drawgen's page of that size and seed.
inline BilevelRows DrawingRows(int width, int height, int dpi, std::uint32_t seed) {
    return {width, height, static_cast<std::size_t>(width + 7) / 8,
            drawgen::GeneratePage(drawgen::PageSpec{width, height, dpi, seed})};
}

// The rows a page keeps after the edge rules. Synchro mode: the rows from
// top on, less the last bottom rows. Fixed form: the rows from top on, the
// last bottom of them white, then top white rows, so that the length stays.
inline std::vector<std::uint8_t> EdgeCutRows(const BilevelRows& page, int top, int bottom, bool synchro) {
    const int kept = std::max(0, page.height - top);
    if (synchro) return page.Rows(std::min(top, page.height), std::max(0, kept - bottom));
    std::vector<std::uint8_t> rows = page.Rows(std::min(top, page.height), kept);
    const std::size_t blank = page.stride * static_cast<std::size_t>(std::min(bottom, kept));
    std::fill(rows.end() - static_cast<std::ptrdiff_t>(blank), rows.end(), 0);
    rows.resize(page.stride * static_cast<std::size_t>(kept + top), 0);
    return rows;
}
