// Window classes and windows: handles, window procedures, creation and
// destruction, window data, text, parent, position and size. A window
// belongs to the thread that created it; its procedure runs only on that
// thread. Every function validates its handle: a destroyed or made-up HWND
// gives 0 / FALSE / null and is never dereferenced.
#pragma once

#include <cstdint>

#include "platform/base/win_types.h"
#include "platform/base/window_styles.h"
#include "platform/win/cursor.h"
#include "platform/win/messages.h"

using ATOM = WORD;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;

struct HMENU__;
using HMENU = HMENU__*;   // menus (platform/ui); a child window's id travels in it
struct HICON__;
using HICON = HICON__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// Integer resource names and class atoms passed where a name is expected.
inline const char* MAKEINTRESOURCE(WORD id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(const char* name) {
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}
inline const char* MAKEINTATOM(ATOM atom) { return MAKEINTRESOURCE(atom); }

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Class styles (kept, not acted on).
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;

// Window styles: platform/base/window_styles.h.

// Headless, CW_USEDEFAULT places a window at 0,0 and sizes it 800 x 600.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;          // bytes of window data, read with offsets >= 0
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;  // a name or MAKEINTRESOURCE(id)
    const char* lpszClassName;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCT {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};

// Class names are matched without regard to case and are process-wide: a
// second class of the same name fails whatever its instance.
ATOM RegisterClass(const WNDCLASS* wndClass);
// Fails while a window of the class exists. className may be an atom.
BOOL UnregisterClass(const char* className, HINSTANCE instance);

// Sends WM_NCCREATE and WM_CREATE (lParam: a CREATESTRUCT whose
// lpCreateParams is param). 0 from WM_NCCREATE or -1 from WM_CREATE destroys
// the window again and gives null. A WS_CHILD window needs a parent; the
// parent of any other window is its owner. className may be an atom.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu,
                    HINSTANCE instance, void* param);

// WM_DESTROY, then the child and owned windows, then WM_NCDESTROY; the
// handle is invalid afterwards and is not handed out again. Refused (FALSE)
// from any thread but the owner's, and during the window's own destruction.
// Posted messages, pending sent messages (their senders get 0) and timers of
// the window go with it. A thread that exits takes its windows with it,
// without messages.
BOOL DestroyWindow(HWND hwnd);

BOOL IsWindow(HWND hwnd);
// The owning thread's id (0 for an invalid handle); *processId, if given,
// receives the process id.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

// index is one of the GWL(P)_ values or a byte offset into the class's
// cbWndExtra bytes (room for a whole LONG_PTR needed). GWLP_ID is the menu
// argument of CreateWindowEx: a child's id, else the window's menu. Set
// returns the previous value; both give 0 for an invalid handle or index.
// GWLP_WNDPROC cannot be set to null; GWLP_HINSTANCE is read-only.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);

// Calls proc; for chaining to the procedure a subclass replaced.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Sent as WM_SETTEXT / WM_GETTEXT (so from another thread they wait for the
// owner); the text is kept by DefWindowProc. GetWindowText copies at most
// maxCount - 1 bytes and a NUL and returns the bytes copied.
BOOL SetWindowText(HWND hwnd, const char* text);
int GetWindowText(HWND hwnd, char* buffer, int maxCount);

// The parent of a child window, the owner of a pop-up, else null.
HWND GetParent(HWND hwnd);

// Keeps the new position and size; sends WM_MOVE and WM_SIZE for what
// changed. repaint is accepted for the shape of the call.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// The window rectangle less the insets of the window system
// (window_system.h); headless windows have none, so the client area is the
// whole window. WM_SIZE carries the client size.
BOOL GetClientRect(HWND hwnd, RECT* rect);

// WM_NCCREATE: takes the window name as text and returns TRUE; WM_SETTEXT,
// WM_GETTEXT: the text; WM_CLOSE: DestroyWindow; everything else 0.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
