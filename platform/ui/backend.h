// The seam between the window system's core (ui.h) and what shows it. The
// core keeps every window's state and draws into its framebuffer; a backend
// shows windows, menus, scroll bars, dialogs and file choosers and turns the
// user's input into messages through the Deliver... calls below. The
// program installs one at start; without one nothing is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/resource/resource_types.h"
#include "platform/ui/ui_types.h"

// A window's client-area pixels, 0x00RRGGBB, rows top first.
struct Framebuffer {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct FileDialogRequest {
    bool save = false;
    HWND owner = nullptr;
    std::string title;
    // Name and pattern of each filter, in order.
    std::vector<std::pair<std::string, std::string>> filters;
    DWORD filterIndex = 1;  // 1-based
    std::string initialName;
};

struct FileDialogChoice {
    std::string path;
    DWORD filterIndex = 1;
};

class UiBackend {
public:
    virtual ~UiBackend();

    // Top-level windows (not dialogs or their controls).
    virtual void WindowCreated(HWND /*hwnd*/) {}
    virtual void WindowDestroyed(HWND /*hwnd*/) {}
    // Position, size, title, visibility, enabled state or menu changed.
    virtual void WindowChanged(HWND /*hwnd*/) {}
    // An item of hwnd's menu changed state (null: of any window's menu).
    virtual void MenuChanged(HWND /*hwnd*/) {}
    virtual void ScrollBarChanged(HWND /*hwnd*/, int /*bar*/) {}
    // The framebuffer has new pixels in rect.
    virtual void Present(HWND /*hwnd*/, const RECT& /*rect*/) {}
    // The current cursor (a system cursor number such as 32514 for the
    // wait cursor; 0 for none), and a beep of a MessageBeep type.
    virtual void CursorChanged(UINT /*cursorId*/) {}
    // The language of the program's resource module ("en", "jp", ...): the
    // backend's own texts (file dialogs, standard buttons) follow it.
    virtual void LanguageChanged(const std::string& /*code*/) {}
    virtual void Beep(UINT /*type*/) {}

    // Frame, caption, menu lines and scroll bars around the client area.
    virtual RECT ClientInsets(HWND hwnd) = 0;
    virtual int SystemMetric(int index) = 0;
    // Dots per inch of the screen that shows hwnd (null: the main one).
    virtual UINT WindowDpi(HWND /*hwnd*/) { return 96; }
    // Screen rectangle of a top-level menu item.
    virtual bool MenuItemRect(HWND hwnd, UINT position, RECT* rect) = 0;

    // Runs the dialog until the core marks it ended (DialogEnded); the
    // dialog and its controls exist and WM_INITDIALOG has been handled.
    virtual void RunModalDialog(HWND dialog) = 0;
    virtual void ShowModelessDialog(HWND dialog) = 0;
    // EndDialog was called, or a modeless dialog is going.
    virtual void DialogEnded(HWND dialog) = 0;
    // A control's text, enabled state, selection, icon or the focus changed.
    virtual void ControlChanged(HWND /*control*/) {}

    virtual std::optional<FileDialogChoice> ChooseFile(const FileDialogRequest& request) = 0;

    // GetMessage has nothing to return: wait for input and handle it.
    virtual void WaitForInput() = 0;
    // A message from another thread waits: WaitForInput returns (called on
    // that other thread).
    virtual void WakeForInput() {}
    // False for a backend with no input of its own to wait for (GetMessage
    // then waits as platform/win does without a window system).
    virtual bool WaitsForInput() const { return true; }
};

// Shows nothing and answers nothing: a window has no frame, every metric is
// 0, a modal dialog is closed as if nobody answered it and a file dialog is
// cancelled. In use while the program has installed no backend.
class NullUiBackend : public UiBackend {
public:
    RECT ClientInsets(HWND hwnd) override;
    int SystemMetric(int index) override;
    bool MenuItemRect(HWND hwnd, UINT position, RECT* rect) override;
    void RunModalDialog(HWND dialog) override;
    void ShowModelessDialog(HWND dialog) override;
    void DialogEnded(HWND dialog) override;
    std::optional<FileDialogChoice> ChooseFile(const FileDialogRequest& request) override;
    void WaitForInput() override;
    bool WaitsForInput() const override;
};

// Installs backend and returns the previous one (null for none).
UiBackend* SetUiBackend(UiBackend* backend);
UiBackend& CurrentUiBackend();

// ---- What a backend reads -----------------------------------------------------------

const Framebuffer* GetWindowFramebuffer(HWND hwnd);
const Menu* GetMenuSource(HMENU menu);
// Whether the menu command is grayed.
bool IsMenuCommandGrayed(HMENU menu, UINT id);
std::string GetWindowTextString(HWND hwnd);
HWND GetWindowOwner(HWND hwnd);
// Dialogs: the template they were built from, their controls in tab order.
const DialogTemplate* GetDialogTemplate(HWND dialog);
std::vector<HWND> GetDialogControls(HWND dialog);
const DialogControl* GetControlTemplate(HWND control);
bool IsDialogEnded(HWND dialog);
INT_PTR GetDialogResult(HWND dialog);
bool IsModelessDialog(HWND dialog);
// An edit control's selection (start, end), a static control's icon.
std::pair<int, int> GetEditSelection(HWND control);
HICON GetControlIcon(HWND control);
// A list box's items and its selected item (-1: none).
std::vector<std::string> GetListItems(HWND control);
int GetListSelection(HWND control);
const ImageResource* GetIconImage(HICON icon);  // null for system icons
UINT GetSystemIconId(HICON icon);                // 0 for resource icons
bool HasScrollBar(HWND hwnd, int bar);
SCROLLINFO GetScrollBarState(HWND hwnd, int bar);
bool AcceptsFiles(HWND hwnd);

// ---- What a backend delivers -----------------------------------------------------------

// Mouse input for the client area: posted to the capture window, else to
// hwnd, unless it is hidden or disabled. Keeps the button states for
// GetKeyState.
void DeliverMouse(HWND hwnd, UINT message, int x, int y);
// A turn of the wheel over the client area at (x, y), in WHEEL_DELTA units
// a notch: WM_MOUSEWHEEL (WM_MOUSEHWHEEL across) with the modifier keys
// reported by DeliverModifiers before it.
void DeliverWheel(HWND hwnd, int x, int y, int delta, bool horizontal);
// A key (virtual-key code; ch the character it produced, 0 for none) to
// hwnd; keeps the key states. Modifier keys are reported by
// DeliverModifiers before the key.
void DeliverKey(HWND hwnd, int virtualKey, unsigned ch);
void DeliverModifiers(bool shift, bool control, bool alt);
// A menu command chosen: posts WM_COMMAND (id, 0) unless it is grayed.
void DeliverMenuCommand(HWND hwnd, UINT id);
// A scroll bar moved: posts WM_HSCROLL / WM_VSCROLL with the code; for the
// thumb codes the track position is kept for SIF_TRACKPOS.
void DeliverScroll(HWND hwnd, int bar, int code, int trackPos);
// Files dropped: posts WM_DROPFILES when the window accepts files.
void DeliverDrop(HWND hwnd, const std::vector<std::string>& paths);
// The user resized the client area: the window rectangle follows, WM_SIZE.
void DeliverClientResize(HWND hwnd, int width, int height);
// The close box: posts WM_CLOSE to a window, or sends a dialog WM_CLOSE.
void DeliverClose(HWND hwnd);
// A dialog button was pressed: WM_COMMAND (id, BN_CLICKED) to the dialog.
void DeliverDialogCommand(HWND dialog, int controlId);
// The user typed into an edit control.
void DeliverControlText(HWND control, const std::string& text);
// The user selected an item of a list box (a double click: and chose it):
// WM_COMMAND (id, LBN_SELCHANGE), then (id, LBN_DBLCLK), to the dialog.
void DeliverListSelection(HWND control, int index, bool doubleClick);
// Nobody answered a modal dialog: WM_CLOSE, and when its procedure ignores
// that, EndDialog with IDCANCEL, so that no caller waits for ever.
void CloseUnansweredDialog(HWND dialog);
