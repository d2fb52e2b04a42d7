#include "hosts/vyrscan/host_window.h"

namespace {

constexpr char kClassName[] = "VyrScanHost";

}  // namespace

LRESULT HostWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (self != nullptr && self->handler_ && self->handler_(message, wParam, lParam)) return 0;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

HostWindow::HostWindow() {
    static const ATOM atom = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = Procedure;
        wc.lpszClassName = kClassName;
        return RegisterClass(&wc);
    }();
    if (atom == 0) return;
    hwnd_ = CreateWindowEx(0, kClassName, "vyrscan", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (hwnd_ != nullptr) SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

HostWindow::~HostWindow() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}
