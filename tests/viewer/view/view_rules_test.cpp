#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "view_fixtures.h"

namespace {

// The empty fill leaves the 0xFF bytes set by MakePage, so this page is black all over. The tests
// that use it look at sizes, zoom and positions, not at gray values.
PageImage BlankPage(std::int32_t width, std::int32_t height) {
    return MakePage(width, height, [](std::int32_t, std::uint8_t*) {});
}

TEST(ViewRules, FitPutsATallPageIntoTheClient) {
    const PageImage page = BlankPage(4000, 6000);
    RecordingViewHost host;
    ViewState view = ShowPage(page, host, 1.0, 800, 600);
    ZoomFit(page, view, host, 800, 600);
    // The smaller ratio wins: 800 / 4000 = 0.2 and 600 / 6000 = 0.1, so the height decides and the
    // width ends up at 400 of the 800 available.
    EXPECT_DOUBLE_EQ(view.zoom, 0.1);
    EXPECT_EQ(view.scaledWidth, 400);
    EXPECT_EQ(view.scaledHeight, 600);
    EXPECT_EQ(view.viewWidth, 400);
    EXPECT_EQ(view.viewHeight, 600);
    EXPECT_EQ(view.displayStride, 400);
    EXPECT_EQ(view.display.size(), 400u * 600u);
    // One erasing paint and one cleared selection come from ShowPage, the second of each from
    // ZoomFit.
    EXPECT_EQ(host.erasedPaints, 2);
    EXPECT_EQ(host.selectionCleared, 2);
}

TEST(ViewRules, ASmallPageAtActualSizeLeavesTheBarsShownButDisabled) {
    const PageImage page = BlankPage(300, 200);
    RecordingViewHost host;
    ViewState view = ShowPage(page, host, 0.5, 800, 600, 40, 40);
    ZoomActualSize(page, view, host, 800, 600);
    EXPECT_EQ(view.viewWidth, 300);
    EXPECT_EQ(view.viewHeight, 200);
    EXPECT_EQ(view.displayStride, 300);
    EXPECT_EQ(view.scrollX, 0);
    EXPECT_EQ(view.scrollY, 0);
    EXPECT_TRUE(host.Clamping().Disabled(ScrollBarKind::Horizontal));
    EXPECT_TRUE(host.Clamping().Disabled(ScrollBarKind::Vertical));
    const ScrollBarState bar = host.Bars().Get(ScrollBarKind::Horizontal);
    EXPECT_EQ(bar.maxPos, 299);
    // The last position is maxPos - page + 1 = 299 - 300 + 1 = 0, so there is nowhere to scroll
    // and the bar is disabled.
    EXPECT_EQ(bar.page, 300);
}

TEST(ViewRules, ZoomStepsStayWithinTheLimits) {
    struct Case {
        double start;
        bool in;
        double expected;
    };
    // A step doubles or halves the zoom and then limits it to the range 0.02 to 1.0: 0.75 would
    // become 1.5 and stops at 1.0, 0.03 would become 0.015 and stops at 0.02.
    const Case cases[] = {
        {0.75, true, 1.0},
        {1.0, true, 1.0},
        {0.3, true, 0.6},
        {0.03, false, 0.02},
        {0.02, false, 0.02},
        {0.5, false, 0.25},
        // The first zoom of a very long page lies below the limit: zooming out does not enlarge it.
        {0.0175, false, 0.0175},
        {0.0175, true, 0.035},
    };
    const PageImage page = BlankPage(5000, 4000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + (c.in ? " in" : " out"));
        RecordingViewHost host;
        ViewState view = ShowPage(page, host, c.start, 300, 200);
        if (c.in)
            ZoomIn(page, view, host, 300, 200);
        else
            ZoomOut(page, view, host, 300, 200);
        EXPECT_DOUBLE_EQ(view.zoom, c.expected);
        // The reduced size is rounded down: 5000 * 0.0175 = 87.5 gives 87 columns.
        EXPECT_EQ(view.scaledWidth, static_cast<std::int32_t>(5000 * c.expected));
    }
}

TEST(ViewRules, ZoomInDoublesAndZoomOutHalvesTheScrollPosition) {
    const PageImage page = BlankPage(4000, 4000);
    RecordingViewHost host;
    ViewState view = ShowPage(page, host, 0.25, 200, 200, 31, 41);
    ASSERT_EQ(view.scrollX, 31);
    ZoomIn(page, view, host, 200, 200);
    EXPECT_EQ(view.scrollX, 62);
    EXPECT_EQ(view.scrollY, 82);
    ZoomOut(page, view, host, 200, 200);
    ZoomOut(page, view, host, 200, 200);
    // Halving rounds down at each step: 62 goes to 31 and then 15, 82 to 41 and then 20.
    EXPECT_EQ(view.scrollX, 15);
    EXPECT_EQ(view.scrollY, 20);
    // The bars keep what fits: at 0.02 the reduced page is 80 wide.
    view = ShowPage(page, host, 0.04, 100, 100, 60, 60);
    // Half of 60 would be 30, but the whole reduced page now fits into the client, which leaves 0
    // as the only position.
    ZoomOut(page, view, host, 100, 100);
    EXPECT_EQ(view.viewWidth, 80);
    EXPECT_EQ(view.scrollX, 0);
}

TEST(ViewRules, ZoomToSelectionFitsTheRectangleAndScrollsToIt) {
    const PageImage page = BlankPage(4000, 4000);
    RecordingViewHost host;
    ViewState view = ShowPage(page, host, 0.1, 400, 300);
    ZoomToSelection(page, view, host, 400, 300, PageRect{1000, 2000, 3000, 2600});
    EXPECT_DOUBLE_EQ(view.zoom, 0.2);  // 400 / 2000 beats 300 / 600
    // The scroll position is the selection's top left corner in reduced pixels: 1000 * 0.2 = 200
    // and 2000 * 0.2 = 400.
    EXPECT_EQ(view.scrollX, 200);
    EXPECT_EQ(view.scrollY, 400);
    // A tiny selection is not enlarged past actual size.
    ZoomToSelection(page, view, host, 400, 300, PageRect{10, 10, 20, 20});
    EXPECT_DOUBLE_EQ(view.zoom, 1.0);
    EXPECT_EQ(view.scrollX, 10);
}

TEST(ViewRules, ATinyPageZoomedOutKeepsOnePixel) {
    const PageImage page = NoisePage(30, 20, 0.5);
    RecordingViewHost host;
    ViewState view = ShowPage(page, host, 1.0, 100, 100);
    // The sixth step reaches the limit (0.03125 would become 0.015625), and the last two must
    // leave the zoom there.
    for (int i = 0; i < 8; ++i) ZoomOut(page, view, host, 100, 100);
    EXPECT_DOUBLE_EQ(view.zoom, 0.02);
    // 30 * 0.02 = 0.6 and 20 * 0.02 = 0.4 both round down to 0, so the size is raised to 1.
    ASSERT_EQ(view.scaledWidth, 1);
    ASSERT_EQ(view.scaledHeight, 1);
    int black = 0;
    for (std::int32_t r = 0; r < 20; ++r)
        for (std::int32_t c = 0; c < 30; ++c) black += (page.bits[r * page.stride + c / 8] >> (7 - c % 8)) & 1;
    // One pixel padded to a 4-byte row. Its gray averages the whole page of 30 * 20 = 600 pixels,
    // counted above straight from the page bits.
    ASSERT_EQ(view.display.size(), 4u);
    EXPECT_EQ(view.display[0], 255 * black / 600);
    EXPECT_EQ(host.errorDialogs, 0);
}

TEST(ViewRules, NothingHappensWithoutAPage) {
    PageImage page;
    RecordingViewHost host;
    ViewState view;
    ZoomIn(page, view, host, 100, 100);
    ZoomFit(page, view, host, 100, 100);
    ResizeView(page, view, host, 100, 100);
    ScrollView(page, view, host, ScrollBarKind::Vertical, kScrollPageDown);
    EXPECT_EQ(view.viewWidth, 0);
    EXPECT_TRUE(view.display.empty());
    // A missing page is not an error: no box is raised and nothing is painted. The counters only
    // grow, so a sum of 0 means that each is 0.
    EXPECT_EQ(host.errorDialogs + host.paints + host.erasedPaints, 0);
}

// The page at 0.3 is 900 x 600 reduced pixels; the view of 250 x 170 has
// two bytes of padding per buffer row.
class Scrolling : public ::testing::Test {
protected:
    static constexpr std::int32_t kViewW = 250, kViewH = 170;
    // Noise makes a row or column that lands in the wrong place visible in the comparison, which
    // an evenly filled page would hide.
    const PageImage page = NoisePage(3000, 2000, 0.4, 3);

    // Scrolls from (startX, startY) with code (tracking to track for the
    // thumb codes) and checks the buffer against a full render there.
    void Check(ScrollBarKind bar, std::int32_t code, std::int32_t startX, std::int32_t startY, std::int32_t track,
               std::int32_t expectedPos) {
        RecordingViewHost host;
        ViewState view = ShowPage(page, host, 0.3, kViewW, kViewH, startX, startY);
        // A start position beyond the bar's range would be clamped by ShowPage, and the distance
        // under test would no longer be the intended one.
        ASSERT_EQ(view.scrollX, startX);
        ASSERT_EQ(view.scrollY, startY);
        // The thumb codes take their target from the bar, so it has to be set before ScrollView is
        // called.
        host.Clamping().SetTrackPos(bar, track);
        ScrollView(page, view, host, bar, code);
        const bool horizontal = bar == ScrollBarKind::Horizontal;
        ASSERT_EQ(horizontal ? view.scrollX : view.scrollY, expectedPos);
        // A second host keeps the counters checked below free of whatever the comparison render
        // reports.
        RecordingViewHost freshHost;
        const ViewState fresh = ShowPage(page, freshHost, 0.3, kViewW, kViewH, view.scrollX, view.scrollY);
        EXPECT_EQ(VisibleBytes(view), VisibleBytes(fresh));
        // The selection moves against the scroll direction: going from 300 to 320 shifts it by
        // -20. The other axis must stay at 0.
        EXPECT_EQ(host.movedX, horizontal ? startX - expectedPos : 0);
        EXPECT_EQ(host.movedY, horizontal ? 0 : startY - expectedPos);
        EXPECT_EQ(host.errorDialogs, 0);
    }
};

TEST_F(Scrolling, EveryDistanceAndDirectionEqualsAFullRender) {
    const std::int32_t maxX = 900 - kViewW, maxY = 600 - kViewH;
    const std::int32_t startX = 300, startY = 200;
    // The distances lie around the view's height and width. A move of 249 columns leaves one
    // column of the old view in sight, 250 leaves none and 251 skips one. Vertical targets are
    // clamped to 0 and 430, which still moves by more than the 170 rows shown.
    for (std::int32_t d : {1, 3, 20, 100, kViewH - 1, kViewH, kViewW - 1, kViewW, kViewW + 1, 300}) {
        for (int sign : {-1, 1}) {
            SCOPED_TRACE("distance " + std::to_string(sign * d));
            const std::int32_t x = std::clamp(startX + sign * d, 0, maxX);
            const std::int32_t y = std::clamp(startY + sign * d, 0, maxY);
            // Each bar gets a different thumb code, so both codes are covered.
            Check(ScrollBarKind::Horizontal, kScrollThumbTrack, startX, startY, x, x);
            Check(ScrollBarKind::Vertical, kScrollThumbPosition, startX, startY, y, y);
        }
    }
}

TEST_F(Scrolling, LineAndPageStepsAndTheEnds) {
    const std::int32_t maxX = 900 - kViewW, maxY = 600 - kViewH;
    for (ScrollBarKind bar : {ScrollBarKind::Horizontal, ScrollBarKind::Vertical}) {
        const std::int32_t max = bar == ScrollBarKind::Horizontal ? maxX : maxY;
        SCOPED_TRACE(bar == ScrollBarKind::Horizontal ? "horizontal" : "vertical");
        const bool h = bar == ScrollBarKind::Horizontal;
        // From pos along the bar, 50 along the other.
        const auto check = [&](std::int32_t code, std::int32_t pos, std::int32_t expected) {
            // These codes do not use the thumb, so the track position stays at 0.
            Check(bar, code, h ? pos : 50, h ? 50 : pos, 0, expected);
        };
        check(kScrollLineDown, 100, 101);
        check(kScrollLineUp, 100, 99);
        check(kScrollPageDown, 100, 120);  // 20 reduced pixels, not a screenful
        check(kScrollPageUp, 100, 80);
        check(kScrollPageUp, 7, 0);
        check(kScrollTop, 100, 0);
        check(kScrollBottom, 100, max);  // the bar stops one page before the end
        // Less than a full step is left: 645 + 20 = 665 is cut to 650 horizontally, and 425 + 20 =
        // 445 to 430 vertically.
        check(kScrollPageDown, max - 5, max);
        check(kScrollLineDown, max, max);
    }
}

TEST_F(Scrolling, NoMoveAndUnknownCodesLeaveTheBufferAlone) {
    RecordingViewHost host;
    ViewState view = ShowPage(page, host, 0.3, kViewW, kViewH, 0, 0);
    const auto before = view.display;
    // ShowPage may already have painted, so the count is taken after it.
    const int paints = host.paints;
    ScrollView(page, view, host, ScrollBarKind::Horizontal, kScrollLineUp);  // already at the top
    ScrollView(page, view, host, ScrollBarKind::Vertical, kScrollEnd);
    ScrollView(page, view, host, ScrollBarKind::Vertical, 9);
    EXPECT_EQ(view.display, before);
    EXPECT_EQ(host.paints, paints);
}

TEST(ViewResize, TheNewViewEqualsAFullRenderAndTheBarsClampIt) {
    const PageImage page = NoisePage(2000, 1500, 0.3, 11);
    struct Case {
        std::int32_t clientW, clientH, expectX, expectY;
    };
    // At 0.4 the reduced page is 800 x 600; the view starts at (500, 400) with 200 x 150.
    const Case cases[] = {{300, 200, 500, 400}, {450, 300, 350, 300}, {1000, 1000, 0, 0}, {101, 77, 500, 400}};
    // The last position is the reduced size less the view size. A client of 300 x 200 allows
    // exactly (500, 400), while 450 x 300 allows only (350, 300) and pulls the view back. The
    // width of 101 also brings padded buffer rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clientW) + "x" + std::to_string(c.clientH));
        RecordingViewHost host;
        ViewState view = ShowPage(page, host, 0.4, 200, 150, 500, 400);
        ResizeView(page, view, host, c.clientW, c.clientH);
        EXPECT_EQ(view.viewWidth, std::min(c.clientW, 800));
        EXPECT_EQ(view.viewHeight, std::min(c.clientH, 600));
        EXPECT_EQ(view.scrollX, c.expectX);
        EXPECT_EQ(view.scrollY, c.expectY);
        // The selection follows the clamping only: pulled back from 500 to 350, the view shifts it
        // by 150.
        EXPECT_EQ(host.movedX, 500 - c.expectX);
        EXPECT_EQ(host.movedY, 400 - c.expectY);
        RecordingViewHost freshHost;
        const ViewState fresh = ShowPage(page, freshHost, 0.4, c.clientW, c.clientH, view.scrollX, view.scrollY);
        EXPECT_EQ(VisibleBytes(view), VisibleBytes(fresh));
    }
}

TEST(ViewResize, AnEmptyClientFreesTheBuffer) {
    const PageImage page = NoisePage(200, 100, 0.3);
    RecordingViewHost host;
    ViewState view = ShowPage(page, host, 1.0, 50, 50);
    // One side of 0 is enough to make the view empty, even though the height is still 40.
    ResizeView(page, view, host, 0, 40);
    EXPECT_TRUE(view.display.empty());
    const int paints = host.paints;
    ResizeView(page, view, host, 0, 40);  // the same size again: nothing
    EXPECT_EQ(host.paints, paints);
}

TEST(ScrollBarClamping, PositionsStopOnePageBeforeTheEnd) {
    struct Case {
        std::int32_t maxPos, page, pos, expected;
    };
    // The last position is maxPos - page + 1, so 899 and 250 give 650. A page longer than the
    // range leaves only 0, and a page of 0 lets the position go up to maxPos itself.
    const Case cases[] = {{899, 250, 700, 650}, {899, 250, -5, 0}, {899, 250, 650, 650},
                          {299, 300, 10, 0},    {299, 900, 10, 0}, {99, 0, 99, 99}};
    for (const Case& c : cases) {
        ClampingScrollBars bars;
        EXPECT_EQ(bars.SetRangePagePos(ScrollBarKind::Vertical, 0, c.maxPos, c.page, c.pos), c.expected)
            << c.maxPos << " " << c.page << " " << c.pos;
        // The stored page is cut to the length of the range, so 900 on a range of 0 to 299 becomes
        // at most 300.
        EXPECT_LE(bars.Get(ScrollBarKind::Vertical).page, c.maxPos + 1);
    }
}

}  // namespace
