/*
 * Delivers mouse, drop and resize events to test windows and checks the messages recorded in
 * g_seen. Messages from creating the windows are pumped first and g_seen is then cleared, so that
 * the tested events are not mixed with them. Mouse and drop events are pumped once more before
 * g_seen is read.
 */
#include "ui_test_support.h"

namespace {

using InputTest = UiTest;

TEST_F(InputTest, CaptureTakesTheMouseAndDisabledWindowsGetNone) {
    HWND a = MakeWindow(300, 200);
    HWND b = MakeWindow(300, 200);
    PumpHeadlessMessages();
    g_seen.clear();
    SetCapture(a);
    DeliverMouse(b, WM_MOUSEMOVE, 5, 6);
    ReleaseCapture();
    EnableWindow(a, FALSE);
    DeliverMouse(a, WM_LBUTTONDOWN, 1, 1);
    EnableWindow(a, TRUE);
    // The press before this one went to a disabled window, so just one WM_LBUTTONDOWN may be
    // logged.
    DeliverMouse(a, WM_LBUTTONDOWN, -3, 4);
    PumpHeadlessMessages();
    std::vector<UINT> mouse;
    for (const auto& m : g_seen)
        if (m.message >= WM_MOUSEMOVE && m.message <= WM_RBUTTONUP) mouse.push_back(m.message);
    ASSERT_EQ(mouse, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN}));
    const auto& down = g_seen.back();
    // -3 in 16 bits is 0xFFFD, so client coordinates must be read back as signed.
    EXPECT_EQ(LOWORD(down.lParam), 0xFFFD);  // a point left of the client area
    EXPECT_EQ(HIWORD(down.lParam), 4);
    EXPECT_EQ(down.wParam & MK_LBUTTON, MK_LBUTTON);
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
    DeliverMouse(a, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(GetKeyState(VK_LBUTTON), 0);
}

TEST_F(InputTest, DroppedFilesArriveWithTheirNames) {
    HWND hwnd = MakeWindow(300, 200);
    PumpHeadlessMessages();
    g_seen.clear();
    DeliverDrop(hwnd, {"/tmp/a page.tif", "/tmp/b.tif"});
    PumpHeadlessMessages();
    ASSERT_EQ(g_seen.size(), 1u);
    ASSERT_EQ(g_seen[0].message, WM_DROPFILES);
    auto drop = reinterpret_cast<HDROP>(g_seen[0].wParam);
    EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    // A null buffer asks for the length without the terminator; the 8-byte buffer below gets 7
    // characters and a null.
    EXPECT_EQ(DragQueryFile(drop, 0, nullptr, 0), 15u);
    char name[8];
    EXPECT_EQ(DragQueryFile(drop, 0, name, sizeof name), 7u);
    EXPECT_STREQ(name, "/tmp/a ");
    EXPECT_EQ(DragQueryFile(drop, 2, name, sizeof name), 0u);
    DragFinish(drop);
    // DragFinish ends the handle's life, so even file 0 is gone.
    EXPECT_EQ(DragQueryFile(drop, 0, name, sizeof name), 0u);
    // A window that takes no files gets no drop.
    DragAcceptFiles(hwnd, FALSE);
    g_seen.clear();
    DeliverDrop(hwnd, {"/tmp/c.tif"});
    PumpHeadlessMessages();
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(InputTest, ResizeByTheUserKeepsTheFrameAndSendsTheClientSize) {
    HWND hwnd = MakeWindow(300, 200);
    PumpHeadlessMessages();
    RECT before{};
    GetWindowRect(hwnd, &before);
    RECT client{};
    GetClientRect(hwnd, &client);
    g_seen.clear();
    // The sizes given are client sizes; as the frame stays the same, the outer window must grow by
    // the same 50 and 20.
    DeliverClientResize(hwnd, client.right + 50, client.bottom + 20);
    RECT after{};
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left + 50);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + 20);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen[0].message, WM_SIZE);
    EXPECT_EQ(LOWORD(g_seen[0].lParam), client.right + 50);
    EXPECT_EQ(HIWORD(g_seen[0].lParam), client.bottom + 20);
}

}  // namespace
