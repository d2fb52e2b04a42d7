// Pages on which a Group 4 strip of ours is compared byte for byte with
// libtiff's own coding of the same rows: the narrow widths around a byte,
// the widest page, uniform pages, a checkerboard and a drawing.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bilevel_page.h"
#include "libtiff_g4.h"

struct G4StripCase {
    std::string name;
    BilevelPage page;
};

inline std::vector<G4StripCase> G4StripCases() {
    // Stripes that change with the row, pad bits set: the coder must not look past the width.
    const auto stripes = [](int x, int y) { return ((x / 3) + y) % 4 < 2; };
    std::vector<G4StripCase> cases;
    for (const int width : {1, 7, 8, 9})
        cases.push_back({"width " + std::to_string(width), PaintedPage(width, 23, stripes, true)});
    cases.push_back({"width 14400", DrawingPage(14400, 120, 26)});
    // One bit a row: 32 rows end on a byte, the finish block then has a zero byte to leave out.
    cases.push_back({"all white", PaintedPage(2000, 32, [](int, int) { return false; })});
    cases.push_back({"all black", PaintedPage(
                                      2001, 30, [](int, int) { return true; }, true)});
    cases.push_back({"checkerboard", PaintedPage(1203, 40, Checker)});
    cases.push_back({"drawing page", DrawingPage(4800, 900, 9)});
    return cases;
}

// The first strip of a TIFF file as stored, not decoded; empty when the
// file does not read.
inline std::vector<std::uint8_t> StoredStrip(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    g4ref::MemoryTiff file(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    return g4ref::RawStrip(file);
}
