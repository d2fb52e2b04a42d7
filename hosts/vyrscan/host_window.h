// The host's window: the parent the TWAIN manager and source are given and
// the owner of the library's message boxes. It has no visible surface; its
// thread's queue carries the source's events and the library's messages.
#pragma once

#include "platform/win/window.h"

class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND get() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};
