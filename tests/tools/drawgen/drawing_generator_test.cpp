#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "drawgen/drawgen.h"

namespace drawgen {
namespace {

using Page = std::vector<std::uint8_t>;

// The leftmost pixel sits in the top bit of its byte. For x = 10 the byte is 10 >> 3 = 1 and the
// shift is 7 - 2 = 5. The caller keeps x and y inside the page, as nothing is checked here.
bool Black(const Page& page, std::size_t stride, int x, int y) {
    return (page[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x >> 3)] >> (7 - (x & 7))) & 1;
}

// Counts set bits over whole bytes, padding included, but divides by the real pixel count. The
// result is exact only because padding bits are clear, which
// PaddingBitsStayClearEvenWhenTheRightEdgeIsBlack checks.
double BlackFraction(const Page& page, int width, int height) {
    std::size_t ones = 0;
    for (std::uint8_t b : page) ones += static_cast<std::size_t>(std::popcount(b));
    return static_cast<double>(ones) / (static_cast<double>(width) * height);
}

// The lookup result is dereferenced unchecked, so the name must be one FindPaperSize knows; a "-L"
// suffix gives the landscape sheet.
PageSpec Paper(const char* name, int dpi, std::uint32_t seed) {
    const PixelSize px = PaperPixels(*FindPaperSize(name), dpi);
    return {px.width, px.height, dpi, seed};
}

// First row where two pages differ, or -1.
int FirstDifferentRow(const Page& a, const Page& b, std::size_t stride) {
    // Stops at the end of the shorter page. Dividing the byte index by the stride gives the row:
    // with a stride of 151, byte 302 is in row 2.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) return static_cast<int>(i / stride);
    }
    // Pages that agree as far as the shorter one goes but differ in length still count as
    // different, from the row where the shorter one ends.
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()) / stride);
}

// Bands cycle through the given heights; 0 means the whole page at once.
Page RenderInBands(const DrawingGenerator& gen, const std::vector<int>& heights) {
    // Starting from all ones means that a row left undrawn, or a renderer that sets black bits
    // without clearing white ones, shows up as a difference.
    Page page(gen.Stride() * static_cast<std::size_t>(gen.Height()), 0xFF);
    std::size_t k = 0;
    for (int row = 0; row < gen.Height();) {
        const int h = heights[k++ % heights.size()];
        // The last band is cut to the rows that remain: 1701 rows in bands of 100 end with a band
        // of one row. A height of 0 asks for the full page whatever the current row is, so it
        // works only as the first height.
        const int rows = h == 0 ? gen.Height() : std::min(h, gen.Height() - row);
        gen.RenderRows(row, rows, page.data() + static_cast<std::size_t>(row) * gen.Stride(), gen.Stride());
        row += rows;
    }
    return page;
}

TEST(DrawingGenerator, RowsDoNotDependOnTheBanding) {
    struct Banding {
        const char* name;
        std::vector<int> heights;
    };
    const Banding bandings[] = {
        {"whole page", {0}},
        {"1 row", {1}},
        {"7 rows", {7}},
        {"100 rows", {100}},
        {"irregular", {3, 250, 1, 64, 31, 33}},
    };
    // Widths off the byte grid; enough of a sheet for every kind of content.
    const PageSpec specs[] = {{1203, 1701, 150, 11}, {2339, 1654, 200, 3}};
    for (const PageSpec& spec : specs) {
        const DrawingGenerator gen(spec);
        const Page reference = GeneratePage(spec);
        // The reference must be packed at gen.Stride(), or the row numbers reported below would
        // mean nothing.
        ASSERT_EQ(reference.size(), gen.Stride() * static_cast<std::size_t>(spec.height));
        for (const Banding& banding : bandings) {
            EXPECT_EQ(FirstDifferentRow(RenderInBands(gen, banding.heights), reference, gen.Stride()), -1)
                << banding.name << ", page " << spec.width << " x " << spec.height;
        }
    }
}

TEST(DrawingGenerator, BandsInAnyOrderWithWideStrideTouchOnlyTheirRows) {
    const PageSpec spec{1001, 1415, 120, 8};
    const DrawingGenerator gen(spec);
    const Page reference = GeneratePage(spec);
    // A row of 1001 pixels takes 126 bytes, so rows start 131 bytes apart and leave a gap of 5
    // bytes that must keep the sentinel.
    const std::size_t stride = gen.Stride() + 5;
    const std::size_t guard = 64;
    // The value mixes ones and zeros, so a stray write of white or of solid black changes it.
    constexpr std::uint8_t kSentinel = 0xA5;
    Page buffer(stride * static_cast<std::size_t>(spec.height) + guard, kSentinel);
    // Backwards, in bands of 100, then the odd rows once more one by one.
    for (int first = (spec.height - 1) / 100 * 100; first >= 0; first -= 100) {
        const int rows = std::min(100, spec.height - first);
        gen.RenderRows(first, rows, buffer.data() + static_cast<std::size_t>(first) * stride, stride);
    }
    // These rows are already drawn. Drawing them again must give the same bits, whatever was in
    // the buffer and whichever band came before.
    for (int y = 1; y < spec.height; y += 2)
        gen.RenderRows(y, 1, buffer.data() + static_cast<std::size_t>(y) * stride, stride);

    for (int y = 0; y < spec.height; ++y) {
        const std::uint8_t* row = buffer.data() + static_cast<std::size_t>(y) * stride;
        // Only the first gen.Stride() bytes of a buffer row belong to the page, so the reference
        // advances by its own, shorter stride.
        ASSERT_TRUE(
            std::equal(row, row + gen.Stride(), reference.begin() + static_cast<std::ptrdiff_t>(y * gen.Stride())))
            << "row " << y;
        ASSERT_TRUE(std::all_of(row + gen.Stride(), row + stride, [](std::uint8_t b) { return b == kSentinel; }))
            << "bytes past the row written, row " << y;
    }
    // The guard lies after the last row's gap and catches a band that runs past the end of the
    // page.
    EXPECT_TRUE(std::all_of(buffer.end() - static_cast<std::ptrdiff_t>(guard), buffer.end(),
                            [](std::uint8_t b) { return b == kSentinel; }));
}

TEST(DrawingGenerator, PaddingBitsStayClearEvenWhenTheRightEdgeIsBlack) {
    // None of these widths is a multiple of 8. With such a width the mask below would be 0xFF and
    // would reject real pixels in the last byte.
    for (const int width : {1001, 1203, 805, 1659}) {
        const PageSpec spec{width, 1100, 100, 4};
        const Page page = GeneratePage(spec);
        const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
        // The mask covers the bits right of the last pixel: 1001 % 8 = 1 gives 0x7F, 805 % 8 = 5
        // gives 0x07.
        const std::uint8_t padding = static_cast<std::uint8_t>(0xFFu >> (width % 8));
        bool edgeBlack = false;
        for (int y = 0; y < spec.height; ++y) {
            ASSERT_EQ(page[(static_cast<std::size_t>(y) + 1) * stride - 1] & padding, 0)
                << "width " << width << " row " << y;
            // Clear padding proves little on a page with no ink near the edge, so the test also
            // needs a black pixel in the last column.
            edgeBlack = edgeBlack || Black(page, stride, width - 1, y);
        }
        // The centring mark runs to the sheet edge, so the last column has ink.
        EXPECT_TRUE(edgeBlack) << "width " << width;
    }
}

TEST(DrawingGenerator, SeedPicksTheDrawing) {
    const PageSpec base = Paper("A3", 100, 1);
    const Page first = GeneratePage(base);
    EXPECT_EQ(GeneratePage(base), first) << "same PageSpec, different bits";
    std::vector<Page> pages{first};
    for (std::uint32_t seed : {2u, 3u, 0xFFFFFFFFu}) {
        // Only the seed changes, so the pages have equal sizes and the comparison below can index
        // both with the same k.
        PageSpec spec = base;
        spec.seed = seed;
        pages.push_back(GeneratePage(spec));
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        for (std::size_t j = i + 1; j < pages.size(); ++j) {
            std::size_t differing = 0;
            // Adds one for each differing byte, not for each differing bit. At A3 and 100 dpi a
            // page has 147 * 1654 = 243138 bytes, so more than 2431 of them must differ.
            for (std::size_t k = 0; k < pages[i].size(); ++k) differing += pages[i][k] != pages[j][k];
            // Not a few pixels: a different drawing.
            EXPECT_GT(differing, pages[i].size() / 100) << "pages " << i << " and " << j;
        }
    }
}

// Pinned bits: the normal, sanitizer and other compilers' builds must all
// produce these pages. Argument order, fused multiply-add or a libm call in
// the layout would show here first. A deliberate change of the drawing
// updates the values.
TEST(DrawingGenerator, SameBitsOnEveryBuild) {
    struct Case {
        PageSpec spec;
        std::uint64_t fnv1a;
    };
    const Case cases[] = {
        {{827, 1169, 100, 1}, 0xc81a22df97c8ee0eull},
        {{1754, 1240, 75, 20250101}, 0x4ad9aea5a4d6fbd1ull},
    };
    for (const Case& c : cases) {
        std::uint64_t hash = 0xcbf29ce484222325ull;
        // This is 64-bit FNV-1a: the xor comes before the multiplication, and the product wraps
        // modulo 2^64. The hash takes in every byte of the page, so a changed padding bit alters
        // it as well.
        for (std::uint8_t b : GeneratePage(c.spec)) hash = (hash ^ b) * 0x100000001b3ull;
        EXPECT_EQ(hash, c.fnv1a) << c.spec.width << " x " << c.spec.height << " seed " << c.spec.seed;
    }
}

TEST(DrawingGenerator, InkCoverageIsLikeADrawingAtAnyResolution) {
    for (std::uint32_t seed : {1u, 2u, 3u, 42u}) {
        const PageSpec spec = Paper("A1", 200, seed);
        // The share is taken of the sheet's pixels, so the same limits can serve sheets of other
        // sizes.
        const double black = BlackFraction(GeneratePage(spec), spec.width, spec.height);
        EXPECT_GE(black, 0.03) << "seed " << seed;
        EXPECT_LE(black, 0.08) << "seed " << seed;
    }
    // Line weights and text in millimetres: doubling the resolution keeps
    // the share of ink.
    for (std::uint32_t seed : {5u, 6u}) {
        const PageSpec low = Paper("A3-L", 150, seed);
        const PageSpec high = Paper("A3-L", 300, seed);
        const double a = BlackFraction(GeneratePage(low), low.width, low.height);
        const double b = BlackFraction(GeneratePage(high), high.width, high.height);
        // Each share is relative to its own page. Strokes of a fixed pixel width would double in
        // length while the area grew fourfold, giving a ratio near 0.5, far outside the 0.15
        // allowed.
        EXPECT_NEAR(b / a, 1.0, 0.15) << "seed " << seed << ": " << a << " at 150 dpi, " << b << " at 300 dpi";
    }
}

// A white pixel resets the run, so this finds the longest unbroken stroke and not the total ink:
// the pixels 1101110 give 3.
int LongestRunInRow(const Page& page, std::size_t stride, int width, int y) {
    int best = 0, run = 0;
    for (int x = 0; x < width; ++x) {
        run = Black(page, stride, x, y) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// The same count down a column. The stride is still needed, because each step moves to the same
// bit one row further on.
int LongestRunInColumn(const Page& page, std::size_t stride, int height, int x) {
    int best = 0, run = 0;
    for (int y = 0; y < height; ++y) {
        run = Black(page, stride, x, y) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

TEST(DrawingGenerator, FrameRunsAlongAllFourEdges) {
    for (const PageSpec& spec : {Paper("A1", 200, 1), Paper("A3-L", 300, 9), Paper("ANSI-B", 150, 2)}) {
        const Page page = GeneratePage(spec);
        const std::size_t stride = (static_cast<std::size_t>(spec.width) + 7) / 8;
        // The frame is looked for in the outer twentieth of each side, which for A1 at 200 dpi is
        // 331 rows and 233 columns.
        const int band = spec.height / 20, side = spec.width / 20;
        // Zone marks and centring marks break nothing: the frame is one stroke.
        auto rowsHaveFrame = [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                // One long enough row suffices, as the frame may lie anywhere in the band.
                // Multiplying before dividing matters, since 8 / 10 alone is 0 in integers; for a
                // width of 4677 the run must exceed 3741 pixels.
                if (LongestRunInRow(page, stride, spec.width, y) > spec.width * 8 / 10) return true;
            }
            return false;
        };
        auto columnsHaveFrame = [&](int x0, int x1) {
            for (int x = x0; x < x1; ++x) {
                if (LongestRunInColumn(page, stride, spec.height, x) > spec.height * 8 / 10) return true;
            }
            return false;
        };
        const std::string name = std::to_string(spec.width) + " x " + std::to_string(spec.height);
        EXPECT_TRUE(rowsHaveFrame(0, band)) << name << " top";
        EXPECT_TRUE(rowsHaveFrame(spec.height - band, spec.height)) << name << " bottom";
        EXPECT_TRUE(columnsHaveFrame(0, side)) << name << " left";
        EXPECT_TRUE(columnsHaveFrame(spec.width - side, spec.width)) << name << " right";
    }
}

TEST(DrawingGenerator, TinyAndThinPagesRenderInsideTheirBuffer) {
    // The cases go below one byte of width, down to a single row or column, and to resolutions
    // where a sheet of this size has hardly any pixels per millimetre.
    const PageSpec specs[] = {
        {1, 1, 200, 1},  {7, 3, 200, 2},  {1, 500, 200, 3},  {500, 1, 200, 4}, {8, 8, 400, 5},    {9, 2, 100, 6},
        {3, 3, 1200, 7}, {50, 50, 10, 8}, {200, 300, 25, 9}, {1, 3000, 1, 10}, {300, 200, 1, 11}, {2, 40000, 400, 12},
    };
    constexpr std::uint8_t kSentinel = 0x5A;
    constexpr std::size_t kGuard = 32;
    for (const PageSpec& spec : specs) {
        const DrawingGenerator gen(spec);
        const std::size_t stride = gen.Stride();
        ASSERT_EQ(stride, (static_cast<std::size_t>(spec.width) + 7) / 8);
        // Guards on both sides catch writes before the first row as well as after the last one.
        // The stride is tight here, so there are no gaps between rows to watch.
        Page buffer(kGuard + stride * static_cast<std::size_t>(spec.height) + kGuard, kSentinel);
        for (int y = 0; y < spec.height; ++y)
            gen.RenderRows(y, 1, buffer.data() + kGuard + static_cast<std::size_t>(y) * stride, stride);
        const std::string name =
            std::to_string(spec.width) + " x " + std::to_string(spec.height) + " at " + std::to_string(spec.dpi);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + kGuard, [](std::uint8_t b) { return b == kSentinel; }))
            << name;
        EXPECT_TRUE(std::all_of(buffer.end() - kGuard, buffer.end(), [](std::uint8_t b) { return b == kSentinel; }))
            << name;
        const Page page(buffer.begin() + kGuard, buffer.end() - kGuard);
        EXPECT_EQ(page, GeneratePage(spec)) << name;
        // For a width such as 8 the last byte is all pixels and the mask would be 0xFF, so the
        // check is left out.
        if (spec.width % 8 != 0) {
            const std::uint8_t padding = static_cast<std::uint8_t>(0xFFu >> (spec.width % 8));
            for (int y = 0; y < spec.height; ++y)
                ASSERT_EQ(page[(static_cast<std::size_t>(y) + 1) * stride - 1] & padding, 0) << name;
        }
    }
}

TEST(DrawingGenerator, BandsRenderedOnSeveralThreadsMatch) {
    const PageSpec spec = Paper("A2", 150, 21);
    const DrawingGenerator gen(spec);
    const Page reference = GeneratePage(spec);
    Page page(reference.size());
    std::vector<std::thread> threads;
    constexpr int kThreads = 4;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread takes every fourth band of 37 rows: thread 1 draws rows 37 to 73, then 185
        // to 221. Rows start on byte boundaries, so no two threads write the same byte, while the
        // one const generator is shared. The loop variable t is captured by value because it
        // changes while the threads run.
        threads.emplace_back([&, t] {
            for (int y = t * 37; y < spec.height; y += kThreads * 37) {
                const int rows = std::min(37, spec.height - y);
                gen.RenderRows(y, rows, page.data() + static_cast<std::size_t>(y) * gen.Stride(), gen.Stride());
            }
        });
    }
    // The threads use locals of this test by reference, and the page is complete only after the
    // last join.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(FirstDifferentRow(page, reference, gen.Stride()), -1);
}

TEST(DrawingGenerator, RejectsBadSpecsAndBands) {
    for (const PageSpec& bad : {PageSpec{0, 10, 200, 1}, PageSpec{10, 0, 200, 1}, PageSpec{-3, 10, 200, 1},
                                PageSpec{10, 10, 0, 1}, PageSpec{10, 10, -200, 1}}) {
        // The braces matter: with parentheses the statement would declare a new variable named bad
        // instead of constructing a generator from it.
        EXPECT_THROW(DrawingGenerator{bad}, std::invalid_argument)
            << bad.width << " x " << bad.height << " at " << bad.dpi;
    }
    const DrawingGenerator gen({100, 50, 200, 1});
    // Room for two rows, so that even the two-row request below would stay inside the buffer if it
    // were drawn.
    Page row(gen.Stride() * 2);
    EXPECT_THROW(gen.RenderRows(-1, 1, row.data(), gen.Stride()), std::out_of_range);
    // Rows run from 0 to 49, so 50 is the first one outside, and two rows from 49 reach one too
    // far.
    EXPECT_THROW(gen.RenderRows(50, 1, row.data(), gen.Stride()), std::out_of_range);
    EXPECT_THROW(gen.RenderRows(49, 2, row.data(), gen.Stride()), std::out_of_range);
    EXPECT_THROW(gen.RenderRows(0, -1, row.data(), gen.Stride()), std::out_of_range);
    EXPECT_THROW(gen.RenderRows(0, 1, row.data(), gen.Stride() - 1), std::invalid_argument);
    EXPECT_THROW(gen.RenderRows(0, 1, nullptr, gen.Stride()), std::invalid_argument);
    // An empty band at the very end is valid, and with no rows to draw neither the null buffer nor
    // the zero stride may be refused.
    EXPECT_NO_THROW(gen.RenderRows(50, 0, nullptr, 0));
}

}  // namespace
}  // namespace drawgen
