// What a window system drawn on top of this layer (platform/ui) plugs in:
// it is told of windows as they come and go, gives the frame around a
// client area, hands out WM_PAINT when the queue is empty, and waits for
// its own input in place of the queue's plain wait. Without hooks the layer
// stays headless as documented in window.h and message_queue.h.
#pragma once

#include "platform/win/message_queue.h"
#include "platform/win/window.h"

struct WindowSystemHooks {
    // Before WM_NCCREATE, with the arguments of CreateWindowEx.
    void (*created)(HWND hwnd, const CREATESTRUCT& cs) = nullptr;
    // After WM_NCDESTROY; the handle is no longer valid.
    void (*destroyed)(HWND hwnd) = nullptr;
    // MoveWindow changed the window rectangle (before WM_MOVE and WM_SIZE).
    void (*moved)(HWND hwnd) = nullptr;
    // Frame, caption, menu bar and scroll bars: how far the client area lies
    // inside the window rectangle on each side.
    RECT (*clientInsets)(HWND hwnd) = nullptr;
    // When no posted message within the filter waits: a WM_PAINT for a
    // window of the calling thread (filter null: any) with an invalid area.
    bool (*nextPaint)(MSG* msg, HWND filter) = nullptr;
    // Called without locks when GetMessage would wait; returns once input
    // of the window system was handled (and may have posted messages).
    // Messages posted or sent from other threads end it through wakeForInput.
    void (*waitForInput)() = nullptr;
    // SetCursor changed the current cursor (the system cursor number, 0 for
    // none), and MessageBeep was called: what a display shows and plays.
    void (*cursorChanged)(UINT cursorId) = nullptr;
    void (*beep)(UINT type) = nullptr;
    // Another thread queued a message for threadId, which may be waiting in
    // waitForInput: end that wait. Called on the posting thread, without locks.
    void (*wakeForInput)(DWORD threadId) = nullptr;
};

// Installs hooks for the whole process (null: none); returns the previous.
// Meant to be called once, before the first window.
const WindowSystemHooks* SetWindowSystemHooks(const WindowSystemHooks* hooks);
const WindowSystemHooks* GetWindowSystemHooks();

// The class record of a registered class (lpszClassName is the caller's
// pointer). FALSE when no such class.
BOOL GetClassInfo(HINSTANCE instance, const char* className, WNDCLASS* wndClass);
// The class record of a window's class.
BOOL GetClassInfoOfWindow(HWND hwnd, WNDCLASS* wndClass);
