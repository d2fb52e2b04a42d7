// The command map of WM_COMMAND, the edit tail, and the view reset and
// window sizing after a page was loaded.
#include <cmath>
#include <cstdio>

#include "viewer/app/app.h"
#include "viewer/app/app_state.h"
#include "viewer/io/save_page.h"

namespace {

// Carries out the menu commands on the one page held in g_previewer. OnCommand first drops
// commands whose page, selection or unsaved changes are lacking, then calls a handler. Edits that
// keep the page size re-render the view where it is scrolled, while quarter turns rebuild the
// scaled size, the zoom tables and the view. Successful edits end in EditTail, which marks the
// page as modified; failed ones end in EditFailed. Loading a page is followed by
// ResetViewForOpenedFile, which fits the view and the window to it.
void ShowCursor(const char* cursor) { SetCursor(LoadCursor(nullptr, cursor)); }

bool HasPage() { return g_previewer.page.loaded && g_previewer.page.bits != nullptr; }

// Without a selection the whole page is meant. Right and bottom are exclusive, so width and height
// serve as they are: a page of 1000 by 500 gives 0, 0, 1000, 500.
PageRect SelectionOrPage() {
    if (g_previewer.selection.hasSelection) return g_previewer.selection.page;
    return {0, 0, g_previewer.page.width, g_previewer.page.height};
}

// The three items change together: an edit enables them through EditTail, and a successful save
// greys them, Undo included.
void SetMenuItems(HWND hwnd, bool enabled) {
    HMENU menu = GetMenu(hwnd);
    const UINT flags = MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED);
    EnableMenuItem(menu, kCmdSave, flags);
    EnableMenuItem(menu, kCmdSaveAs, flags);
    EnableMenuItem(menu, kCmdUndo, flags);
}

}  // namespace

void EditTail(HWND hwnd, bool repaint) {
    ShowCursor(IDC_ARROW);
    SetMenuItems(hwnd, true);
    g_previewer.modified = true;
    if (repaint) {
        InvalidateRect(hwnd, nullptr, FALSE);
        // UpdateWindow has the paint done at once instead of when the message queue runs empty.
        UpdateWindow(hwnd);
    }
}

void EditFailed() {
    ShowCursor(IDC_ARROW);
    RaiseErrorDialog();
}

namespace {

// Redraws the display buffer at the present scroll position and view size. The screen changes only
// when the client area is invalidated afterwards.
bool RerenderCurrentView() {
    ViewState& v = g_previewer.view;
    return RenderView(g_previewer.page, v, PreviewHost(), v.scrollX, v.scrollY, v.viewWidth, v.viewHeight);
}

// An edit that keeps the page size: re-render and the edit tail.
void FinishSameSizeEdit(HWND hwnd, bool ok) {
    if (!ok) {
        EditFailed();
        return;
    }
    if (!RerenderCurrentView()) return;
    EditTail(hwnd, true);
}

// The page size changed: the scaled size at the current zoom, its tables,
// the client as view, a reset view. False when the tables could not be made.
bool RebuildView(HWND hwnd) {
    ViewState& v = g_previewer.view;
    SetScaledSize(g_previewer.page, v, v.zoom);
    if (!BuildZoomTables(g_previewer.page, v, PreviewHost())) return false;
    const SIZE client = ClientSize(hwnd);
    // ResetView gets the view size through v, so the client size must be stored before the call.
    v.viewWidth = client.cx;
    v.viewHeight = client.cy;
    ResetView(g_previewer.page, v, PreviewHost());
    return true;
}

// A quarter turn swaps the sides, 1000 by 500 becoming 500 by 1000, so the old scaled size and
// tables no longer fit and the view is rebuilt, not just re-rendered.
void QuarterTurn(HWND hwnd, bool right) {
    ShowCursor(IDC_WAIT);
    const bool ok = right ? RotateRight90(g_previewer.page, g_previewer.undo)
                          : RotateLeft90(g_previewer.page, g_previewer.undo);
    if (!ok) {
        EditFailed();
        return;
    }
    if (!RebuildView(hwnd)) return;
    EditTail(hwnd, false);
}

void Undo(HWND hwnd) {
    // Greyed before the copy is used, so undo is offered once per edit; the next EditTail enables
    // it again.
    EnableMenuItem(GetMenu(hwnd), kCmdUndo, MF_BYCOMMAND | MF_GRAYED);
    // Below 0 the restore failed, 1 means the page size changed and the view must be rebuilt, and
    // otherwise a re-render is enough. The modified flag is left alone, so the discard question is
    // still asked after an undo.
    const int changed = RestoreUndoCopy(g_previewer.page, g_previewer.undo);
    if (changed < 0) {
        RaiseErrorDialog();
    } else if (changed == 1) {
        RebuildView(hwnd);
    } else if (RerenderCurrentView()) {
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
    }
}

bool SaveTo(HWND hwnd, const char* path) {
    ShowCursor(IDC_WAIT);
    const int saved = SavePage(hwnd, g_previewer.page, path);
    ShowCursor(IDC_ARROW);
    // A failed save said so; the page stays marked as changed.
    if (saved != 0) return false;
    g_previewer.modified = false;
    SetMenuItems(hwnd, false);
    return true;
}

void SaveAs(HWND hwnd) {
    const std::optional<SaveChoice> choice = ChooseSavePath(hwnd);
    if (!choice) return;
    // The choice holds only for a save that worked: after a failed one the
    // format, the path and the title stay those of the file on disk, so that
    // a later Save does not write the old file in the new format.
    PageImage& page = g_previewer.page;
    const SaveChoice before{g_previewer.filePath, page.format, page.tiffCompression};
    ApplySaveChoice(page, *choice);
    if (!SaveTo(hwnd, choice->path.c_str())) {
        ApplySaveChoice(page, before);
        return;
    }
    std::snprintf(g_previewer.filePath, sizeof g_previewer.filePath, "%s", choice->path.c_str());
    SetWindowText(hwnd, PageTitle(choice->path).c_str());
}

// The page of the path loaded, or nothing of the old page left on the screen.
void ShowLoaded(HWND hwnd, bool loaded) {
    if (loaded) {
        ResetViewForOpenedFile(hwnd, true);
    } else {
        FreeDisplay(g_previewer.view);
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
    }
}

void Open(HWND hwnd) {
    if (!AskDiscard(hwnd) || !ChooseOpenPath(hwnd)) return;
    ShowLoaded(hwnd, LoadCurrentPath(hwnd));
}

// Next or previous page of a file of several: a changed page is asked about
// first, as for another file.
void TurnPage(HWND hwnd, std::int32_t step) {
    const PageSource& source = g_previewer.page.source;
    const std::int32_t index = source.pageIndex + step;
    if (index < 0 || index >= source.pageCount) {
        MessageBeep(0);
        return;
    }
    if (!AskDiscard(hwnd)) return;
    ShowLoaded(hwnd, LoadCurrentPath(hwnd, index));
}

void Despeckle(HWND hwnd) {
    if (!AskSpeckSize(hwnd)) return;
    ShowCursor(IDC_WAIT);
    // Taken after the dialog has closed. The speck size needs no passing along, as AskSpeckSize
    // stored it in lastSpeckSize.
    const PageRect r = SelectionOrPage();
    // The leading :: picks the edit function for the page, not this handler of the same name.
    FinishSameSizeEdit(hwnd, ::Despeckle(g_previewer.page, g_previewer.undo,
                                         static_cast<std::int32_t>(g_previewer.lastSpeckSize), r.left, r.top, r.right,
                                         r.bottom));
}

void RotateAngle(HWND hwnd) {
    if (!AskAngle(hwnd)) return;
    // The dialog works in degrees, the edit in radians: 45 degrees become about 0.785.
    const double radians = g_previewer.lastAngle * kRadiansPerDegree;
    ShowCursor(IDC_WAIT);
    FinishSameSizeEdit(hwnd, RotateByAngle(g_previewer.page, g_previewer.undo, radians));
}

void Erase(HWND hwnd) {
    ShowCursor(IDC_WAIT);
    // There is no fallback to the whole page here: OnCommand lets Erase through only when a
    // selection exists.
    const PageRect r = g_previewer.selection.page;
    FinishSameSizeEdit(hwnd, EraseArea(g_previewer.page, g_previewer.undo, r.left, r.top, r.right, r.bottom));
}

void ArmDeskewLine(HWND hwnd) {
    DeleteSelection();
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    // OnCommand switches the line mode off before each command, so arming has to happen in here,
    // after that. Choosing another command disarms the line again.
    g_previewer.selection.lineMode = LineMode::Armed;
}

void Zoom(HWND hwnd, WORD id) {
    const SIZE c = ClientSize(hwnd);
    PageImage& page = g_previewer.page;
    ViewState& view = g_previewer.view;
    switch (id) {
    case kCmdActualSize: ZoomActualSize(page, view, PreviewHost(), c.cx, c.cy); break;
    case kCmdZoomIn: ZoomIn(page, view, PreviewHost(), c.cx, c.cy); break;
    case kCmdZoomOut: ZoomOut(page, view, PreviewHost(), c.cx, c.cy); break;
    case kCmdFit: ZoomFit(page, view, PreviewHost(), c.cx, c.cy); break;
    // Only the zoom to the selection is left for this branch, and OnCommand has checked that there
    // is one.
    default: ZoomToSelection(page, view, PreviewHost(), c.cx, c.cy, g_previewer.selection.page); break;
    }
}

// Commands that do nothing without a page; those two also need a selection.
bool NeedsPage(WORD id) {
    // Save and Save As are left out because OnCommand tests them on their own, together with the
    // modified flag.
    return id != kCmdExit && id != kCmdOpen && id != kCmdSave && id != kCmdSaveAs;
}
bool NeedsSelection(WORD id) { return id == kCmdErase || id == kCmdZoomSelection; }

}  // namespace

void OnCommand(HWND hwnd, WORD id) {
    g_previewer.selection.lineMode = LineMode::Off;
    if (NeedsPage(id) && !HasPage()) return;
    if (NeedsSelection(id) && !g_previewer.selection.hasSelection) return;
    if ((id == kCmdSave || id == kCmdSaveAs) && (!g_previewer.modified || !HasPage())) return;
    switch (id) {
    case kCmdExit:
        if (AskDiscard(hwnd)) DestroyWindow(hwnd);
        break;
    case kCmdActualSize:
    case kCmdZoomIn:
    case kCmdZoomOut:
    case kCmdFit:
    case kCmdZoomSelection: Zoom(hwnd, id); break;
    case kCmdDespeckle: Despeckle(hwnd); break;
    case kCmdRotateAngle: RotateAngle(hwnd); break;
    case kCmdErase: Erase(hwnd); break;
    case kCmdDeskewLine: ArmDeskewLine(hwnd); break;
    case kCmdUndo: Undo(hwnd); break;
    case kCmdSave:
        SaveTo(hwnd, g_previewer.filePath);
        break;
    case kCmdRotateRight: QuarterTurn(hwnd, true); break;
    case kCmdRotate180:
        ShowCursor(IDC_WAIT);
        FinishSameSizeEdit(hwnd, Rotate180(g_previewer.page, g_previewer.undo));
        break;
    case kCmdRotateLeft: QuarterTurn(hwnd, false); break;
    case kCmdOpen: Open(hwnd); break;
    case kCmdSaveAs: SaveAs(hwnd); break;
    case kCmdInfo: ShowPageInfo(hwnd); break;
    case kCmdNextPage:
        TurnPage(hwnd, 1);
        break;
    case kCmdPreviousPage:
        TurnPage(hwnd, -1);
        break;
    case kCmdPrint: PrintPage(hwnd); break;
    default: break;
    }
}

bool LoadCurrentPath(HWND hwnd, std::int32_t pageIndex) {
    ShowCursor(IDC_WAIT);
    const bool loaded = LoadPageAt(PreviewHost(), g_previewer.page, g_previewer.view, g_previewer.filePath, pageIndex);
    ShowCursor(IDC_ARROW);
    if (loaded && g_previewer.page.source.pageCount > 1) SetWindowText(hwnd, PageTitle(g_previewer.filePath).c_str());
    return loaded;
}

std::string PageTitle(const std::string& path) {
    std::string title = "Preview [" + path + "]";
    const PageSource& source = g_previewer.page.source;
    if (source.pageCount > 1)
        title += " - " + FormatResourceText(kIdsPageOfPages, "page %d of %d", source.pageIndex + 1, source.pageCount);
    return title;
}

void SizeWindowToPage(HWND hwnd) {
    const PreviewerState& s = g_previewer;
    // A window narrower than the menu bar wraps the menu into a second row, which needs height
    // too. With a bar of 400, a page scaled to 300 counts two rows, and a menu height of 20 then
    // adds 40; at exactly 400 one row is counted.
    const int lines = s.view.scaledWidth < s.menuBarWidth ? 2 : 1;
    MoveWindow(hwnd, 0, 0, s.view.scaledWidth + s.frameExtraWidth,
               s.view.scaledHeight + lines * s.menuHeight + s.frameExtraHeight, TRUE);
}

void ResetViewForOpenedFile(HWND hwnd, bool repaint) {
    ViewState& v = g_previewer.view;
    // The view takes in the whole scaled page, so scrolling starts at 0, 0. The stride follows
    // from the view width, and both must be set before AllocateDisplay.
    v.viewWidth = v.scaledWidth;
    v.viewHeight = v.scaledHeight;
    v.displayStride = DisplayStride(v.viewWidth);
    if (!AllocateDisplay(v)) {
        RaiseErrorDialog();
        // Without a display buffer there is nothing to render into, so the scroll bars and the
        // window size are left untouched.
        return;
    }
    SetScrollBars(v, PreviewHost().Bars(), 0, 0);
    RenderView(g_previewer.page, v, PreviewHost(), 0, 0, v.viewWidth, v.viewHeight);
    SizeWindowToPage(hwnd);
    if (repaint) {
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
    }
}
