// Plain versions of the editing operations, pixel by pixel as the
// operations are defined, for checking the fast ones.
#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "viewer/view/page_image.h"

// A page as one byte per pixel, 1 = black.
struct Grid {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Row by row without padding: pixel (x, y) sits at y * width + x, and there are width * height
    // entries.
    std::vector<std::uint8_t> px;
    // Outside the grid a pixel reads as white, so Component and RefDespeckle can look at
    // neighbours without edge checks of their own.
    bool At(std::int32_t x, std::int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height && px[static_cast<std::size_t>(y) * width + x] != 0;
    }
    // There is no range check: the caller keeps x and y inside the grid. The bool is stored as 0
    // or 1, so equal pictures also compare equal byte by byte.
    void Set(std::int32_t x, std::int32_t y, bool black) { px[static_cast<std::size_t>(y) * width + x] = black; }
    bool operator==(const Grid&) const = default;
};

// Small grids as rows of '#' and '.'; large ones by size only.
inline void PrintTo(const Grid& g, std::ostream* os) {
    *os << g.width << "x" << g.height;
    if (g.width > 80 || g.height > 40) return;
    for (std::int32_t y = 0; y < g.height; ++y) {
        *os << "\n";
        for (std::int32_t x = 0; x < g.width; ++x) *os << (g.At(x, y) ? '#' : '.');
    }
}

// The leftmost pixel is the highest bit: x = 10 comes from byte 1 with a shift of 5. Bits past the
// width are not read, so a page's padding cannot make two grids differ.
inline Grid ToGrid(const PageImage& page) {
    Grid g{page.width, page.height, std::vector<std::uint8_t>(static_cast<std::size_t>(page.width) * page.height)};
    for (std::int32_t y = 0; y < page.height; ++y) {
        const std::uint8_t* row = page.bits.get() + static_cast<std::size_t>(y) * page.stride;
        for (std::int32_t x = 0; x < page.width; ++x) g.Set(x, y, (row[x / 8] >> (7 - x % 8)) & 1);
    }
    return g;
}

inline Grid BlankGrid(std::int32_t width, std::int32_t height) {
    return Grid{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
}

// Width and height swap, and the top row becomes the right column: in a 100x40 grid, (0, 0) goes
// to (39, 0).
inline Grid RefRotateRight(const Grid& g) {
    Grid out = BlankGrid(g.height, g.width);
    for (std::int32_t y = 0; y < g.height; ++y)
        for (std::int32_t x = 0; x < g.width; ++x)
            if (g.At(x, y)) out.Set(g.height - 1 - y, x, true);
    return out;
}

// The top row becomes the left column, read upwards: in a 100x40 grid, (0, 0) goes to (0, 99).
inline Grid RefRotateLeft(const Grid& g) {
    Grid out = BlankGrid(g.height, g.width);
    for (std::int32_t y = 0; y < g.height; ++y)
        for (std::int32_t x = 0; x < g.width; ++x)
            if (g.At(x, y)) out.Set(y, g.width - 1 - x, true);
    return out;
}

inline Grid RefRotate180(const Grid& g) {
    Grid out = BlankGrid(g.width, g.height);
    for (std::int32_t y = 0; y < g.height; ++y)
        for (std::int32_t x = 0; x < g.width; ++x)
            if (g.At(x, y)) out.Set(g.width - 1 - x, g.height - 1 - y, true);
    return out;
}

// Each black source pixel is sent forward to its new place, so two may land on one target and some
// targets inside a black area may get none. With y running down, a positive theta turns clockwise.
inline Grid RefRotateByAngle(const Grid& g, double theta) {
    if (theta == 0.0) return g;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const std::int32_t cx = g.width / 2;
    const std::int32_t cy = g.height / 2;
    Grid out = BlankGrid(g.width, g.height);
    for (std::int32_t y = 0; y < g.height; ++y)
        for (std::int32_t x = 0; x < g.width; ++x) {
            if (!g.At(x, y)) continue;
            const double dx = x - cx;
            const double dy = y - cy;
            const double u = c * dx - s * dy;
            const double v = s * dx + c * dy;
            // Truncation goes towards zero, that is towards the centre. Even a tiny angle shows:
            // with theta = 1e-9, dx = 3 and dy = 2, u is just under 3 and becomes 2. Rounding
            // would give another picture.
            const auto xt = cx + static_cast<std::int32_t>(std::trunc(u));
            const auto yt = cy + static_cast<std::int32_t>(std::trunc(v));
            if (xt >= 0 && xt < g.width && yt >= 0 && yt < g.height) out.Set(xt, yt, true);
        }
    return out;
}

// The rectangle excludes right and bottom and may reach outside the grid. The grid is taken by
// value, so the caller's copy stays as it was.
inline Grid RefErase(Grid g, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    for (std::int32_t y = top; y < bottom; ++y)
        for (std::int32_t x = left; x < right; ++x)
            if (x >= 0 && y >= 0 && x < g.width && y < g.height) g.Set(x, y, false);
    return g;
}

// The whole 8-connected component of (x, y).
inline std::vector<std::pair<std::int32_t, std::int32_t>> Component(const Grid& g, std::int32_t x, std::int32_t y) {
    std::vector<std::uint8_t> seen(g.px.size());
    std::vector<std::pair<std::int32_t, std::int32_t>> out{{x, y}};
    seen[static_cast<std::size_t>(y) * g.width + x] = 1;
    // The list is also the work queue: pixels found here are appended and visited later, until no
    // new neighbour turns up.
    for (std::size_t i = 0; i < out.size(); ++i) {
        // This has to be a copy, since push_back below may move the list's storage.
        const auto [px, py] = out[i];
        for (std::int32_t ny = py - 1; ny <= py + 1; ++ny)
            for (std::int32_t nx = px - 1; nx <= px + 1; ++nx) {
                if (!g.At(nx, ny)) continue;
                std::uint8_t& s = seen[static_cast<std::size_t>(ny) * g.width + nx];
                if (s == 0) {
                    s = 1;
                    out.push_back({nx, ny});
                }
            }
    }
    return out;
}

// Row by row over a working copy: a run (a black pixel at column left
// starts one) that is at most n long, has white above it and white after
// it before right takes its whole component away when the component lies
// in rows y ... y + n - 1 and is at most n wide. Only rows top ... bottom - 1
// are taken over.
inline Grid RefDespeckle(const Grid& g, std::int32_t n, std::int32_t left, std::int32_t top, std::int32_t right,
                         std::int32_t bottom) {
    if (n < 1 || n > 100) return g;
    // Specks are removed from the copy as the scan goes, so later rows see the white they leave
    // behind.
    Grid work = g;
    for (std::int32_t y = top; y < bottom; ++y) {
        std::int32_t x = left;
        while (x < right) {
            if (!work.At(x, y)) {
                ++x;
                continue;
            }
            std::int32_t e = x;
            while (e < right && work.At(e, y)) ++e;
            // The run touches the right limit, so no white pixel is seen after it; it stays,
            // whatever its size.
            if (e == right) break;
            bool clearAbove = true;
            // Row -1 reads as white, so a speck on the page's first row can go. Above a lower top,
            // the real page row counts.
            for (std::int32_t i = x; i < e; ++i) clearAbove = clearAbove && !work.At(i, y - 1);
            if (e - x <= n && clearAbove) {
                const auto comp = Component(work, x, y);
                std::int32_t minX = x, maxX = x, minY = y, maxY = y;
                for (const auto& [cx, cy] : comp) {
                    minX = std::min(minX, cx);
                    maxX = std::max(maxX, cx);
                    minY = std::min(minY, cy);
                    maxY = std::max(maxY, cy);
                }
                // The component is followed over the whole page, also outside the rectangle. With
                // n = 3, columns 4 to 6 differ by 2 and still fit. The minY test catches pixels
                // above that touch the run only diagonally or elsewhere in the component.
                if (minY == y && maxY - y < n && maxX - minX < n)
                    for (const auto& [cx, cy] : comp) work.Set(cx, cy, false);
            }
            x = e;
        }
    }
    // Rows are taken over at full width, so a speck crossing the left or right limit goes
    // completely. Set does not check, so top and bottom must lie within the page.
    Grid out = g;
    for (std::int32_t y = top; y < bottom; ++y)
        for (std::int32_t x = 0; x < g.width; ++x) out.Set(x, y, work.At(x, y));
    return out;
}
