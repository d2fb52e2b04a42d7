// Private to platform/win: the handle table of windows and what the window
// and queue halves of the room ask of each other.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win/window.h"

namespace win_internal {

struct ThreadQueue;

struct WindowRecord {
    // Fixed at creation.
    HWND hwnd = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<ThreadQueue> queue;  // the owner thread's
    std::string classKey;
    HINSTANCE instance = nullptr;

    // Guarded by the table's mutex.
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    std::vector<unsigned char> extra;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};
    HWND parent = nullptr;
    bool destroying = false;

    // Guarded by queue's mutex: set as the window leaves, so that nothing is
    // queued for it afterwards.
    bool retired = false;
};

// The live record of hwnd, or null.
std::shared_ptr<WindowRecord> FindWindowRecord(HWND hwnd);
// The same, only when the window belongs to the calling thread.
std::shared_ptr<WindowRecord> FindOwnWindowRecord(HWND hwnd);

// Calls the window's current procedure; 0 when the window is not live.
LRESULT CallWindowProcOf(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The calling thread's queue, made on first use; null once it was torn down
// at thread exit.
std::shared_ptr<ThreadQueue> CurrentQueue();

// Last step of DestroyWindow: marks the window retired and drops its posted
// messages, timers and waiting sent messages (releasing their senders).
void RetireWindow(WindowRecord& window);

// At thread exit: the thread's windows leave the table without messages.
void ForgetWindowsOfThread(DWORD threadId);

}  // namespace win_internal
