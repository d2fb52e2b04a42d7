/*
 * Checks menus, menu bar layout, accelerators and menu commands on windows from MakeWindow, which
 * bring their class menu with items 101 and 102 grayed at first. Graying decides which commands
 * reach g_seen, whether they come from the menu or from a key. The layout tests work out the
 * expected sizes from GetHeadlessMetrics and kItemWidth.
 */
#include "ui_test_support.h"

namespace {

using MenuTest = UiTest;

TEST_F(MenuTest, ClassMenuComesWithTheWindowAndItsGrayingIsKept) {
    HWND hwnd = MakeWindow(400, 300);
    HMENU menu = GetMenu(hwnd);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(GetMenuState(menu, 101, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    // EnableMenuItem returns the state from before the call, so enabling a grayed item gives
    // MF_GRAYED; an unknown id gives -1.
    EXPECT_EQ(EnableMenuItem(menu, 101, MF_BYCOMMAND | MF_ENABLED), static_cast<int>(MF_GRAYED));
    EXPECT_EQ(GetMenuState(menu, 101, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(EnableMenuItem(menu, 102, MF_BYCOMMAND | MF_ENABLED), static_cast<int>(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(menu, 999, MF_BYCOMMAND | MF_GRAYED), -1);
    EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION) & MF_POPUP, MF_POPUP);
    // A second window of the class has its own menu, with the module's state.
    HWND other = MakeWindow(400, 300);
    EXPECT_NE(GetMenu(other), menu);
    EXPECT_EQ(GetMenuState(GetMenu(other), 101, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
}

struct WrapCase {
    int windowWidth;
    int lines;
};

TEST_F(MenuTest, MenuBarWrapsWhenTheWindowIsNarrowerThanItsItems) {
    const HeadlessMetrics m = GetHeadlessMetrics();
    const int bar = 3 * kItemWidth;
    // The bar fits on one line when the width between the side frames is exactly three items; one
    // pixel less needs a second line. In the last case the frames leave less than one item's
    // width, and each item still takes a line of its own.
    for (const WrapCase c : {WrapCase{bar + 2 * m.cxFrame, 1}, WrapCase{bar + 2 * m.cxFrame - 1, 2},
                             WrapCase{2 * kItemWidth + 2 * m.cxFrame, 2}, WrapCase{kItemWidth, 3}}) {
        SCOPED_TRACE(c.windowWidth);
        HWND hwnd = MakeWindow(c.windowWidth, 400);
        EXPECT_EQ(HeadlessMenuLines(hwnd), c.lines);
        RECT client{};
        GetClientRect(hwnd, &client);
        EXPECT_EQ(client.bottom, 400 - m.cyCaption - 2 * m.cyFrame - m.cyHScroll - c.lines * m.cyMenu);
        // A narrow window can have less width than its frames and scroll bar take, so the client
        // width stops at 0.
        EXPECT_EQ(client.right, std::max(0, c.windowWidth - 2 * m.cxFrame - m.cxVScroll));
    }
}

TEST_F(MenuTest, ItemRectanglesAreOnScreenAndSumToTheBarWidth) {
    HWND hwnd = MakeWindow(500, 300);
    MoveWindow(hwnd, 10, 20, 500, 300, TRUE);
    const HeadlessMetrics m = GetHeadlessMetrics();
    LONG sum = 0;
    for (UINT i = 0; i < 3; ++i) {
        RECT r{};
        ASSERT_TRUE(GetMenuItemRect(hwnd, GetMenu(hwnd), i, &r));
        // The rectangles are in screen coordinates: the window's top is at 20, and the bar starts
        // below the top frame and the caption.
        EXPECT_EQ(r.top, 20 + m.cyFrame + m.cyCaption);
        EXPECT_EQ(r.bottom - r.top, m.cyMenu);
        sum += r.right - r.left;
    }
    EXPECT_EQ(sum, 3 * kItemWidth);
    RECT r{};
    EXPECT_FALSE(GetMenuItemRect(hwnd, GetMenu(hwnd), 3, &r));
}

struct KeyCase {
    const char* name;
    bool shift;
    bool control;
    int vk;
    unsigned ch;
    int command;  // 0: none
};

TEST_F(MenuTest, AcceleratorsMatchKeysWithExactlyTheirModifiers) {
    HACCEL accel = LoadAccelerators(Module(), MAKEINTRESOURCE(11));
    ASSERT_NE(accel, nullptr);
    HWND hwnd = MakeWindow(400, 300);
    PumpHeadlessMessages();
    // Virtual-key entries need their exact modifiers: ctrl+shift+O must not fire the 100 of
    // ctrl+O. The '+' entry matches the character, so the shift held to type it does not prevent
    // the match.
    const KeyCase cases[] = {
        {"ctrl+O", false, true, 'O', 0, 100},
        {"O alone", false, false, 'O', 'o', 0},
        {"ctrl+shift+O", true, true, 'O', 0, 0},
        {"ctrl+shift+S", true, true, 'S', 0, 105},
        {"ctrl+S is grayed", false, true, 'S', 0, 0},
        {"Delete", false, false, VK_DELETE, 0, 103},
        {"+ as a character", true, false, 0xBB, '+', 104},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        DeliverModifiers(c.shift, c.control, false);
        DeliverKey(hwnd, c.vk, c.ch);
        // The callback returns true once TranslateAccelerator has taken the key, which then shows
        // up as WM_COMMAND.
        PumpHeadlessMessages([&](MSG& msg) { return TranslateAccelerator(hwnd, accel, &msg) != 0; });
        std::vector<int> commands;
        for (const auto& m : g_seen)
            if (m.message == WM_COMMAND) commands.push_back(LOWORD(m.wParam));
        EXPECT_EQ(commands, c.command != 0 ? std::vector<int>{c.command} : std::vector<int>{});
    }
    // The last row sets shift, so it is released here.
    DeliverModifiers(false, false, false);
    DestroyAcceleratorTable(accel);
}

TEST_F(MenuTest, MenuCommandsOfGrayedItemsAreNotDelivered) {
    HWND hwnd = MakeWindow(400, 300);
    PumpHeadlessMessages();
    g_seen.clear();
    // 101 starts grayed, so only 100 may reach the window.
    DeliverMenuCommand(hwnd, 101);
    DeliverMenuCommand(hwnd, 100);
    PumpHeadlessMessages();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, WM_COMMAND);
    EXPECT_EQ(LOWORD(g_seen[0].wParam), 100);
}

TEST_F(MenuTest, MissingResourcesGiveNullHandles) {
    EXPECT_EQ(LoadMenu(Module(), MAKEINTRESOURCE(99)), nullptr);
    EXPECT_EQ(LoadMenu(nullptr, MAKEINTRESOURCE(10)), nullptr);
    EXPECT_EQ(LoadAccelerators(Module(), MAKEINTRESOURCE(99)), nullptr);
    EXPECT_EQ(LoadBitmap(Module(), MAKEINTRESOURCE(99)), nullptr);
    EXPECT_FALSE(DestroyMenu(reinterpret_cast<HMENU>(0x1234)));
    MSG msg{};
    // With an unknown accelerator table the result must be 0, which means the message was not
    // translated.
    EXPECT_EQ(TranslateAccelerator(nullptr, reinterpret_cast<HACCEL>(0x1234), &msg), 0);
}

}  // namespace
