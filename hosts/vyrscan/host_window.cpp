/*
 * Wraps a zero-sized window whose user data points back to its HostWindow, so that the static
 * procedure can reach the object's handler. What the handler does not take goes to DefWindowProc.
 */
#include "hosts/vyrscan/host_window.h"

namespace {

constexpr char kClassName[] = "VyrScanHost";

}  // namespace

LRESULT HostWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Still null for messages sent during CreateWindowEx, since the constructor stores the pointer
    // only afterwards.
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (self != nullptr && self->m_handler && self->m_handler(message, wParam, lParam)) return 0;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

HostWindow::HostWindow() {
    // The class is registered once per process, however many windows are made. If that fails,
    // get() returns null.
    static const ATOM atom = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = Procedure;
        wc.lpszClassName = kClassName;
        return RegisterClass(&wc);
    }();
    if (atom == 0) return;
    m_hwnd = CreateWindowEx(0, kClassName, "vyrscan", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (m_hwnd != nullptr) SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

HostWindow::~HostWindow() {
    if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
}
