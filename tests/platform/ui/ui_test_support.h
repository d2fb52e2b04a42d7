// A small resource module, a main window of a class with its menu, and a
// fixture that leaves no window, script or queued message behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/resource/resource.h"
#include "platform/ui/ui.h"
#include "tests/support/ui/headless_script.h"

// Three top-level items of 42 pixels each under the default headless
// metrics (14 + 7 per character of "File", "Edit", "View").
inline constexpr int kItemWidth = 42;
inline constexpr const char* kTestModule = R"(
STRINGTABLE { 1, "one" }
MENU 10
{
    POPUP "&File"
    {
        MENUITEM "&Open\tCtrl+O", 100
        MENUITEM "&Save\tCtrl+S", 101, GRAYED
    }
    POPUP "&Edit"
    {
        MENUITEM "&Undo", 102, GRAYED
        MENUITEM "&Erase\tDel", 103
    }
    POPUP "&View"
    {
        MENUITEM "Zoom &In\t+", 104
    }
}
ACCELERATORS 11
{
    "O", 100, VIRTKEY, CONTROL
    "S", 101, VIRTKEY, CONTROL
    "S", 105, VIRTKEY, CONTROL, SHIFT
    VK_DELETE, 103, VIRTKEY
    "+", 104
}
DIALOG 20, 0, 0, 100, 50
CAPTION "Number"
{
    LTEXT "Value:", -1, 5, 5, 30, 8
    EDITTEXT 1000, 40, 5, 50, 12
    DEFPUSHBUTTON "OK", 1, 10, 30, 40, 14
    PUSHBUTTON "Cancel", 2, 55, 30, 40, 14
}
DIALOG 21, 0, 0, 100, 50
CAPTION "Modeless"
STYLE WS_POPUP | WS_VISIBLE
{
    ICON 0, 1216, 5, 5, 20, 20
    LTEXT "", 1210, 30, 5, 60, 20
    DEFPUSHBUTTON "OK", 1, 30, 30, 40, 14
}
DIALOG 22, 0, 0, 100, 80
CAPTION "List"
{
    LISTBOX 1300, 5, 5, 90, 50
    DEFPUSHBUTTON "OK", 1, 10, 60, 40, 14
}
BITMAP 30, 2, 2
{
    COLOR "#", 0x000000
    COLOR ".", 0xFFFFFF
    "#."
    ".#"
}
)";

// Lets unique_ptr release the module through the library's own call instead of delete; unique_ptr
// does not call it for a null pointer.
struct ModuleFree {
    void operator()(const ResourceModule* m) const { FreeResourceModule(m); }
};
using ModuleHolder = std::unique_ptr<const ResourceModule, ModuleFree>;

// The window handle is not kept, so messages of several test windows cannot be told apart in the
// log.
struct WindowMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the test window's procedure saw, and what it paints.
inline std::vector<WindowMessage> g_seen;
// Left empty, a paint shows just the class background. The device context it receives is good only
// during the call, between BeginPaint and EndPaint.
inline std::function<void(HWND, HDC)> g_painter;

// Logs first and handles afterwards, so a painter already finds its own WM_PAINT in g_seen.
// WM_NCCREATE and WM_NCDESTROY are passed on without being logged.
inline LRESULT TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_NCCREATE && message != WM_NCDESTROY) g_seen.push_back({message, wParam, lParam});
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint validates the invalid area, without which WM_PAINT would keep coming, and
        // erases it when the invalidation asked for that.
        HDC hdc = BeginPaint(hwnd, &ps);
        if (g_painter) g_painter(hwnd, hdc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // If parsing or the class registration below fails, the fatal assertion ends SetUp and the
        // test body is not run.
        m_module.reset(ParseResourceModule(kTestModule, "ui.dll"));
        ASSERT_NE(m_module, nullptr) << GetLastResourceError();
        // Back to the default metrics, on which kItemWidth depends.
        SetHeadlessMetrics(HeadlessMetrics{});
        g_seen.clear();
        g_painter = nullptr;
        WNDCLASS wc{};
        wc.lpfnWndProc = TestWindowProc;
        wc.hInstance = m_module.get();
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszMenuName = MAKEINTRESOURCE(10);
        // The counter gives every test its own class name, such as UiTestClass1 and then
        // UiTestClass2. The name is a member because MakeWindow and TearDown need it again.
        m_className = "UiTestClass" + std::to_string(++s_classes);
        wc.lpszClassName = m_className.c_str();
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    void TearDown() override {
        // Windows go before their class, which cannot be unregistered while one exists; the module
        // outlives both, as it is released with the fixture.
        for (HWND w : m_windows) DestroyWindow(w);
        PumpHeadlessMessages();
        // Empty scripts and the discarded results of the Take calls keep unused answers and old
        // records from reaching the next test.
        ScriptDialogs({});
        ScriptFileChoices({});
        TakeShownDialogs();
        TakeFileRequests();
        UnregisterClass(m_className.c_str(), nullptr);
    }

    // The size is that of the whole window, not its client area. The window is noted for TearDown,
    // and messages from creating and showing it are already in g_seen on return.
    HWND MakeWindow(int width, int height, bool show = true) {
        HWND hwnd = CreateWindowEx(WS_EX_ACCEPTFILES, m_className.c_str(), "Test",
                                   WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, 0, 0, width, height, nullptr,
                                   nullptr, m_module.get(), nullptr);
        if (hwnd != nullptr) m_windows.push_back(hwnd);
        if (show) ShowWindow(hwnd, SW_SHOW);
        return hwnd;
    }

    // Counts since g_seen was last cleared, over all windows of the test.
    static long Count(UINT message) {
        return std::count_if(g_seen.begin(), g_seen.end(), [&](const WindowMessage& m) { return m.message == message; });
    }

    HINSTANCE Module() const { return m_module.get(); }

private:
    ModuleHolder m_module;
    std::string m_className;
    std::vector<HWND> m_windows;
    static inline int s_classes = 0;
};
