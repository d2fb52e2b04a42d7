// Input as backends deliver it: mouse, keys, menu commands, scroll bars,
// drops, resizes and closes, turned into the messages the procedures take.
// Also mouse capture, the key states and file drops.
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/ui/ui_internal.h"

using ui_internal::Find;
using ui_internal::UiWindow;

namespace {

// May outlast its window, so GetCapture checks it with Find on each read.
HWND g_capture = nullptr;
// Indexed by virtual key, mouse buttons included. DeliverMouse and DeliverModifiers write it;
// GetKeyState and MouseKeys read it.
bool g_keyDown[256] = {};

std::set<HDROP>& LiveDrops() {
    static auto* drops = new std::set<HDROP>;
    return *drops;
}

bool TakesInput(HWND hwnd) { return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd); }

WPARAM MouseKeys() {
    WPARAM keys = 0;
    if (g_keyDown[VK_LBUTTON]) keys |= MK_LBUTTON;
    if (g_keyDown[VK_RBUTTON]) keys |= MK_RBUTTON;
    if (g_keyDown[VK_SHIFT]) keys |= MK_SHIFT;
    if (g_keyDown[VK_CONTROL]) keys |= MK_CONTROL;
    return keys;
}

// Client coordinates as the message packs them: 16 bits each, so a point
// left of or above the client area arrives as a large unsigned value.
LPARAM PackPoint(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

}  // namespace

HWND SetCapture(HWND hwnd) {
    HWND previous = g_capture;
    g_capture = Find(hwnd) != nullptr ? hwnd : nullptr;
    return previous;
}

BOOL ReleaseCapture() {
    g_capture = nullptr;
    return 1;
}

HWND GetCapture() { return Find(g_capture) != nullptr ? g_capture : nullptr; }

short GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    // Only the high bit reports a key that is down, which makes the result negative; a test for <
    // 0 works as well as a mask.
    return g_keyDown[virtualKey] ? static_cast<short>(0x8000) : 0;
}

void DeliverMouse(HWND hwnd, UINT message, int x, int y) {
    // The state changes before any window is tested, so a release over a disabled window still
    // clears its button. MouseKeys then describes the state after the event: a left press carries
    // MK_LBUTTON, its release does not.
    switch (message) {
    case WM_LBUTTONDOWN: g_keyDown[VK_LBUTTON] = true; break;
    case WM_LBUTTONUP: g_keyDown[VK_LBUTTON] = false; break;
    case WM_RBUTTONDOWN: g_keyDown[VK_RBUTTON] = true; break;
    case WM_RBUTTONUP: g_keyDown[VK_RBUTTON] = false; break;
    default: break;
    }
    HWND target = GetCapture();
    if (target != nullptr && target != hwnd) {
        // Coordinates of the capturing window: the same client origin here,
        // since only the window under the pointer reports.
        PostMessage(target, message, MouseKeys(), PackPoint(x, y));
        return;
    }
    // A window that holds the capture gets the mouse even while hidden or disabled.
    if (target == nullptr && !TakesInput(hwnd)) return;
    PostMessage(hwnd, message, MouseKeys(), PackPoint(x, y));
}

void DeliverWheel(HWND hwnd, int x, int y, int delta, bool horizontal) {
    if (delta == 0 || !TakesInput(hwnd)) return;
    delta = std::clamp(delta, -32768, 32767);
    const WPARAM wParam = MAKEWPARAM(static_cast<WORD>(MouseKeys()), static_cast<WORD>(static_cast<short>(delta)));
    PostMessage(hwnd, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, wParam, PackPoint(x, y));
}

// Replaces all three states at once. Key messages do not carry them: a procedure asks GetKeyState,
// which tells the state at that moment and not when the key was posted.
void DeliverModifiers(bool shift, bool control, bool alt) {
    g_keyDown[VK_SHIFT] = shift;
    g_keyDown[VK_CONTROL] = control;
    g_keyDown[VK_MENU] = alt;
}

void DeliverKey(HWND hwnd, int virtualKey, unsigned ch) {
    if (!TakesInput(hwnd) || virtualKey <= 0 || virtualKey > 255) return;
    // The low bits hold a repeat count of 1; the character travels above them, from bit
    // kKeyCharShift on.
    const LPARAM lParam = static_cast<LPARAM>(static_cast<std::uint64_t>(ch) << kKeyCharShift) | 1;
    PostMessage(hwnd, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), lParam);
}

void DeliverMenuCommand(HWND hwnd, UINT id) {
    if (!TakesInput(hwnd) || IsMenuCommandGrayed(GetMenu(hwnd), id)) return;
    PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

void DeliverScroll(HWND hwnd, int bar, int code, int trackPos) {
    UiWindow* w = Find(hwnd);
    // The bar is checked because it indexes bars below.
    if (w == nullptr || (bar != SB_HORZ && bar != SB_VERT) || !TakesInput(hwnd)) return;
    if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION)
        w->bars[bar].nTrackPos = std::clamp(trackPos, w->bars[bar].nMin, w->bars[bar].nMax);
    // The message has only 16 bits for the position: 70000 arrives as 4464. For the two thumb
    // codes the full value, clamped to the bar's range, is in nTrackPos.
    const WPARAM wParam = MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(trackPos));
    PostMessage(hwnd, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, wParam, 0);
}

void DeliverDrop(HWND hwnd, const std::vector<std::string>& paths) {
    if (!AcceptsFiles(hwnd) || !TakesInput(hwnd) || paths.empty()) return;
    // The drop belongs to the receiver of WM_DROPFILES, who frees it with DragFinish. If the post
    // fails nobody will receive it, so it is freed here.
    auto* drop = new HDROP__{paths};
    LiveDrops().insert(drop);
    if (!PostMessage(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) DragFinish(drop);
}

void DeliverClientResize(HWND hwnd, int width, int height) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr || w->kind != UiWindow::Kind::Window) return;
    RECT window{};
    RECT client{};
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    if (client.right == width && client.bottom == height) return;
    // MoveWindow takes the outer size, so the present difference between window and client is
    // added: a window 808 wide with a client of 800 has 8, and a request for 640 moves it to 648.
    const int frameWidth = (window.right - window.left) - client.right;
    const int frameHeight = (window.bottom - window.top) - client.bottom;
    MoveWindow(hwnd, window.left, window.top, std::max(width, 0) + frameWidth, std::max(height, 0) + frameHeight, TRUE);
}

// A dialog gets the message sent, so it has been handled on return, as RunModalDialog needs.
// Another window gets it posted, and not at all while it is disabled.
void DeliverClose(HWND hwnd) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr) return;
    if (w->kind == UiWindow::Kind::Dialog)
        SendMessage(hwnd, WM_CLOSE, 0, 0);
    else if (IsWindowEnabled(hwnd))
        PostMessage(hwnd, WM_CLOSE, 0, 0);
}

// An id without a control is still sent, with a null control handle; only a disabled control or an
// ended dialog stops the command.
void DeliverDialogCommand(HWND dialog, int controlId) {
    HWND control = GetDlgItem(dialog, controlId);
    if (IsDialogEnded(dialog) || (control != nullptr && !IsWindowEnabled(control))) return;
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(controlId), BN_CLICKED),
                reinterpret_cast<LPARAM>(control));
}

void DeliverControlText(HWND control, const std::string& text) {
    const DialogControl* source = GetControlTemplate(control);
    if (source == nullptr || source->kind != DialogControl::Kind::EditText) return;
    // The text is set before EN_CHANGE is sent, so a procedure that reads the control on that
    // message sees the new text.
    SetWindowText(control, text.c_str());
    HWND dialog = GetParent(control);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(source->id), EN_CHANGE),
                reinterpret_cast<LPARAM>(control));
}

void DeliverListSelection(HWND control, int index, bool doubleClick) {
    const DialogControl* source = GetControlTemplate(control);
    if (source == nullptr || source->kind != DialogControl::Kind::ListBox || !IsWindowEnabled(control)) return;
    if (SendMessage(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0) == LB_ERR) return;
    HWND dialog = GetParent(control);
    const auto id = static_cast<WORD>(source->id);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(control));
    if (doubleClick && !IsDialogEnded(dialog))
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_DBLCLK), reinterpret_cast<LPARAM>(control));
}

// ---- File drops ---------------------------------------------------------------

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    UiWindow* w = Find(hwnd);
    if (w != nullptr) w->acceptFiles = accept != 0;
}

// Lengths returned leave out the terminator. A null buffer asks for the full length, so the caller
// needs one byte more; a short buffer gets a cut name: level.dat with size 5 gives "leve" and
// returns 4.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
    if (drop == nullptr || LiveDrops().count(drop) == 0) return 0;
    // Must precede the range test, which would refuse this index.
    if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->files.size());
    if (index >= drop->files.size()) return 0;
    const std::string& name = drop->files[index];
    if (buffer == nullptr) return static_cast<UINT>(name.size());
    if (size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(name.size(), size - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

void DragFinish(HDROP drop) {
    // Only a drop still in the set is deleted, so a second call for the same handle does nothing.
    if (drop != nullptr && LiveDrops().erase(drop) != 0) delete drop;
}
