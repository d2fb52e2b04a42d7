#include <cmath>

#include "previewer_fixture.h"

namespace {

using PreviewerWindow = PreviewerTest;

TEST_F(PreviewerWindow, DirectoryAloneOpensNoFileAndShowsAGrayClientArea) {
    ASSERT_TRUE(Start(""));
    EXPECT_EQ(Title(), "Preview");
    EXPECT_FALSE(State().page.loaded);
    const Framebuffer& fb = *GetWindowFramebuffer(Window());
    ASSERT_GT(fb.width, 0);
    for (std::uint32_t p : fb.pixels) ASSERT_EQ(p, kLightGray);
    // Only Open, Exit, a drop and closing work without a page.
    EXPECT_NE(GetMenu(Window()), nullptr);
    EXPECT_TRUE(Grayed(kCmdSave));
    EXPECT_TRUE(Grayed(kCmdSaveAs));
    EXPECT_TRUE(Grayed(kCmdUndo));
}

// Both the module directory and the file path are quoted on the command line; the title and the
// stored path show that neither was cut at a space.
TEST_F(PreviewerWindow, QuotedDirectoryAndPathWithSpacesArriveWhole) {
    const std::string path = Page(300, 200, "a page with spaces.tif");
    ASSERT_TRUE(Start(Quoted(path)));
    EXPECT_EQ(Title(), "Preview [" + path + "]");
    EXPECT_TRUE(State().page.loaded);
    EXPECT_EQ(std::string(State().filePath), path);
}

TEST_F(PreviewerWindow, FileThatDoesNotLoadEndsWithoutAWindow) {
    const std::string junk = Dir().File("junk.tif");
    WriteText(junk, "not an image at all");
    EXPECT_FALSE(Start(Quoted(junk)));
    EXPECT_EQ(PreviewMainWindow(), nullptr);
    // The headless backend records the box instead of waiting for an answer, so the failed start
    // returns and the box can be read here.
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].request.text.empty());
    EXPECT_EQ(ReadText(junk), "not an image at all");
}

// A page width, the width of one menu item, and the number of lines the menu bar then takes.
struct SizeCase {
    int pageWidth;
    int menuItemWidth;  // three items on the bar
    int lines;
};

TEST_F(PreviewerWindow, WindowFitsThePageWithTheMenuBarWrapped) {
    // The bar is 3 * 100 = 300 wide. A page of 300 just holds it in one line, while 299 and 200
    // push the last item to a second line.
    for (const SizeCase c : {SizeCase{200, 100, 2}, SizeCase{300, 100, 1}, SizeCase{299, 100, 2}}) {
        SCOPED_TRACE(c.pageWidth);
        HeadlessMetrics m;
        // "File", "Edit" and "View": padding plus four characters each.
        m.menuItemPadding = c.menuItemWidth - 4 * m.menuCharWidth;
        // Set before Start, because the window is sized during start-up.
        SetHeadlessMetrics(m);
        ASSERT_TRUE(Start(Quoted(Page(static_cast<std::uint32_t>(c.pageWidth), 150))));
        EXPECT_EQ(State().menuBarWidth, 3 * c.menuItemWidth);
        RECT r{};
        GetWindowRect(Window(), &r);
        EXPECT_EQ(r.left, 0);
        // Room for both scroll bars is part of the window size even though the whole page fits the
        // view.
        EXPECT_EQ(r.right - r.left, c.pageWidth + m.cxVScroll + 2 * m.cxFrame);
        EXPECT_EQ(r.bottom - r.top, 150 + c.lines * m.cyMenu + m.cyCaption + 2 * m.cyFrame + m.cyHScroll);
        EXPECT_EQ(State().view.viewWidth, c.pageWidth);
        EXPECT_EQ(State().view.viewHeight, 150);
        EndPelorin();
    }
}

// A screen of more device pixels to the inch starts the page as large to
// the eye: its longer side 700 screen pixels, that many times more device
// pixels, which the view and the window count.
TEST_F(PreviewerWindow, AScaledScreenStartsThePageWithAsManyMoreDevicePixels) {
    struct Case {
        int dpi;
        std::uint32_t width, height;
        double zoom;
        int scaledHeight;
    };
    const Case cases[] = {{96, 3000, 4000, 700.0 / 4000, 700},
                          {144, 3000, 4000, 1050.0 / 4000, 1050},
                          {192, 3000, 4000, 1400.0 / 4000, 1400},
                          {96, 1000, 1200, 700.0 / 1200, 700},
                          {192, 1000, 1200, 1.0, 1200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.width << " x " << c.height);
        HeadlessMetrics m;
        m.dpi = c.dpi;
        SetHeadlessMetrics(m);
        ASSERT_TRUE(Start(Quoted(Page(c.width, c.height))));
        EXPECT_DOUBLE_EQ(State().view.zoom, c.zoom);
        EXPECT_EQ(State().view.scaledHeight, c.scaledHeight);
        EXPECT_EQ(State().view.viewHeight, c.scaledHeight);
        RECT r{};
        GetWindowRect(Window(), &r);
        EXPECT_EQ(r.right - r.left, State().view.scaledWidth + m.cxVScroll + 2 * m.cxFrame);
        EndPelorin();
    }
}

TEST_F(PreviewerWindow, PaintShowsTheDisplayThroughItsGrayTable) {
    ASSERT_TRUE(Start(Quoted(Page(300, 200))));
    const ViewState& v = State().view;
    const Framebuffer& fb = *GetWindowFramebuffer(Window());
    ASSERT_EQ(v.viewWidth, 300);
    // Steps of 7 and 5 sample the view instead of checking every pixel.
    for (int y = 0; y < v.viewHeight; y += 7)
        for (int x = 0; x < v.viewWidth; x += 5) {
            // The display's rows run bottom-up: with a view 200 high, screen row 0 is display row
            // 199.
            const std::uint8_t value = v.display[static_cast<std::size_t>(v.viewHeight - 1 - y) * v.displayStride + x];
            // The gray is the inverse of the stored value, repeated in all three channels: 0 gives
            // 0xFFFFFF, 255 gives 0 and 55 gives 0xC8C8C8.
            ASSERT_EQ(fb.At(x, y), (255u - value) * 0x010101u) << x << "," << y;
        }
    // Right of the view the client area keeps the background gray; the top row stands for the
    // rest.
    for (int x = v.viewWidth; x < fb.width; ++x) ASSERT_EQ(fb.At(x, 0), kLightGray);
}

TEST_F(PreviewerWindow, AGrownOrShrunkWindowIsDrawnAgainWhole) {
    ASSERT_TRUE(Start(Quoted(Page(300, 200))));
    const Framebuffer before = *GetWindowFramebuffer(Window());
    RECT r{};
    GetWindowRect(Window(), &r);
    for (const int grow : {400, -100}) {
        SCOPED_TRACE(grow);
        MoveWindow(Window(), r.left, r.top, r.right - r.left + grow, r.bottom - r.top + grow, TRUE);
        Pump();
        const Framebuffer& fb = *GetWindowFramebuffer(Window());
        const int w = std::min(fb.width, before.width), h = std::min(fb.height, before.height);
        for (int y = 0; y < h; y += 3) {
            for (int x = 0; x < w; x += 3) {
                ASSERT_EQ(fb.At(x, y), before.At(x, y)) << x << "," << y;
            }
        }
        if (grow > 0) {
            EXPECT_EQ(fb.At(fb.width - 1, fb.height - 1), kLightGray);
        }
    }
}

struct DragCase {
    int x1, y1, x2, y2;
    bool selects;
};

TEST_F(PreviewerWindow, DragWithoutExtentInXOrYLeavesNoSelection) {
    ASSERT_TRUE(Start(Quoted(Page(400, 300))));
    // The first three have no width, no height or neither. The last two drag the same rectangle
    // from opposite corners and must give the same ordered edges. A selecting case comes last,
    // because the pixel check below needs its frame on the screen.
    const DragCase cases[] = {{10, 10, 10, 50, false}, {10, 10, 60, 10, false}, {10, 10, 10, 10, false},
                              {60, 50, 10, 10, true},  {10, 10, 60, 50, true}};
    for (const DragCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
        Drag(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(State().selection.hasSelection, c.selects);
        if (c.selects) {
            const PageRect& r = State().selection.page;
            EXPECT_EQ(r.left, 10);
            EXPECT_EQ(r.top, 10);
            EXPECT_EQ(r.right, 60);
            EXPECT_EQ(r.bottom, 50);
        }
    }
    // The frame is on the screen: its top edge in the brush's checker.
    const Framebuffer& fb = *GetWindowFramebuffer(Window());
    int black = 0;
    int white = 0;
    for (int x = 10; x < 60; ++x) {
        if (fb.At(x, 10) == 0) ++black;
        if (fb.At(x, 10) == 0xFFFFFF) ++white;
    }
    // The edge has 50 pixels and a checker colours about 25 each way, so 20 leaves some slack.
    EXPECT_GT(black, 20);
    EXPECT_GT(white, 20);
}

TEST_F(PreviewerWindow, SelectionOnAReducedPageIsInPageCoordinates) {
    // 1400 x 1000 starts at zoom 0.5: the reduced page is 700 x 500.
    ASSERT_TRUE(Start(Quoted(Page(1400, 1000))));
    ASSERT_DOUBLE_EQ(State().view.zoom, 0.5);
    // Client points are doubled at zoom 0.5: x 31 and 100 become 62 and 200, y 40 and 200 become
    // 80 and 400. The drag runs leftwards, so the left edge comes from its end point.
    Drag(100, 40, 31, 200);
    const PageRect& r = State().selection.page;
    EXPECT_EQ(r.left, 62);
    EXPECT_EQ(r.top, 80);
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 400);
}

TEST_F(PreviewerWindow, RightButtonDuringADragCancelsItAndRemovesTheFrame) {
    ASSERT_TRUE(Start(Quoted(Page(400, 300))));
    // A copy, because the window's framebuffer changes with the drag.
    const Framebuffer before = *GetWindowFramebuffer(Window());
    DeliverMouse(Window(), WM_LBUTTONDOWN, 20, 20);
    DeliverMouse(Window(), WM_MOUSEMOVE, 120, 90);
    Pump();
    EXPECT_EQ(GetCapture(), Window());
    EXPECT_NE(GetWindowFramebuffer(Window())->pixels, before.pixels);
    DeliverMouse(Window(), WM_RBUTTONDOWN, 120, 90);
    DeliverMouse(Window(), WM_RBUTTONUP, 120, 90);
    // The left button is still down when the drag is cancelled; its later release must not make a
    // selection.
    DeliverMouse(Window(), WM_LBUTTONUP, 130, 95);
    Pump();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(State().selection.hasSelection);
    EXPECT_FALSE(State().selection.dragging);
    EXPECT_EQ(GetWindowFramebuffer(Window())->pixels, before.pixels);
}

TEST_F(PreviewerWindow, DeskewLineTurnsThePageAndDrawsWhileDragged) {
    ASSERT_TRUE(Start(Quoted(Page(400, 300))));
    // The mode goes from Armed to Drawing at the button press and to Off at the release; the page
    // is turned at the release, not during the drag.
    Command(kCmdDeskewLine);
    EXPECT_EQ(State().selection.lineMode, LineMode::Armed);
    DeliverMouse(Window(), WM_LBUTTONDOWN, 10, 110);
    DeliverMouse(Window(), WM_MOUSEMOVE, 110, 100);
    Pump();
    EXPECT_EQ(State().selection.lineMode, LineMode::Drawing);
    EXPECT_EQ(GetWindowFramebuffer(Window())->At(10, 110), 0u);  // the dotted pen's first pixels
    EXPECT_FALSE(State().modified);
    DeliverMouse(Window(), WM_LBUTTONUP, 110, 100);
    Pump();
    EXPECT_EQ(State().selection.lineMode, LineMode::Off);
    EXPECT_TRUE(State().modified);
    EXPECT_FALSE(Grayed(kCmdUndo));
    // The undo copy has the width the page had before the turn.
    EXPECT_EQ(State().undo.width, 400);
}

// A text typed into a dialog's edit field, and whether OK then closes the dialog.
struct EntryCase {
    const char* text;
    bool accepted;
};

TEST_F(PreviewerWindow, AngleDialogTakesOnlyNonZeroAnglesWithin45Degrees) {
    ASSERT_TRUE(Start(Quoted(Page(400, 300))));
    // The limits themselves are accepted and -45.01 is not. The accepted 2.5 has to stay last, as
    // the check after the loop expects it back.
    const EntryCase cases[] = {{"0", false},  {"45.5", false}, {"-45.01", false}, {"junk", false},
                               {"-45", true}, {"45", true},    {"2.5", true}};
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A refused entry must leave the last angle as it was.
        const double before = State().lastAngle;
        ScriptDialogs({TypeAndPress(kAngleEdit, c.text, {IDOK})});
        Command(kCmdRotateAngle);
        const auto shown = TakeShownDialogs();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].templateId, kAngleDialogId);
        // One press gives one element: true if the dialog was still open after OK, which means the
        // entry was refused.
        EXPECT_EQ(shown[0].openAfterPress, std::vector<bool>{!c.accepted});
        EXPECT_EQ(State().lastAngle, c.accepted ? std::atof(c.text) : before);
    }
    // The last angle comes back formatted, selected, with the focus.
    ScriptDialogs({PressButton(IDCANCEL)});
    Command(kCmdRotateAngle);
    const auto shown = TakeShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].initialFocus, kAngleEdit);
    for (const auto& [id, text] : shown[0].initialTexts) {
        if (id == kAngleEdit) {
            EXPECT_EQ(text, "2.50");
        }
    }
    // "2.50" has four characters, so a selection from 0 to 4 covers all of it and typing replaces
    // it.
    EXPECT_EQ(shown[0].initialSelections[0].second, (std::pair<int, int>{0, 4}));
}

TEST_F(PreviewerWindow, DespeckleDialogTakesSizesFrom1To100) {
    ASSERT_TRUE(Start(Quoted(Page(400, 300))));
    // 0 and 101 lie just outside the range, 1 and 100 are its ends, and "7x" shows that a number
    // followed by other characters is refused.
    const EntryCase cases[] = {{"0", false}, {"101", false}, {"-3", false}, {"7x", false},
                               {"1", true},  {"100", true}};
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptDialogs({TypeAndPress(kSpeckEdit, c.text, {IDOK})});
        Command(kCmdDespeckle);
        const auto shown = TakeShownDialogs();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].openAfterPress, std::vector<bool>{!c.accepted});
        if (c.accepted) {
            EXPECT_EQ(State().lastSpeckSize, static_cast<UINT>(std::atoi(c.text)));
        }
    }
    EXPECT_TRUE(State().modified);
}

}  // namespace
