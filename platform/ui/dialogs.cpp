// Dialogs built from the module's templates: a dialog window with one child
// window per control, the dialog procedure called for its messages.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/resource/resource.h"
#include "platform/ui/ui_internal.h"

using ui_internal::ControlData;
using ui_internal::DialogData;
using ui_internal::Find;
using ui_internal::UiWindow;

namespace {

constexpr const char* kDialogClass = "VyrUiDialog";
constexpr const char* kControlClass = "VyrUiControl";

// Null for a dead handle and for a window that is no dialog. The window owns the data, so the
// pointer must not be kept past its destruction.
DialogData* DialogOf(HWND hwnd) {
    UiWindow* w = Find(hwnd);
    return w != nullptr ? w->dialog.get() : nullptr;
}

ControlData* ControlOf(HWND hwnd) {
    UiWindow* w = Find(hwnd);
    return w != nullptr ? w->control.get() : nullptr;
}

// Offers messages to the dialog procedure first and falls back to defaults when it returns 0.
// WM_INITDIALOG is the exception: its 0 is an answer too, which MakeDialog needs to settle the
// focus.
LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogData* d = DialogOf(hwnd);
    // proc is null until MakeDialog has made the controls, so messages sent during creation take
    // the defaults below.
    if (d != nullptr && d->proc != nullptr && message != WM_NCCREATE && message != WM_NCDESTROY) {
        const INT_PTR handled = d->proc(hwnd, message, wParam, lParam);
        if (handled != 0 || message == WM_INITDIALOG) return handled;
    }
    switch (message) {
    case WM_CLOSE:
        // Closing a dialog is its Cancel, never a destroy behind its back.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
        return DefWindowProc(hwnd, message, wParam, lParam);
    default:
        return 0;
    }
}

// The list box messages; nullopt for any other message.
std::optional<LRESULT> ListMessage(HWND hwnd, ControlData& c, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto index = static_cast<std::intptr_t>(wParam);
    const bool valid = index >= 0 && index < static_cast<std::intptr_t>(c.items.size());
    switch (message) {
    case LB_ADDSTRING: {
        const char* text = reinterpret_cast<const char*>(lParam);
        c.items.emplace_back(text != nullptr ? text : "");
        CurrentUiBackend().ControlChanged(hwnd);
        return static_cast<LRESULT>(c.items.size() - 1);
    }
    case LB_RESETCONTENT:
        c.items.clear();
        c.current = -1;
        CurrentUiBackend().ControlChanged(hwnd);
        return 0;
    case LB_SETCURSEL:
        // -1 takes the selection away and, as any index outside, gives LB_ERR.
        c.current = valid ? static_cast<int>(index) : -1;
        CurrentUiBackend().ControlChanged(hwnd);
        return valid ? static_cast<LRESULT>(index) : LB_ERR;
    case LB_GETCURSEL: return c.current >= 0 ? c.current : LB_ERR;
    case LB_GETCOUNT: return static_cast<LRESULT>(c.items.size());
    case LB_GETTEXTLEN: return valid ? static_cast<LRESULT>(c.items[index].size()) : LB_ERR;
    case LB_GETTEXT:
        if (!valid || lParam == 0) return LB_ERR;
        std::memcpy(reinterpret_cast<char*>(lParam), c.items[index].c_str(), c.items[index].size() + 1);
        return static_cast<LRESULT>(c.items[index].size());
    default: return std::nullopt;
    }
}

LRESULT ControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlData* c = ControlOf(hwnd);
    if (c != nullptr && c->source->kind == DialogControl::Kind::ListBox)
        if (const std::optional<LRESULT> r = ListMessage(hwnd, *c, message, wParam, lParam)) return *r;
    switch (message) {
    case WM_SETTEXT: {
        const LRESULT r = DefWindowProc(hwnd, message, wParam, lParam);
        if (c != nullptr) {
            c->selStart = c->selEnd = 0;
            CurrentUiBackend().ControlChanged(hwnd);
        }
        return r;
    }
    case EM_SETSEL: {
        if (c == nullptr) return 0;
        const int length = static_cast<int>(GetWindowTextString(hwnd).size());
        const auto start = static_cast<std::intptr_t>(wParam);
        const auto end = static_cast<std::intptr_t>(lParam);
        // A start of -1 removes the selection; an end of -1 is the end.
        if (start < 0) {
            c->selStart = c->selEnd = length;
        } else {
            c->selStart = static_cast<int>(std::min<std::intptr_t>(start, length));
            c->selEnd = end < 0 ? length : static_cast<int>(std::min<std::intptr_t>(end, length));
            if (c->selEnd < c->selStart) std::swap(c->selStart, c->selEnd);
        }
        CurrentUiBackend().ControlChanged(hwnd);
        return 0;
    }
    case EM_GETSEL:
        if (c == nullptr) return 0;
        if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(c->selStart);
        if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(c->selEnd);
        return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(c->selStart), static_cast<WORD>(c->selEnd)));
    case EM_LIMITTEXT:
        return 0;
    case WM_SETICON: {
        if (c == nullptr) return 0;
        HICON previous = c->icon;
        c->icon = reinterpret_cast<HICON>(lParam);
        CurrentUiBackend().ControlChanged(hwnd);
        return reinterpret_cast<LRESULT>(previous);
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void RegisterClasses() {
    static const bool registered = [] {
        WNDCLASS dialog{};
        dialog.lpfnWndProc = DialogWindowProc;
        dialog.lpszClassName = kDialogClass;
        RegisterClass(&dialog);
        WNDCLASS control{};
        control.lpfnWndProc = ControlWindowProc;
        control.lpszClassName = kControlClass;
        RegisterClass(&control);
        return true;
    }();
    (void)registered;
}

// Only numbered templates are found: a null instance or name, or a name that is a real string,
// gives null.
const DialogTemplate* TemplateOf(HINSTANCE instance, const char* name) {
    if (instance == nullptr || name == nullptr || !IS_INTRESOURCE(name)) return nullptr;
    return FindDialog(instance, static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name)));
}

// Makes the controls in template order, which d.controls keeps for the tab order and for searches.
// Each control points into the template, so the template has to outlive the dialog.
void MakeControls(HWND dialog, DialogData& d, HINSTANCE instance) {
    for (const DialogControl& source : d.source->controls) {
        auto c = std::make_unique<ControlData>();
        c->source = &source;
        c->dialog = dialog;
        // The data waits as pending while CreateWindowEx makes the window it belongs to. Taking it
        // back afterwards keeps a failed creation from leaving it to the next window.
        ui_internal::SetPendingControl(std::move(c));
        HWND control = CreateWindowEx(0, kControlClass, source.text.c_str(), (source.style | WS_CHILD),
                                      source.rect.x, source.rect.y, source.rect.cx, source.rect.cy, dialog,
                                      reinterpret_cast<HMENU>(static_cast<std::intptr_t>(source.id)), instance, nullptr);
        ui_internal::TakePendingControl();
        if (control != nullptr) d.controls.push_back(control);
        if (control != nullptr && source.kind == DialogControl::Kind::Icon && source.iconId != 0)
            SendMessage(control, WM_SETICON, ICON_BIG,
                        reinterpret_cast<LPARAM>(LoadIcon(instance, MAKEINTRESOURCE(source.iconId))));
        if (control != nullptr && (source.style & WS_DISABLED) != 0) EnableWindow(control, FALSE);
    }
}

// The first control that takes the keyboard: an edit or a list, else a button.
HWND FirstFocusable(const DialogData& d) {
    for (HWND c : d.controls) {
        const DialogControl::Kind kind = ControlOf(c)->source->kind;
        if (kind == DialogControl::Kind::EditText || kind == DialogControl::Kind::ListBox) return c;
    }
    for (HWND c : d.controls)
        if (ControlOf(c)->source->kind == DialogControl::Kind::DefPushButton) return c;
    return d.controls.empty() ? nullptr : d.controls.front();
}

// Common to modal and modeless dialogs. Returns the dialog with WM_INITDIALOG already handled, or
// null when the template is not found or the window cannot be made.
HWND MakeDialog(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM initParam, bool modeless) {
    const DialogTemplate* source = TemplateOf(instance, name);
    if (source == nullptr) return nullptr;
    ui_internal::EnsureHooks();
    RegisterClasses();
    auto data = std::make_unique<DialogData>();
    data->source = source;
    data->owner = IsWindow(owner) ? owner : nullptr;
    data->modeless = modeless;
    ui_internal::SetPendingDialog(std::move(data));
    // WS_VISIBLE is held back so that nothing shows before the dialog is filled in; the callers
    // show it.
    HWND dialog = CreateWindowEx(0, kDialogClass, source->caption.c_str(), (source->style & ~WS_VISIBLE) | WS_POPUP,
                                 source->rect.x, source->rect.y, source->rect.cx, source->rect.cy,
                                 IsWindow(owner) ? owner : nullptr, nullptr, instance, nullptr);
    ui_internal::TakePendingDialog();
    if (dialog == nullptr) return nullptr;
    DialogData* d = DialogOf(dialog);
    MakeControls(dialog, *d, instance);
    // Set only now, so WM_INITDIALOG is the first message the procedure sees and the controls are
    // there for it.
    d->proc = proc;
    HWND focus = FirstFocusable(*d);
    // Nonzero accepts the proposed focus; 0 means the procedure has placed it itself.
    if (SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam) != 0 && focus != nullptr)
        SetFocus(focus);
    return dialog;
}

// Takes the whole text or nothing: blanks may surround the number, but 12a and an empty text fail,
// and *value is then untouched. A sign is read only when isSigned, so -5 fails as unsigned.
bool ParseInt(const std::string& text, bool isSigned, UINT* value) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (isSigned && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    std::uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        // Checked at each digit, so v stays within 32 bits and the next v * 10 + 9 cannot overflow
        // 64. 4294967295 passes, 4294967296 does not.
        if (v > 0xFFFFFFFFull) return false;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '\0') return false;
    if (isSigned) {
        // The negative side reaches one further: -2147483648 is taken, 2147483648 is not.
        if (v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
        const std::int64_t s = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
        *value = static_cast<UINT>(static_cast<std::int32_t>(s));
    } else {
        *value = static_cast<UINT>(v);
    }
    return true;
}

}  // namespace

INT_PTR DialogBoxParam(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
    HWND dialog = MakeDialog(instance, templateName, owner, proc, initParam, false);
    if (dialog == nullptr) return -1;
    // The owner takes no input while its dialog runs.
    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    // WM_INITDIALOG may already have called EndDialog; the dialog is then never shown, but its
    // result still counts.
    if (!IsDialogEnded(dialog)) {
        ShowWindow(dialog, SW_SHOW);
        CurrentUiBackend().RunModalDialog(dialog);
    }
    // Read before DestroyWindow, because the result is kept with the window. The owner is enabled
    // again before that too, so that it can take the activation when the dialog goes; one that was
    // disabled at the start stays disabled.
    const INT_PTR result = GetDialogResult(dialog);
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    DestroyWindow(dialog);
    if (ownerWasEnabled) SetForegroundWindow(owner);
    return result;
}

HWND CreateDialogParam(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
    HWND dialog = MakeDialog(instance, templateName, owner, proc, initParam, true);
    if (dialog == nullptr) return nullptr;
    const DialogTemplate* source = GetDialogTemplate(dialog);
    // Tested on the template, since MakeDialog took WS_VISIBLE off the window. Without that style
    // the caller has to show the dialog.
    if (source != nullptr && (source->style & WS_VISIBLE) != 0) {
        ShowWindow(dialog, SW_SHOW);
        CurrentUiBackend().ShowModelessDialog(dialog);
    }
    return dialog;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogData* d = DialogOf(dialog);
    if (d == nullptr) return 0;
    // Only marks the end and tells the backend; DialogBoxParam destroys a modal dialog's window
    // later. The first result stands, and later calls still return 1.
    if (!d->ended) {
        d->ended = true;
        d->result = result;
        CurrentUiBackend().DialogEnded(dialog);
    }
    return 1;
}

HWND GetDlgItem(HWND dialog, int controlId) {
    DialogData* d = DialogOf(dialog);
    if (d == nullptr) return nullptr;
    // IsWindow comes first because the list may hold destroyed controls, for which ControlOf
    // returns null. Of equal ids the first in the template wins.
    for (HWND c : d->controls)
        if (IsWindow(c) && ControlOf(c)->source->id == controlId) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    ControlData* c = ControlOf(control);
    return c != nullptr ? c->source->id : 0;
}

BOOL SetDlgItemText(HWND dialog, int controlId, const char* text) {
    HWND c = GetDlgItem(dialog, controlId);
    return c != nullptr ? SetWindowText(c, text) : 0;
}

UINT GetDlgItemText(HWND dialog, int controlId, char* buffer, int maxCount) {
    if (buffer != nullptr && maxCount > 0) buffer[0] = '\0';
    HWND c = GetDlgItem(dialog, controlId);
    return c != nullptr ? static_cast<UINT>(GetWindowText(c, buffer, maxCount)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int controlId, UINT value, BOOL isSigned) {
    char text[16];
    if (isSigned)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    else
        std::snprintf(text, sizeof text, "%u", value);
    return SetDlgItemText(dialog, controlId, text);
}

UINT GetDlgItemInt(HWND dialog, int controlId, BOOL* translated, BOOL isSigned) {
    // A 0 comes back for failure as well as for the number 0; only translated tells them apart.
    if (translated != nullptr) *translated = 0;
    HWND c = GetDlgItem(dialog, controlId);
    UINT value = 0;
    if (c == nullptr || !ParseInt(GetWindowTextString(c), isSigned != 0, &value)) return 0;
    if (translated != nullptr) *translated = 1;
    return value;
}

LRESULT SendDlgItemMessage(HWND dialog, int controlId, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, controlId);
    return c != nullptr ? SendMessage(c, message, wParam, lParam) : 0;
}

const DialogTemplate* GetDialogTemplate(HWND dialog) {
    DialogData* d = DialogOf(dialog);
    return d != nullptr ? d->source : nullptr;
}

std::vector<HWND> GetDialogControls(HWND dialog) {
    DialogData* d = DialogOf(dialog);
    return d != nullptr ? d->controls : std::vector<HWND>{};
}

const DialogControl* GetControlTemplate(HWND control) {
    ControlData* c = ControlOf(control);
    return c != nullptr ? c->source : nullptr;
}

// A dialog that is gone counts as ended, so a loop that tests this stops even when the window was
// destroyed without EndDialog.
bool IsDialogEnded(HWND dialog) {
    DialogData* d = DialogOf(dialog);
    return d == nullptr || d->ended;
}

INT_PTR GetDialogResult(HWND dialog) {
    DialogData* d = DialogOf(dialog);
    return d != nullptr ? d->result : 0;
}

bool IsModelessDialog(HWND dialog) {
    DialogData* d = DialogOf(dialog);
    return d != nullptr && d->modeless;
}

std::pair<int, int> GetEditSelection(HWND control) {
    ControlData* c = ControlOf(control);
    return c != nullptr ? std::pair{c->selStart, c->selEnd} : std::pair{0, 0};
}

HICON GetControlIcon(HWND control) {
    ControlData* c = ControlOf(control);
    return c != nullptr ? c->icon : nullptr;
}

std::vector<std::string> GetListItems(HWND control) {
    ControlData* c = ControlOf(control);
    return c != nullptr ? c->items : std::vector<std::string>{};
}

int GetListSelection(HWND control) {
    ControlData* c = ControlOf(control);
    return c != nullptr ? c->current : -1;
}
