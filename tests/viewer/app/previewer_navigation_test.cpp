// The wheel and the navigation keys: how far each moves the view, and the
// zoom steps that keep the point under the pointer.
#include <cmath>
#include <functional>

#include "previewer_fixture.h"

namespace {

constexpr int kLine = 16;
constexpr int kNotch = 48;

class PreviewerNavigation : public PreviewerTest {
protected:
    // A page larger than its window, shown at actual size.
    void StartLarge() {
        ASSERT_TRUE(Start(Quoted(Page(3000, 5000))));
        Command(kCmdActualSize);
        ASSERT_EQ(State().view.zoom, 1.0);
        ASSERT_LT(State().view.viewHeight, 5000);
    }
    static void Key(int vk, bool control = false, bool shift = false) {
        DeliverModifiers(shift, control, false);
        DeliverKey(Window(), vk, 0);
        Pump();
        DeliverModifiers(false, false, false);
    }
    static void Wheel(int delta, bool horizontal = false, bool control = false, bool shift = false, int x = 40,
                      int y = 60) {
        DeliverModifiers(shift, control, false);
        DeliverWheel(Window(), x, y, delta, horizontal);
        Pump();
        DeliverModifiers(false, false, false);
    }
    // The page pixel under a client point.
    static double PageX(int x) {
        const ViewState& v = State().view;
        return (v.scrollX + x) * static_cast<double>(State().page.width) / v.scaledWidth;
    }
    static double PageY(int y) {
        const ViewState& v = State().view;
        return (v.scrollY + y) * static_cast<double>(State().page.height) / v.scaledHeight;
    }
};

struct Steps {
    const char* name;
    std::function<void()> act;
    std::function<int()> x, y;  // where the view's corner should be
};

TEST_F(PreviewerNavigation, KeysAndTheWheelMoveTheViewByTheirSteps) {
    StartLarge();
    const auto view = [] { return State().view.viewHeight - kLine; };
    const auto bottom = [] { return State().view.scaledHeight - State().view.viewHeight; };
    const auto zero = [] { return 0; };
    const auto at = [](int n) { return [n] { return n; }; };
    const std::vector<Steps> cases = {
        {"Down", [] { Key(VK_DOWN); }, zero, at(kLine)},
        {"Up back", [] { Key(VK_UP); }, zero, zero},
        {"Up at the top", [] { Key(VK_UP); }, zero, zero},
        {"Right", [] { Key(VK_RIGHT); }, at(kLine), zero},
        {"Left", [] { Key(VK_LEFT); }, zero, zero},
        {"Page Down", [] { Key(VK_NEXT); }, zero, view},
        {"Page Up", [] { Key(VK_PRIOR); }, zero, zero},
        {"Space", [] { Key(VK_SPACE); }, zero, view},
        {"Shift+Space", [] { Key(VK_SPACE, false, true); }, zero, zero},
        {"End", [] { Key(VK_END); }, zero, bottom},
        {"Right, then Home",
         [] {
             Key(VK_RIGHT);
             Key(VK_HOME);
         },
         zero, zero},
        {"wheel towards the user", [] { Wheel(-120); }, zero, at(kNotch)},
        {"wheel two notches away", [] { Wheel(240); }, zero, zero},
        {"Shift+wheel", [] { Wheel(-120, false, false, true); }, at(kNotch), zero},
        {"wheel across, left", [] { Wheel(-120, true); }, zero, zero},
        {"wheel across, right", [] { Wheel(120, true); }, at(kNotch), zero},
    };
    for (const Steps& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(State().view.scrollX, c.x());
        EXPECT_EQ(State().view.scrollY, c.y());
        EXPECT_EQ(State().view.zoom, 1.0);
    }
}

TEST_F(PreviewerNavigation, CtrlWheelZoomsThroughTheTableKeepingThePointUnderThePointer) {
    ASSERT_TRUE(Start(Quoted(Page(3000, 5000))));
    const double fit = State().view.zoom;
    ASSERT_LT(fit, 0.25);
    const int x = 150, y = 200;
    struct Step {
        int turn;
        double zoom;
    };
    for (const Step s : {Step{120, fit * 2}, Step{120, fit * 4}, Step{-120, fit * 2}}) {
        SCOPED_TRACE(s.zoom);
        const double px = PageX(x), py = PageY(y);
        Wheel(s.turn, false, true, false, x, y);
        EXPECT_DOUBLE_EQ(State().view.zoom, s.zoom);
        // Within a reduced pixel of where it was.
        const double pixel = 1.0 / State().view.zoom;
        EXPECT_NEAR(PageX(x), px, 2 * pixel);
        EXPECT_NEAR(PageY(y), py, 2 * pixel);
    }
    // Out at the table's end the page stays as it is.
    Command(kCmdActualSize);
    const int scrollY = State().view.scrollY;
    Wheel(120, false, true, false, x, y);
    EXPECT_EQ(State().view.zoom, 1.0);
    EXPECT_EQ(State().view.scrollY, scrollY);
}

TEST_F(PreviewerNavigation, CtrlEqualsAndCtrlMinusZoomAboutTheViewsMiddle) {
    ASSERT_TRUE(Start(Quoted(Page(3000, 5000))));
    const double fit = State().view.zoom;
    Key(VK_OEM_PLUS, true);
    EXPECT_DOUBLE_EQ(State().view.zoom, fit * 2);
    const int mx = State().view.viewWidth / 2, my = State().view.viewHeight / 2;
    const double px = PageX(mx), py = PageY(my);
    Key(VK_OEM_PLUS, true);
    EXPECT_DOUBLE_EQ(State().view.zoom, fit * 4);
    EXPECT_NEAR(PageX(State().view.viewWidth / 2), px, 2 / State().view.zoom + 1 / fit);
    EXPECT_NEAR(PageY(State().view.viewHeight / 2), py, 2 / State().view.zoom + 1 / fit);
    Key(VK_OEM_MINUS, true);
    EXPECT_DOUBLE_EQ(State().view.zoom, fit * 2);
    // Without Ctrl the keys do nothing of the sort.
    Key(VK_OEM_PLUS);
    EXPECT_DOUBLE_EQ(State().view.zoom, fit * 2);
}

TEST_F(PreviewerNavigation, OnAScaledScreenTheStepsTakeAsManyMoreDevicePixels) {
    struct Screen {
        int dpi;
        int line;
    };
    for (const Screen s : {Screen{144, 24}, Screen{192, 32}}) {
        SCOPED_TRACE(s.dpi);
        HeadlessMetrics m;
        m.dpi = s.dpi;
        SetHeadlessMetrics(m);
        StartLarge();
        Key(VK_DOWN);
        EXPECT_EQ(State().view.scrollY, s.line);
        Wheel(-120);
        EXPECT_EQ(State().view.scrollY, s.line + 3 * s.line);
        Wheel(-120, true);
        EXPECT_EQ(State().view.scrollX, 0);
        Wheel(120, true);
        EXPECT_EQ(State().view.scrollX, 3 * s.line);
        Key(VK_NEXT);
        EXPECT_EQ(State().view.scrollY, 4 * s.line + State().view.viewHeight - s.line);
        // The scroll bar keeps its own steps.
        SendMessage(Window(), WM_VSCROLL, SB_LINEDOWN, 0);
        EXPECT_EQ(State().view.scrollY, 3 * s.line + State().view.viewHeight + 1);
        EndPelorin();
    }
}

TEST_F(PreviewerNavigation, WithoutAPageTheWheelAndKeysDoNothing) {
    ASSERT_TRUE(Start(""));
    Wheel(-120);
    Wheel(120, false, true);
    Key(VK_NEXT);
    Key(VK_END);
    EXPECT_FALSE(State().page.loaded);
}

}  // namespace
