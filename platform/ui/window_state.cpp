// Per-window state, the hooks into platform/win, and the window calls.
#include <algorithm>
#include <map>

#include "platform/ui/ui_internal.h"
#include "platform/win/window_system.h"

namespace ui_internal {
namespace {

// Holds one UiWindow record per window handle and builds the show, enable, focus and query calls
// on it. The hooks handed to platform/win add a record at creation, remove it at destruction and
// turn waiting update areas into WM_PAINT. The other calls reach a record through Find, change it
// and notify the current backend where it has to follow. Dialog and control data must be placed in
// the pending slots before the window is created, because OnCreated decides the window's kind from
// them.
std::map<HWND, std::unique_ptr<UiWindow>>& Windows() {
    // Allocated on first use and not freed, so hooks can use the map during static initialisation
    // and at exit, whatever the order of other statics.
    static auto* windows = new std::map<HWND, std::unique_ptr<UiWindow>>;
    return *windows;
}

std::unique_ptr<DialogData> g_pendingDialog;
std::unique_ptr<ControlData> g_pendingControl;
HWND g_focus = nullptr;

// The background is a single colour, so the brush is sampled at its origin. A null or dead brush
// gives no value, and ClientFramebuffer then fills with white.
std::optional<std::uint32_t> BrushColour(HBRUSH brush) {
    if (brush == nullptr || !IsLiveObject(brush)) return std::nullopt;
    return brush->At(0, 0);
}

void OnCreated(HWND hwnd, const CREATESTRUCT& cs) {
    auto w = std::make_unique<UiWindow>();
    w->hwnd = hwnd;
    w->owner = cs.hwndParent;
    w->dialog = TakePendingDialog();
    // A pending dialog wins, and the control slot is then left untouched. Otherwise the control
    // data, if there is any, makes this window a control.
    w->control = w->dialog ? nullptr : TakePendingControl();
    w->kind = w->dialog ? UiWindow::Kind::Dialog : w->control ? UiWindow::Kind::Control : UiWindow::Kind::Window;
    w->scrollBar[SB_HORZ] = (cs.style & WS_HSCROLL) != 0;
    w->scrollBar[SB_VERT] = (cs.style & WS_VSCROLL) != 0;
    w->acceptFiles = (cs.dwExStyle & WS_EX_ACCEPTFILES) != 0;
    // Range 0..100 with page 0, so a caller that sets only the position can use 0 through 100.
    for (SCROLLINFO& bar : w->bars) bar = SCROLLINFO{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
    WNDCLASS wc{};
    if (w->kind == UiWindow::Kind::Window && GetClassInfoOfWindow(hwnd, &wc)) {
        w->background = BrushColour(wc.hbrBackground);
        // The class menu is loaded only when the creator passed none. This window then owns it,
        // and OnDestroyed frees it.
        if (wc.lpszMenuName != nullptr && cs.hMenu == nullptr) {
            w->menu = LoadMenu(wc.hInstance, wc.lpszMenuName);
            w->ownsMenu = w->menu != nullptr;
        }
    }
    // The caller's menu is borrowed, so ownsMenu stays false. Child windows are excluded because
    // their hMenu carries a control id, not a menu.
    if (w->kind == UiWindow::Kind::Window && cs.hMenu != nullptr && IsLiveMenu(cs.hMenu) &&
        (cs.style & WS_CHILD) == 0)
        w->menu = cs.hMenu;
    // Read before w is moved into the map. The record is stored before the backend is told, so a
    // lookup made from WindowCreated can find it.
    const bool topLevel = w->kind == UiWindow::Kind::Window;
    Windows()[hwnd] = std::move(w);
    if (topLevel) CurrentUiBackend().WindowCreated(hwnd);
}

void OnDestroyed(HWND hwnd) {
    auto it = Windows().find(hwnd);
    if (it == Windows().end()) return;
    // Taken out of the map first, so Find gives null for this handle during the calls below, while
    // the local pointer keeps the record alive for them.
    std::unique_ptr<UiWindow> w = std::move(it->second);
    Windows().erase(it);
    if (g_focus == hwnd) g_focus = nullptr;
    if (GetCapture() == hwnd) ReleaseCapture();
    if (w->kind == UiWindow::Kind::Dialog) CurrentUiBackend().DialogEnded(hwnd);
    if (w->kind == UiWindow::Kind::Window) CurrentUiBackend().WindowDestroyed(hwnd);
    if (w->ownsMenu) DestroyMenu(w->menu);
}

void OnMoved(HWND hwnd) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr || w->kind != UiWindow::Kind::Window) return;
    CurrentUiBackend().WindowChanged(hwnd);
    // A new size clears the framebuffer: all of it is drawn again, as the
    // grown part would otherwise stay blank.
    w = Find(hwnd);
    if (w == nullptr) return;
    const Framebuffer& fb = w->framebuffer;
    RECT client{};
    GetClientRect(hwnd, &client);
    if (fb.width != client.right || fb.height != client.bottom) {
        ClientFramebuffer(*w);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

RECT OnClientInsets(HWND hwnd) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr || w->kind != UiWindow::Kind::Window) return RECT{};
    return CurrentUiBackend().ClientInsets(hwnd);
}

bool OnNextPaint(MSG* msg, HWND filter) {
    for (auto& [hwnd, w] : Windows()) {
        if (w->kind != UiWindow::Kind::Window || !w->visible || !w->invalid) continue;
        if (filter != nullptr && hwnd != filter) continue;
        // The area moves aside so that a procedure that never calls
        // BeginPaint is not asked again and again.
        RECT r = *w->invalid;
        // An area handed out earlier but not yet painted is merged in, so it is not lost:
        // 0,0-10,10 and 20,20-30,30 become 0,0-30,30.
        if (w->handedOut) UnionRect(&r, &r, &*w->handedOut);
        w->handedOut = r;
        w->invalid.reset();
        *msg = MSG{hwnd, WM_PAINT, 0, 0, 0, {}};
        return true;
    }
    return false;
}

void OnWaitForInput() { CurrentUiBackend().WaitForInput(); }
void OnWakeForInput(DWORD /*threadId*/) { CurrentUiBackend().WakeForInput(); }
void OnCursorChanged(UINT cursorId) { CurrentUiBackend().CursorChanged(cursorId); }
void OnBeep(UINT type) { CurrentUiBackend().Beep(type); }

const WindowSystemHooks kNoWaitHooks{OnCreated,   OnDestroyed, OnMoved,         OnClientInsets,
                                     OnNextPaint, nullptr,     OnCursorChanged, OnBeep};
const WindowSystemHooks kWaitingHooks{OnCreated,      OnDestroyed,     OnMoved, OnClientInsets, OnNextPaint,
                                      OnWaitForInput, OnCursorChanged, OnBeep,  OnWakeForInput};

// Programs that link the window system have it from the start.
[[maybe_unused]] const bool g_hooksInstalled = (SetWindowSystemHooks(&kNoWaitHooks), true);

}  // namespace

// The pointer lasts until OnDestroyed removes the record, so look it up again after any call that
// might destroy the window. Adding or removing other windows does not move it.
UiWindow* Find(HWND hwnd) {
    auto it = Windows().find(hwnd);
    return it != Windows().end() && IsWindow(hwnd) ? it->second.get() : nullptr;
}

void EnsureHooks() {
    const WindowSystemHooks* hooks = GetWindowSystemHooks();
    if (hooks != &kNoWaitHooks && hooks != &kWaitingHooks) SetWindowSystemHooks(&kNoWaitHooks);
}

void UseBackendHooks(bool waitsForInput) { SetWindowSystemHooks(waitsForInput ? &kWaitingHooks : &kNoWaitHooks); }

Framebuffer& ClientFramebuffer(UiWindow& w) {
    RECT client{};
    GetClientRect(w.hwnd, &client);
    Framebuffer& fb = w.framebuffer;
    // A changed size drops the old picture and fills the whole buffer with the background. Nothing
    // is marked for repainting here; RefreshAfterShow does that itself.
    if (fb.width != client.right || fb.height != client.bottom) {
        fb.width = client.right;
        fb.height = client.bottom;
        fb.pixels.assign(static_cast<std::size_t>(fb.width) * static_cast<std::size_t>(fb.height),
                         w.background.value_or(0xFFFFFF));
    }
    return fb;
}

void SetPendingDialog(std::unique_ptr<DialogData> dialog) { g_pendingDialog = std::move(dialog); }
// Moving out leaves the slot null, so the data goes to one window and the next one created does
// not pick it up.
std::unique_ptr<DialogData> TakePendingDialog() { return std::move(g_pendingDialog); }
void SetPendingControl(std::unique_ptr<ControlData> control) { g_pendingControl = std::move(control); }
std::unique_ptr<ControlData> TakePendingControl() { return std::move(g_pendingControl); }

std::uint32_t ToPixel(COLORREF colour) {
    // COLORREF has red in the low byte, pixels have it in the third: 0x563412 becomes 0x123456.
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

HWND& Focus() { return g_focus; }

}  // namespace ui_internal

using ui_internal::Find;
using ui_internal::UiWindow;

namespace {

// A window's size may have changed since it was last drawn.
void RefreshAfterShow(UiWindow& w) {
    if (w.kind != UiWindow::Kind::Window) return;
    ui_internal::ClientFramebuffer(w);
    InvalidateRect(w.hwnd, nullptr, TRUE);
}

}  // namespace

BOOL ShowWindow(HWND hwnd, int showCommand) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr) return 0;
    const bool was = w->visible;
    w->visible = showCommand != SW_HIDE;
    // Refreshed before the backend is told, so the framebuffer already has the current client size
    // when WindowChanged runs.
    if (w->visible && !was) RefreshAfterShow(*w);
    if (w->visible != was) CurrentUiBackend().WindowChanged(hwnd);
    return was ? 1 : 0;
}

BOOL IsWindowVisible(HWND hwnd) {
    UiWindow* w = Find(hwnd);
    return w != nullptr && w->visible ? 1 : 0;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr) return 0;
    const bool wasDisabled = !w->enabled;
    w->enabled = enable != 0;
    // Compares opposite senses, so equality means a change: disabled before and enabled now is
    // true == true. Repeating the current state notifies nobody.
    if (wasDisabled == w->enabled) {
        if (w->kind == UiWindow::Kind::Control)
            CurrentUiBackend().ControlChanged(hwnd);
        else
            CurrentUiBackend().WindowChanged(hwnd);
    }
    return wasDisabled ? 1 : 0;
}

BOOL IsWindowEnabled(HWND hwnd) {
    UiWindow* w = Find(hwnd);
    return w != nullptr && w->enabled ? 1 : 0;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (Find(hwnd) == nullptr) return 0;
    CurrentUiBackend().WindowChanged(hwnd);
    return 1;
}

BOOL BringWindowToTop(HWND hwnd) { return SetForegroundWindow(hwnd); }

HWND SetFocus(HWND hwnd) {
    HWND previous = ui_internal::Focus();
    // Null clears the focus. An unknown handle leaves it as it was and returns null, just as when
    // nothing had the focus before.
    if (hwnd != nullptr && Find(hwnd) == nullptr) return nullptr;
    ui_internal::Focus() = hwnd;
    if (hwnd != nullptr) CurrentUiBackend().ControlChanged(hwnd);
    return previous;
}

HWND GetFocus() { return Find(ui_internal::Focus()) != nullptr ? ui_internal::Focus() : nullptr; }

std::string GetWindowTextString(HWND hwnd) {
    char buffer[8192];
    GetWindowText(hwnd, buffer, sizeof buffer);
    return buffer;
}

HWND GetWindowOwner(HWND hwnd) {
    UiWindow* w = Find(hwnd);
    return w != nullptr ? w->owner : nullptr;
}

bool AcceptsFiles(HWND hwnd) {
    UiWindow* w = Find(hwnd);
    return w != nullptr && w->acceptFiles;
}

const Framebuffer* GetWindowFramebuffer(HWND hwnd) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr || w->kind != UiWindow::Kind::Window) return nullptr;
    // Asking may itself resize and refill the buffer. The pointer refers into the window's record,
    // so it must not be kept past the window's destruction.
    return &ui_internal::ClientFramebuffer(*w);
}
