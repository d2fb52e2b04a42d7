#include "host_window.h"

namespace {

constexpr char kClassName[] = "VyrScanHost";

LRESULT HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

HostWindow::HostWindow() {
    static const ATOM atom = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = HostWindowProc;
        wc.lpszClassName = kClassName;
        return RegisterClass(&wc);
    }();
    if (atom != 0) hwnd_ = CreateWindowEx(0, kClassName, "vyrscan", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

HostWindow::~HostWindow() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}
