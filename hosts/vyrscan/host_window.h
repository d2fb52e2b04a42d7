// The host's window: the parent the TWAIN manager and source are given and
// the owner of the library's message boxes. It has no visible surface; its
// thread's queue carries the source's events and the library's messages,
// which its procedure hands to the handler.
#pragma once

#include <functional>

#include "platform/win/window.h"

class HostWindow {
public:
    // True when the handler took the message.
    using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam)>;

    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND get() const { return m_hwnd; }
    void SetHandler(Handler handler) { m_handler = std::move(handler); }

private:
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hwnd = nullptr;
    Handler m_handler;
};
