/*
 * Checks the page editing operations against the pixel by pixel versions in edit_reference.h. A
 * test builds a packed page, takes a Grid of it, runs the operation with an UndoCopy and compares
 * the new Grid with the plain version's result or a picture written out by hand. Restoring the
 * undo copy is tested on the way and also gives loops their starting page back. The allocation
 * limit set in the last test is shared state and has to be lifted again before that test ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "edit_reference.h"
#include "tests/viewer/view/view_fixtures.h"
#include "viewer/edit/edit.h"

namespace {

// Pages from a grid of strings: '#' black, anything else white.
PageImage PageFrom(const std::vector<std::string>& rows) {
    // Needs at least one row, and rows no shorter than the first, which sets the width.
    const auto width = static_cast<std::int32_t>(rows[0].size());
    return MakePage(width, static_cast<std::int32_t>(rows.size()), [&](std::int32_t r, std::uint8_t* row) {
        for (std::int32_t c = 0; c < width; ++c) {
            const auto mask = static_cast<std::uint8_t>(0x80 >> (c % 8));
            // The bit is set or cleared on its own, so bits past the width keep what the row held
            // before.
            row[c / 8] = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#'
                             ? (row[c / 8] | mask)
                             : (row[c / 8] & ~mask);
        }
    });
}

// Clears the full stride, padding included, unlike PageFrom, which touches only the pixels.
PageImage Blank(std::int32_t width, std::int32_t height) {
    return MakePage(width, height, [&](std::int32_t, std::uint8_t* row) {
        std::memset(row, 0, static_cast<std::size_t>(PageStride(width)));
    });
}

// Only ever sets a bit and does not check the range; x and y must lie on the page.
void SetBlack(PageImage& page, std::int32_t x, std::int32_t y) {
    page.bits[static_cast<std::size_t>(y) * page.stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

struct Size {
    std::int32_t width, height;
};
// Widths around byte and word edges; padding bits of the fixtures are set.
const Size kSizes[] = {{1, 1},  {7, 3},   {8, 8},   {9, 17},  {31, 33}, {32, 32},
                       {33, 9}, {63, 65}, {64, 64}, {65, 70}, {100, 40}, {130, 201},
                       {200, 33}, {256, 12}, {1000, 7}};

// The noise seed comes from the size, for example 52 for 7x3, so a failing size gets the same seed
// in the next run.
std::vector<PageImage> TestPages(Size s) {
    std::vector<PageImage> pages;
    pages.push_back(NoisePage(s.width, s.height, 0.5, static_cast<std::uint32_t>(s.width * 7 + s.height)));
    pages.push_back(DrawingPage(s.width, s.height));
    return pages;
}

// One page goes through the whole chain: right, left back to the start, left again, undo, then
// half a turn. Each step relies on the one before, hence the ASSERTs on the operations.
TEST(EditTurns, MatchPlainVersionsOnNoiseAndDrawings) {
    for (const Size s : kSizes) {
        for (PageImage& page : TestPages(s)) {
            SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
            const Grid before = ToGrid(page);
            UndoCopy undo;
            ASSERT_TRUE(RotateRight90(page, undo));
            EXPECT_EQ(page.width, s.height);
            // The stride has to follow the new width, which is the old height.
            EXPECT_EQ(page.stride, PageStride(s.height));
            EXPECT_EQ(ToGrid(page), RefRotateRight(before));
            ASSERT_TRUE(RotateLeft90(page, undo));
            EXPECT_EQ(ToGrid(page), before);
            ASSERT_TRUE(RotateLeft90(page, undo));
            EXPECT_EQ(ToGrid(page), RefRotateLeft(before));
            // The undo copy holds the page from before the last turn only, which here equals the
            // starting page. The result is 1 when the restored size differs from the current one,
            // so a square page such as 64x64 gives 0.
            ASSERT_EQ(RestoreUndoCopy(page, undo), s.width != s.height ? 1 : 0);
            ASSERT_TRUE(Rotate180(page, undo));
            EXPECT_EQ(ToGrid(page), RefRotate180(before));
        }
    }
}

TEST(EditTurns, FourRightTurnsGiveThePageBack) {
    // Neither side is a multiple of 8: both 333 and 517 leave 5 pixels in the last byte, so every
    // turn has to handle a partly used byte.
    PageImage page = DrawingPage(333, 517);
    const Grid before = ToGrid(page);
    UndoCopy undo;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(RotateRight90(page, undo));
    EXPECT_EQ(ToGrid(page), before);
    ASSERT_TRUE(Rotate180(page, undo));
    ASSERT_TRUE(Rotate180(page, undo));
    EXPECT_EQ(ToGrid(page), before);
}

TEST(EditTurns, CornerPixelOfAWidePageEndsTopRight) {
    PageImage page = Blank(100, 40);
    SetBlack(page, 0, 0);
    UndoCopy undo;
    ASSERT_TRUE(RotateRight90(page, undo));
    ASSERT_EQ(page.width, 40);
    ASSERT_EQ(page.height, 100);
    Grid expected = BlankGrid(40, 100);
    // Old (0, 0) goes to x = 40 - 1 - 0 = 39, y = 0.
    expected.Set(39, 0, true);
    EXPECT_EQ(ToGrid(page), expected);
    // Undo brings the old size back and says so.
    EXPECT_EQ(RestoreUndoCopy(page, undo), 1);
    EXPECT_EQ(page.width, 100);
    EXPECT_EQ(page.height, 40);
    EXPECT_EQ(page.stride, PageStride(100));
    EXPECT_TRUE(ToGrid(page).At(0, 0));
}

TEST(EditAngle, MatchesTheDirectFormula) {
    // Both directions, small and large angles. The last one is not zero and so does not count as
    // "no turn": truncation still pulls pixels towards the centre by one.
    const double angles[] = {2 * kRadiansPerDegree, -2 * kRadiansPerDegree, 0.0996686525, 30 * kRadiansPerDegree,
                             -45 * kRadiansPerDegree, 1e-9};
    const Size sizes[] = {{1, 1}, {9, 17}, {65, 70}, {300, 211}};
    for (const Size s : sizes)
        for (PageImage& page : TestPages(s))
            for (const double a : angles) {
                SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " " + std::to_string(a));
                const Grid before = ToGrid(page);
                UndoCopy undo;
                ASSERT_TRUE(RotateByAngle(page, undo, a));
                EXPECT_EQ(ToGrid(page), RefRotateByAngle(before, a));
                // A turn by an angle keeps the size, so undo answers 0. It also gives the next
                // angle the unturned page; without it the turns would add up while the reference
                // starts afresh.
                ASSERT_EQ(RestoreUndoCopy(page, undo), 0);
            }
}

// A turn by zero still counts as an edit: it succeeds and fills the undo copy, so a later undo has
// something to restore.
TEST(EditAngle, ZeroLeavesThePageAndTakesTheUndoCopy) {
    PageImage page = DrawingPage(120, 90);
    const Grid before = ToGrid(page);
    UndoCopy undo;
    ASSERT_TRUE(RotateByAngle(page, undo, 0.0));
    EXPECT_EQ(ToGrid(page), before);
    ASSERT_NE(undo.bits, nullptr);
    EXPECT_EQ(undo.width, 120);
    // Compares the raw bytes of all 90 rows, so the padding has to be copied too, which ToGrid
    // would not notice.
    EXPECT_EQ(std::memcmp(undo.bits.get(), page.bits.get(), static_cast<std::size_t>(page.stride) * 90), 0);
}

// The angle is measured to the nearer axis, whichever way the line is drawn. As y runs down, the
// expected values use atan2(ys - ye, xe - xs): the first case has 110 - 100 = 10 over 100. The
// added or subtracted pi or pi / 2 brings the result back to within 45 degrees.
TEST(EditAngle, DeskewLines) {
    struct Case {
        std::int32_t xs, ys, xe, ye;
        double expected;
    };
    // Ten decimals are enough here, since the comparisons allow 1e-9.
    const double pi = 3.1415926536;
    const Case cases[] = {
        {10, 110, 110, 100, std::atan2(10.0, 100.0)},             // rising right, about 5.71 degrees
        {100, 10, 90, 110, std::atan2(-100.0, -10.0) + pi / 2},   // nearly vertical downwards, about -5.71
        {110, 100, 10, 110, std::atan2(-10.0, -100.0) + pi},      // the first line drawn backwards
        {110, 110, 10, 100, std::atan2(10.0, -100.0) - pi},       // rising to the left
        {90, 110, 100, 10, std::atan2(100.0, 10.0) - pi / 2},     // nearly vertical upwards
        {0, 0, 10, 10, std::atan2(-10.0, 10.0)},                  // 45 degrees belongs to the x axis
    };
    for (const Case& c : cases) {
        const std::optional<double> a = DeskewLineAngle(c.xs, c.ys, c.xe, c.ye);
        ASSERT_TRUE(a.has_value());
        EXPECT_NEAR(*a, c.expected, 1e-9);
        // No line asks for more than an eighth of a turn; the diagonal case sits right on that
        // limit.
        EXPECT_LE(std::fabs(*a), pi / 4 + 1e-9);
    }
    EXPECT_NEAR(*DeskewLineAngle(10, 110, 110, 100) / kRadiansPerDegree, 5.71, 0.01);
    EXPECT_NEAR(*DeskewLineAngle(100, 10, 90, 110) / kRadiansPerDegree, -5.71, 0.01);
    // Exactly vertical and exactly horizontal lines have nothing to correct and give no angle, not
    // an angle of 0.
    EXPECT_FALSE(DeskewLineAngle(5, 5, 5, 50).has_value());
    EXPECT_FALSE(DeskewLineAngle(5, 5, 50, 5).has_value());
}

TEST(EditErase, InsideOneByteAndAcrossBytes) {
    struct Case {
        std::int32_t left, top, right, bottom;
    };
    // On a page 67 wide and 4 high: part of one byte, exactly the first byte, from mid-byte past
    // the right edge, exactly the second byte, far outside on all sides, a single pixel, and an
    // empty rectangle with left equal to right, which changes nothing but still succeeds.
    const Case cases[] = {{3, 0, 6, 1}, {0, 0, 8, 2}, {5, 1, 70, 3}, {8, 0, 16, 4}, {-5, -5, 500, 500},
                          {60, 2, 61, 3}, {10, 2, 10, 3}};
    for (const Case& c : cases) {
        PageImage page = NoisePage(67, 4, 1.0);
        const Grid before = ToGrid(page);
        UndoCopy undo;
        ASSERT_TRUE(EraseArea(page, undo, c.left, c.top, c.right, c.bottom));
        EXPECT_EQ(ToGrid(page), RefErase(before, c.left, c.top, c.right, c.bottom)) << c.left << ".." << c.right;
    }
    // The same operation against a picture written by hand, so a mistake shared with RefErase
    // would show. Columns 3 to 5 go; column 6 is the first one kept.
    PageImage page = PageFrom({"##########"});
    UndoCopy undo;
    ASSERT_TRUE(EraseArea(page, undo, 3, 0, 6, 1));
    EXPECT_EQ(ToGrid(page), ToGrid(PageFrom({"###...####"})));
    EXPECT_EQ(RestoreUndoCopy(page, undo), 0);
    EXPECT_EQ(ToGrid(page), ToGrid(PageFrom({"##########"})));
}

struct SpeckCase {
    const char* name;
    std::vector<std::string> rows;
    std::int32_t n;
    // True expects an entirely white page afterwards, false an unchanged one; nothing in between
    // is allowed.
    bool removed;
};

TEST(EditDespeckle, SizesOfSpecks) {
    const std::vector<std::string> pixel = {"......", "..#...", "......"};
    const std::vector<std::string> block = {"......", "..##..", "..##..", "......"};
    const std::vector<std::string> diagonal = {"......", ".#....", "..#...", "...#..", "......"};
    const std::vector<std::string> line = {"........", ".#####..", "........"};
    const std::vector<std::string> column = {"...", ".#.", ".#.", ".#.", ".#.", ".#.", "..."};
    // Two separate components: the ring goes first, and the dot has white above it anyway, so it
    // goes when its own row is reached.
    const std::vector<std::string> ring = {".......", ".#####.", ".#...#.", ".#.#.#.", ".#...#.", ".#####.",
                                           "......."};
    // Its only run ends at the right limit, so it stays although one pixel is well within n = 3.
    const std::vector<std::string> atRightEdge = {"....", "...#", "...."};
    // The run at the top of the left arm leads to the whole shape, so the right arm goes with it.
    const std::vector<std::string> ushape = {".......", ".#...#.", ".#...#.", ".#####.", "......."};
    // Most shapes are tried at their own size and one below. The line fails n = 4 by its run
    // length of 5, the column by its 5 rows, and the diagonal fails n = 2 although each of its
    // runs is one pixel long.
    const SpeckCase cases[] = {
        {"pixel n=0", pixel, 0, false},          {"pixel n=1", pixel, 1, true},
        {"block n=1", block, 1, false},          {"block n=2", block, 2, true},
        {"diagonal n=2", diagonal, 2, false},    {"diagonal n=3", diagonal, 3, true},
        {"line n=4", line, 4, false},            {"line n=5", line, 5, true},
        {"column n=4", column, 4, false},        {"column n=5", column, 5, true},
        {"ring and dot n=5", ring, 5, true},     {"right edge n=3", atRightEdge, 3, false},
        {"u shape n=5", ushape, 5, true},        {"n=101 is no size", pixel, 101, false},
    };
    for (const SpeckCase& c : cases) {
        SCOPED_TRACE(c.name);
        PageImage page = PageFrom(c.rows);
        const Grid before = ToGrid(page);
        UndoCopy undo;
        ASSERT_TRUE(Despeckle(page, undo, c.n, 0, 0, page.width, page.height));
        const Grid after = ToGrid(page);
        if (c.removed)
            EXPECT_EQ(after, BlankGrid(page.width, page.height));
        else
            EXPECT_EQ(after, before);
        // The reference is held to the same table, so the tests that rely on it alone rest on
        // checked behaviour.
        EXPECT_EQ(after, RefDespeckle(before, c.n, 0, 0, page.width, page.height));
    }
}

TEST(EditDespeckle, RectangleLimits) {
    // A speck reaching above the rectangle stays; one running below it loses
    // only its rows inside; a run that reaches the rectangle's right side is
    // not looked at.
    const std::vector<std::string> rows = {"..#.......", "..#....#..", "......#...", "...#......", "...#......"};
    struct Case {
        std::int32_t left, top, right, bottom;
        std::vector<std::string> expected;
    };
    // All with n = 3. With top = 1 the left speck has black above its first row inside and stays.
    // With bottom = 4 the lower speck loses row 3 and keeps row 4. With right = 7 the pixel at
    // column 6 ends at the limit and stays, along with its diagonal neighbour at column 7.
    const Case cases[] = {
        {0, 1, 10, 5, {"..#.......", "..#.......", "..........", "..........", ".........."}},
        {0, 0, 10, 4, {"..........", "..........", "..........", "..........", "...#......"}},
        {0, 0, 9, 5, {"..........", "..........", "..........", "..........", ".........."}},
        {0, 0, 7, 5, {"..........", ".......#..", "......#...", "..........", ".........."}},
    };
    for (const Case& c : cases) {
        PageImage page = PageFrom(rows);
        UndoCopy undo;
        ASSERT_TRUE(Despeckle(page, undo, 3, c.left, c.top, c.right, c.bottom));
        EXPECT_EQ(ToGrid(page), ToGrid(PageFrom(c.expected))) << c.left << "," << c.top << "," << c.right << ","
                                                              << c.bottom;
        EXPECT_EQ(ToGrid(page), RefDespeckle(ToGrid(PageFrom(rows)), 3, c.left, c.top, c.right, c.bottom));
    }
}

TEST(EditDespeckle, MatchesThePlainVersion) {
    struct Case {
        Size size;
        double black;
        std::int32_t n;
    };
    const Case cases[] = {{{1, 1}, 1.0, 1},    {{9, 17}, 0.2, 2},   {{33, 40}, 0.25, 3}, {{64, 64}, 0.3, 6},
                          {{65, 70}, 0.15, 1}, {{130, 99}, 0.3, 4}, {{200, 150}, 0.35, 12}};
    for (const Case& c : cases) {
        const PageImage noise = NoisePage(c.size.width, c.size.height, c.black, static_cast<std::uint32_t>(c.n));
        const PageImage drawing = DrawingPage(c.size.width, c.size.height);
        const PageImage* pages[] = {&noise, &drawing};
        for (const PageImage* source : pages) {
            const Grid before = ToGrid(*source);
            const std::int32_t w = c.size.width, h = c.size.height;
            // The whole page, a part inside it and one reaching past all edges. For 9x17 the
            // middle one is columns 3 to 7 and rows 4 to 11.
            const PageRect rects[] = {{0, 0, w, h}, {w / 3, h / 4, w - w / 5, h - h / 3}, {-3, -3, w + 9, h + 9}};
            for (const PageRect r : rects) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " n=" + std::to_string(c.n));
                // A fresh copy for each rectangle, because Despeckle changes the page and the
                // source serves all three.
                PageImage page = MakePage(w, h, [&](std::int32_t y, std::uint8_t* row) {
                    std::memcpy(row, source->bits.get() + static_cast<std::size_t>(y) * source->stride,
                                static_cast<std::size_t>(source->stride));
                });
                UndoCopy undo;
                ASSERT_TRUE(Despeckle(page, undo, c.n, r.left, r.top, r.right, r.bottom));
                // The reference needs the cut rectangle. It writes rows unchecked, so row -3 would
                // be out of range. With right past the page it would also see white after a run at
                // the page's edge and remove it, while a limit at the edge keeps it.
                const PageRect cut{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, w),
                                   std::min(r.bottom, h)};
                EXPECT_EQ(ToGrid(page), RefDespeckle(before, c.n, cut.left, cut.top, cut.right, cut.bottom));
            }
        }
    }
}

// Undo answers -1 when there is no page, when no copy was taken yet, and again once the copy has
// been freed.
TEST(EditUndo, WithoutPageOrCopy) {
    PageImage none;
    UndoCopy undo;
    EXPECT_EQ(RestoreUndoCopy(none, undo), -1);
    EXPECT_FALSE(RotateRight90(none, undo));
    PageImage page = DrawingPage(50, 30);
    EXPECT_EQ(RestoreUndoCopy(page, undo), -1);
    ASSERT_TRUE(Rotate180(page, undo));
    FreeUndoCopy(undo);
    EXPECT_EQ(RestoreUndoCopy(page, undo), -1);
}

TEST(EditUndo, FailedAllocationLeavesThePage) {
    PageImage page = DrawingPage(300, 200);
    const Grid before = ToGrid(page);
    // Set after the page is made, as the page itself needs more than this limit allows.
    SetPageAllocLimitForTest(16);
    UndoCopy undo;
    EXPECT_FALSE(RotateRight90(page, undo));
    EXPECT_FALSE(Rotate180(page, undo));
    EXPECT_FALSE(RotateByAngle(page, undo, 0.1));
    EXPECT_FALSE(EraseArea(page, undo, 0, 0, 10, 10));
    EXPECT_FALSE(Despeckle(page, undo, 3, 0, 0, 300, 200));
    // Lifted before the final checks. The checks above are EXPECTs, which do not leave the test,
    // so a failure there cannot carry the limit into later tests.
    SetPageAllocLimitForTest(std::nullopt);
    EXPECT_EQ(page.width, 300);
    EXPECT_EQ(ToGrid(page), before);
    // None of the failed operations may leave an undo copy that a later undo would take for real.
    EXPECT_EQ(undo.bits, nullptr);
}

}  // namespace
