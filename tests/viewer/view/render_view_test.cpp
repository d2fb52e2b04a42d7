#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/base/parallel.h"
#include "reference_render.h"
#include "view_fixtures.h"

namespace {

struct PageCase {
    std::string name;
    PageImage (*make)();
};

PageImage Drawing1237() { return DrawingPage(1237, 911); }
PageImage Drawing640() { return DrawingPage(640, 480, 3); }  // width and height multiples of 32
PageImage Noise1000() { return NoisePage(1000, 700, 0.3); }
PageImage Noise2050() { return NoisePage(2050, 333, 0.5, 9); }
// A width of 17 is one pixel more than a 16-bit page word. At low zooms the reduced width would
// round down to 0 (17 * 0.05 = 0.85), so this page also covers the minimum of one column.
PageImage Narrow() { return NoisePage(17, 1500, 0.4, 5); }

const PageCase kPages[] = {
    {"drawing 1237x911", Drawing1237}, {"drawing 640x480", Drawing640}, {"noise 1000x700", Noise1000},
    {"noise 2050x333", Noise2050},     {"noise 17x1500", Narrow},
};

const double kZooms[] = {1.0, 0.999, 0.75, 0.5, 0.37, 0.25, 0.1234, 0.1, 0.05, 0.0213, 0.02};

TEST(RenderView, WholeViewMatchesReferenceAtEveryZoom) {
    for (const PageCase& pc : kPages) {
        const PageImage page = pc.make();
        for (double zoom : kZooms) {
            SCOPED_TRACE(pc.name + " zoom " + std::to_string(zoom));
            RecordingViewHost host;
            ViewState view = ShowPage(page, host, zoom, 1 << 20, 1 << 20);
            ASSERT_EQ(host.errorDialogs, 0);
            ASSERT_EQ(view.viewWidth, view.scaledWidth);
            // The buffer is passed by value and the rectangle covers the whole view, so each
            // visible byte of the result comes from the reference, not from the renderer under
            // test.
            const auto expected = ReferenceRender(page, view, 0, 0, view.viewWidth, view.viewHeight, view.display);
            EXPECT_EQ(VisibleBytes(view), [&] {
                ViewState copy = view;
                copy.display = expected;
                return VisibleBytes(copy);
            }());
        }
    }
}

TEST(RenderView, RectanglesInsideAScrolledViewMatchReference) {
    std::mt19937 rng(42);
    for (const PageCase& pc : kPages) {
        const PageImage page = pc.make();
        for (double zoom : kZooms) {
            SCOPED_TRACE(pc.name + " zoom " + std::to_string(zoom));
            RecordingViewHost host;
            ViewState full = ShowPage(page, host, zoom, 1 << 20, 1 << 20);
            const auto pick = [&](std::int32_t n) { return std::uniform_int_distribution<std::int32_t>(0, n)(rng); };
            // The view is at least 1 x 1, and the scroll position is picked between 0 and the
            // reduced size minus the view size, so the bars have nothing to clamp.
            const std::int32_t vw = 1 + pick(full.scaledWidth - 1);
            const std::int32_t vh = 1 + pick(full.scaledHeight - 1);
            ViewState view =
                ShowPage(page, host, zoom, vw, vh, pick(full.scaledWidth - vw), pick(full.scaledHeight - vh));
            for (int k = 0; k < 6; ++k) {
                // Both sizes can be 0, and x or y may then lie just past the view's edge. Such an
                // empty rectangle must be accepted and leave the buffer unchanged.
                const std::int32_t w = pick(view.viewWidth);
                const std::int32_t h = pick(view.viewHeight);
                const std::int32_t x = view.scrollX + pick(view.viewWidth - w);
                const std::int32_t y = view.scrollY + pick(view.viewHeight - h);
                // Start from a scrambled buffer: only the rectangle may change.
                for (auto& b : view.display) b = static_cast<std::uint8_t>(rng());
                // Taken before RenderView runs, because the reference needs the same scrambled
                // bytes. The whole buffer is compared, padding included, so a write outside the
                // rectangle is noticed.
                const auto expected = ReferenceRender(page, view, x, y, w, h, view.display);
                ASSERT_TRUE(RenderView(page, view, host, x, y, w, h));
                ASSERT_EQ(view.display, expected) << "rect " << x << "," << y << " " << w << "x" << h;
            }
        }
    }
}

// A page large enough that its bands of reduced rows are shared out between
// threads: the same bytes as the reference on any number of them.
TEST(RenderView, APageSharedBetweenThreadsMatchesReference) {
    const PageImage page = DrawingPage(8256, 8200, 13);
    for (const int workers : {1, 3, 8}) {
        SetParallelWorkersForTest(workers);
        for (const double zoom : {0.0848, 0.25, 0.5}) {
            SCOPED_TRACE(std::to_string(workers) + " threads, zoom " + std::to_string(zoom));
            RecordingViewHost host;
            ViewState view = ShowPage(page, host, zoom, 1 << 20, 1 << 20);
            ASSERT_EQ(host.errorDialogs, 0);
            const auto expected = ReferenceRender(page, view, 0, 0, view.viewWidth, view.viewHeight, view.display);
            // Overwrites what ShowPage rendered, so the second render has to produce every byte
            // itself. The fill would reach row padding too, but the reduced widths 700, 2064 and
            // 4128 are multiples of 4 and have none, so whole buffers can be compared.
            for (auto& b : view.display) b = 0x5A;
            ASSERT_TRUE(RenderView(page, view, host, 0, 0, view.viewWidth, view.viewHeight));
            EXPECT_TRUE(view.display == expected) << "the reduced pages differ";
        }
    }
    // The worker count is kept outside the test, so it is set back to 0 for the tests that follow.
    SetParallelWorkersForTest(0);
}

TEST(RenderView, HalfZoomShowsTheBlackCountOfEachTwoByTwoBox) {
    // Box k (columns 2k, 2k + 1) holds k black pixels.
    const PageImage page = MakePage(10, 2, [](std::int32_t r, std::uint8_t* row) {
        const char* pattern[2] = {"0010111111", "0000001011"};
        // MakePage hands over rows filled with ones, so the used bytes are cleared before the
        // pattern is set.
        row[0] = row[1] = 0;
        for (int c = 0; c < 10; ++c)
            if (pattern[r][c] == '1') row[c / 8] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
    });
    RecordingViewHost host;
    const ViewState view = ShowPage(page, host, 0.5, 800, 600);
    ASSERT_EQ(view.viewWidth, 5);
    ASSERT_EQ(view.viewHeight, 1);
    // Each value is 255 * k / 4 rounded down: k = 1 gives 63.75, stored as 63, and k = 3 gives
    // 191.25, stored as 191.
    EXPECT_EQ(VisibleBytes(view), (std::vector<std::uint8_t>{0, 63, 127, 191, 255}));
}

// Square boxes holding every count of black pixels from none to all: every
// remainder of 255 x black / area, where a division by a multiply would be
// one off if it rounded the wrong way.
TEST(RenderView, EveryBlackCountOfABoxMatchesReference) {
    for (const std::int32_t box : {3, 7, 12, 21, 31, 45, 57}) {
        SCOPED_TRACE("box " + std::to_string(box));
        const std::int32_t boxes = box * box + 1;
        const PageImage page = MakePage(box * boxes, box, [&](std::int32_t r, std::uint8_t* row) {
            std::memset(row, 0, static_cast<std::size_t>(PageStride(box * boxes)));
            for (std::int32_t k = 0; k < boxes; ++k)
                for (std::int32_t c = 0; c < box && r * box + c < k; ++c) {
                    const std::int32_t x = k * box + c;
                    row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
        });
        RecordingViewHost host;
        ViewState view = ShowPage(page, host, 1.0 / box, 1 << 22, 1 << 20);
        ASSERT_EQ(host.errorDialogs, 0);
        const auto expected = ReferenceRender(page, view, 0, 0, view.viewWidth, view.viewHeight, view.display);
        ViewState copy = view;
        copy.display = expected;
        EXPECT_EQ(VisibleBytes(view), VisibleBytes(copy));
        // Where the boxes came out as drawn, each byte is known.
        const std::vector<std::uint8_t> shown = VisibleBytes(view);
        if (view.viewHeight == 1 && view.viewWidth == boxes) {
            for (std::int32_t k = 0; k < boxes; ++k)
                ASSERT_EQ(shown[static_cast<std::size_t>(k)], 255 * k / (box * box)) << "box " << k;
        }
    }
}

TEST(RenderView, FailsWithoutTablesOrOutsideTheView) {
    const PageImage page = NoisePage(300, 200, 0.5);
    RecordingViewHost host;
    // The reduced page is 150 x 100 and the view shows columns 20 to 119 and rows 10 to 89, which
    // the rectangles below step over by one or just touch.
    ViewState view = ShowPage(page, host, 0.5, 100, 80, 20, 10);
    ASSERT_EQ(host.errorDialogs, 0);
    // Outside the view: refused, nothing raised.
    EXPECT_FALSE(RenderView(page, view, host, 19, 10, 5, 5));
    EXPECT_FALSE(RenderView(page, view, host, 20, 10, 101, 5));
    EXPECT_FALSE(RenderView(page, view, host, 20, 10, 5, -1));
    EXPECT_TRUE(RenderView(page, view, host, 119, 89, 1, 1));
    EXPECT_EQ(host.errorDialogs, 0);
    // Missing pieces raise the error box.
    ViewState noTables = view;
    FreeZoomTables(noTables);
    EXPECT_FALSE(RenderView(page, noTables, host, 20, 10, 5, 5));
    ViewState noDisplay = view;
    FreeDisplay(noDisplay);
    EXPECT_FALSE(RenderView(page, noDisplay, host, 20, 10, 5, 5));
    EXPECT_EQ(host.errorDialogs, 2);
}

TEST(ZoomTables, ColumnsAndRowsPartitionThePage) {
    const PageImage page = NoisePage(1001, 777, 0.1);
    RecordingViewHost host;
    for (double zoom : kZooms) {
        ViewState view;
        SetScaledSize(page, view, zoom);
        ASSERT_TRUE(BuildZoomTables(page, view, host));
        std::int64_t columns = 0;
        for (std::size_t j = 0; j < view.colCount.size(); ++j) {
            // The reference divides by rows times columns of a box, so an empty column or row
            // would mean a division by zero.
            ASSERT_GE(view.colCount[j], 1);
            columns += view.colCount[j];
        }
        EXPECT_EQ(columns, page.width);
        EXPECT_EQ(view.rowStart.front(), 0);
        EXPECT_EQ(view.rowStart.back(), page.height);
        for (std::size_t i = 1; i < view.rowStart.size(); ++i) EXPECT_GT(view.rowStart[i], view.rowStart[i - 1]);
    }
}

}  // namespace
