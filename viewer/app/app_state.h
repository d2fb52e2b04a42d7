// Private to viewer/app: the previewer's process-wide state, one window and
// one page, and what the files of the room ask of each other.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/ui.h"
#include "viewer/edit/edit.h"
#include "viewer/io/load_page.h"
#include "viewer/io/save_page.h"
#include "viewer/view/display_paint.h"
#include "viewer/view/view.h"

// Resource identifiers of the previewer.
inline constexpr WORD kMenuId = 156;
inline constexpr WORD kAcceleratorsId = 157;
inline constexpr WORD kIconId = 155;
inline constexpr WORD kSelectionBitmapId = 149;
inline constexpr WORD kAngleDialogId = 146;
inline constexpr WORD kDespeckleDialogId = 148;
inline constexpr WORD kDiscardDialogId = 150;
inline constexpr WORD kInfoDialogId = 151;
inline constexpr WORD kErrorDialogId = 161;
inline constexpr WORD kPrintDialogId = 162;
inline constexpr int kAngleEdit = 1000;
inline constexpr int kSpeckEdit = 1002;
inline constexpr int kInfoPath = 1004;
inline constexpr int kInfoFormat = 1006;
inline constexpr int kInfoWidth = 1008;
inline constexpr int kInfoHeight = 1010;
inline constexpr int kInfoPages = 1012;
inline constexpr int kErrorText = 1210;
inline constexpr int kErrorIcon = 1216;
inline constexpr int kPrintList = 1220;
inline constexpr UINT kIdsSizeWithPixels = 9003;
inline constexpr UINT kIdsSizeMillimetres = 9005;
inline constexpr UINT kIdsOutOfMemory = 9007;

inline constexpr const char* kPreviewClassName = "PreviewWClass";

// Commands of menu 156.
enum Command : WORD {
    kCmdExit = 40002,
    kCmdActualSize = 40004,
    kCmdZoomIn = 40005,
    kCmdZoomOut = 40006,
    kCmdFit = 40007,
    kCmdDespeckle = 40008,
    kCmdRotateAngle = 40009,
    kCmdErase = 40010,
    kCmdDeskewLine = 40011,
    kCmdUndo = 40012,
    kCmdSave = 40013,
    kCmdRotateRight = 40014,
    kCmdRotate180 = 40015,
    kCmdRotateLeft = 40016,
    kCmdZoomSelection = 40017,
    kCmdOpen = 40018,
    kCmdSaveAs = 40019,
    kCmdInfo = 40020,
    kCmdNextPage = 40021,
    kCmdPreviousPage = 40022,
    kCmdPrint = 40023,
};

enum class LineMode { Off = 0, Armed = 1, Drawing = 2 };

struct SelectionState {
    LONG x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // drag start and end, client coordinates
    PageRect page{};                       // page rectangle, right and bottom exclusive
    bool hasSelection = false;
    HRGN region = nullptr;
    bool dragging = false;
    LineMode lineMode = LineMode::Off;
};

// Deletes the GDI objects and frees the records made at start.
struct PaintObjects {
    HBRUSH selectionBrush = nullptr;
    HPEN dottedPen = nullptr;
    HPALETTE palette = nullptr;
    std::unique_ptr<DisplayBitmapInfo> bitmapInfo;
    std::unique_ptr<DisplayPalette> logicalPalette;
};

struct PreviewerState {
    PageImage page;
    ViewState view;
    UndoCopy undo;
    char filePath[MAX_PATH] = "";
    bool modified = false;
    HINSTANCE languageModule = nullptr;
    SelectionState selection;
    int frameExtraWidth = 0;
    int frameExtraHeight = 0;
    int menuHeight = 0;
    int menuBarWidth = 0;
    PaintObjects paint;
    HWND errorDialog = nullptr;
    HWND mainWindow = nullptr;
    HACCEL accelerators = nullptr;
    double lastAngle = 0.0;
    UINT lastSpeckSize = 6;
};

extern PreviewerState g_previewer;

// The window side of the view and of loading (scroll bars, error box,
// selection, title, menu items, the modified flag, the undo copy).
LoadPageHost& PreviewHost();

LRESULT PreviewWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The command map (WM_COMMAND).
void OnCommand(HWND hwnd, WORD id);
// Mouse messages.
void OnMouse(HWND hwnd, UINT message, LPARAM lParam);
// WM_MOUSEWHEEL and WM_MOUSEHWHEEL: scroll; with Ctrl, zoom at the pointer.
void OnWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// WM_KEYDOWN that no accelerator took: the arrows, Page Up and Down, Space,
// Home, End, Ctrl+= and Ctrl+-. False for other keys.
bool OnNavigationKey(HWND hwnd, WPARAM key);
// Paint of the view, the selection frame and the deskew line.
void OnPaint(HWND hwnd);

// Dialogs. AskDiscard: dialog 150 gave 1 (discard), or nothing was
// modified. The numeric dialogs store the value and return true on OK.
bool AskDiscard(HWND hwnd);
bool AskAngle(HWND hwnd);
bool AskSpeckSize(HWND hwnd);
void ShowPageInfo(HWND hwnd);
// The modeless error box (string 9007), only when none is up.
void RaiseErrorDialog();

// File choices. Open: true with filePath set. Save As: what the chosen
// filter and path will do, nothing changed yet. A path that does not fit
// is refused with box 9010 naming it, and nothing changes.
bool ChooseOpenPath(HWND hwnd);
std::optional<SaveChoice> ChooseSavePath(HWND hwnd);

// After a page was loaded: view size = scaled size, the display buffer,
// scroll bars at 0, 0, the whole view rendered, the window sized to the
// page. repaint: then erase and repaint the client area.
void ResetViewForOpenedFile(HWND hwnd, bool repaint);
// Moves the window to 0, 0 sized to the scaled page with the menu wrap.
void SizeWindowToPage(HWND hwnd);
// LoadPage of filePath with the wait cursor.
bool LoadCurrentPath(HWND hwnd, std::int32_t pageIndex = 0);
// The window's title for the file: "Preview [path]", and which page of how
// many for a TIFF of several.
std::string PageTitle(const std::string& path);
// The title's "page %d of %d".
inline constexpr UINT kIdsPageOfPages = 9030;

// File > Print: dialog 162 picks a printer of the submitter's lookup from
// its list, then the page shown goes to it as a
// one-page Group 4 TIFF job, sent on a thread of its own while the window
// goes on; kPrintDoneMessage comes when it ended, and OnPrintDone says how
// in a box. No printer: box 9031 and no dialog. While a job is being sent,
// Print only beeps.
void PrintPage(HWND hwnd);
inline constexpr UINT kPrintDoneMessage = WM_APP + 1;
void OnPrintDone(HWND hwnd);
// A job is being sent (until OnPrintDone took its end).
bool PrintSending();
// The window goes: waits for a job still being sent (the network
// deadlines bound the wait), without a box.
void WaitForPrint();
inline constexpr UINT kIdsNoPrinters = 9031;
inline constexpr UINT kIdsPrintSent = 9032;      // followed by the printer's name
inline constexpr UINT kIdsPrintFailed = 9033;    // followed by the name and the reason
inline constexpr UINT kIdsPrintNotReady = 9034;  // the job's file could not be made
inline constexpr UINT kIdsPrintNoReason = 9035;  // the submitter noted no reason

// After a successful edit: arrow cursor, Save, Save As and Undo enabled,
// modified; with repaint the client area is repainted without erase.
void EditTail(HWND hwnd, bool repaint);
// An edit that failed for lack of memory: arrow cursor and the error box.
void EditFailed();

// The selection as the view host sees it.
void DeleteSelection();

// The client size now.
SIZE ClientSize(HWND hwnd);
