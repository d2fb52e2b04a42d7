// Driving the Qt backend's real widgets, for tests, the demo's tour and the
// benchmarks: the same Qt events and signals a person's input makes, and
// pictures of what is shown. Linked only by those programs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/qt_widgets.h"  // QtClientPaintCount

// Handles Qt's pending events (and paints) without waiting.
void QtProcessEvents();
// The client area as Qt paints it (0x00RRGGBB).
Framebuffer QtGrabClient(HWND hwnd);
// The whole top-level window (menu bar, client, scroll bars) as a PNG file.
bool QtSaveWindowImage(HWND hwnd, const std::string& path);
std::string QtWindowTitle(HWND hwnd);
// Whether the menu bar's action of the command is enabled; the texts of
// the menu bar's titles.
bool QtMenuCommandEnabled(HWND hwnd, UINT id);
std::vector<std::string> QtMenuTitles(HWND hwnd);
// Triggers the menu bar's action of the command, as a click on it does.
bool QtTriggerMenuCommand(HWND hwnd, UINT id);
// Mouse events on the client widget, in client coordinates:
// WM_LBUTTONDOWN, WM_MOUSEMOVE (button held), WM_LBUTTONUP, WM_RBUTTONDOWN,
// WM_RBUTTONUP.
void QtSendMouse(HWND hwnd, UINT message, int x, int y);
// A key press on the client widget: a Qt key code and modifier bits
// (Qt::KeyboardModifiers as an integer).
void QtSendKey(HWND hwnd, int qtKey, int qtModifiers, const std::string& text);
// A drop of URLs on the client widget, each written encoded as a file
// manager sends it ("file:///scans/a%20b.tif").
void QtSendDrop(HWND hwnd, const std::vector<std::string>& encodedUrls);

// Scripts for the next modal dialogs, file dialogs and message boxes that
// Qt shows, in order; each runs once the dialog is on the screen and works
// its widgets. A dialog left open by its script is closed (Escape; a
// message box then gives its default button).
struct QtDialogDriver;
using QtDialogScript = std::function<void(QtDialogDriver&)>;
void QtScriptDialogs(std::vector<QtDialogScript> scripts);

struct QtDialogDriver {
    void* widget = nullptr;  // the QDialog or QFileDialog
    HWND dialog = nullptr;   // null for a file dialog
    std::string Title() const;
    // Template dialogs: type into an edit, click a button, pick a row of a
    // list (a double click chooses it too), read a control (a list: the
    // row picked) and a list's rows.
    void Type(int controlId, const std::string& text) const;
    void Click(int controlId) const;
    void Select(int controlId, int row, bool doubleClick = false) const;
    std::string Text(int controlId) const;
    std::vector<std::string> Items(int controlId) const;
    // A picture of the dialog as it is shown.
    bool SaveImage(const std::string& path) const;
    // File dialogs: the filters offered, the one selected (1-based), and a
    // choice of a path and filter, accepted as with the dialog's button.
    std::vector<std::string> Filters() const;
    int SelectedFilter() const;
    void Choose(const std::string& path, int filterIndex) const;
};

// For a program driven from outside (xdotool in a real X server): each
// dialog, file dialog and message box Qt shows is written to the file at
// path once it is on the screen, and left to the person. Appended, one
// block per dialog: "dialog TITLE", "text TEXT" (a message box; line ends
// written as \n), "button TEXT" for each visible push button, then "end".
void QtReportDialogs(const std::string& path);

// A driver for a dialog on the screen now (a modeless one, say); its
// widget is null when Qt shows no such dialog.
QtDialogDriver QtDriverFor(HWND dialog);
// Whether Qt takes input for the window now (false while it is disabled).
bool QtWindowEnabled(HWND hwnd);
