// PreviewWClass's window procedure: creation, destruction, size, paint,
// close, commands, scrolling, the mouse, drops and the palette.
#include <cstring>
#include <string>

#include "viewer/app/app.h"
#include "viewer/app/app_state.h"

namespace {

// The geometry the window sizing needs, taken once.
void TakeGeometry(HWND hwnd) {
    PreviewerState& s = g_previewer;
    // Width and height the window needs beyond its client area: both frame sides plus a scroll
    // bar, and for the height the caption as well. The menu height is kept apart.
    s.frameExtraWidth = GetSystemMetrics(SM_CXVSCROLL) + 2 * GetSystemMetrics(SM_CXFRAME);
    s.frameExtraHeight = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYHSCROLL);
    s.menuHeight = GetSystemMetrics(SM_CYMENU);
    s.menuBarWidth = 0;
    HMENU menu = GetMenu(hwnd);
    // Adds up the widths of the first three menu entries; without a menu the sum stays 0.
    for (UINT i = 0; i < 3; ++i) {
        RECT r{};
        if (menu != nullptr && GetMenuItemRect(hwnd, menu, i, &r)) s.menuBarWidth += r.right - r.left;
    }
}

// Runs inside CreateWindowEx. Returning -1 makes that call give null, and StartPelorin then cleans
// up.
LRESULT OnCreate(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    // Stored first, because the host and the scroll bars reach the window through it and
    // CreateWindowEx has not returned yet.
    g_previewer.mainWindow = hwnd;
    TakeGeometry(hwnd);
    if (g_previewer.filePath[0] != '\0') {
        if (!LoadCurrentPath(hwnd)) return -1;
        // The view takes the size of the whole scaled page. The stride follows from that width,
        // and both must be set before AllocateDisplay, which gets only the view to work from.
        g_previewer.view.viewWidth = g_previewer.view.scaledWidth;
        g_previewer.view.viewHeight = g_previewer.view.scaledHeight;
        g_previewer.view.displayStride = DisplayStride(g_previewer.view.viewWidth);
        if (!AllocateDisplay(g_previewer.view)) {
            FreePage(g_previewer.page);
            FreeUndoCopy(g_previewer.undo);
            RaiseErrorDialog();
            PostMessage(hwnd, WM_DESTROY, 0, 0);
            return -1;
        }
        RenderView(g_previewer.page, g_previewer.view, PreviewHost(), 0, 0, g_previewer.view.viewWidth,
                   g_previewer.view.viewHeight);
        SizeWindowToPage(hwnd);
    }
    // Also for an empty window, so that the bars have a defined range from the start.
    SetScrollBars(g_previewer.view, PreviewHost().Bars(), 0, 0);
    return DefWindowProc(hwnd, WM_CREATE, wParam, lParam);
}

LRESULT OnDestroy() {
    WaitForPrint();
    FreePage(g_previewer.page);
    FreeUndoCopy(g_previewer.undo);
    FreeDisplay(g_previewer.view);
    FreeZoomTables(g_previewer.view);
    DeleteSelection();
    PostQuitMessage(0);
    return 0;
}

LRESULT OnDropFiles(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    auto drop = reinterpret_cast<HDROP>(wParam);
    // A name longer than the path buffer is refused whole, before anything
    // is asked or changed: cut, it would name another file.
    if (const UINT length = DragQueryFile(drop, 0, nullptr, 0); length >= MAX_PATH) {
        std::string whole(length + 1, '\0');
        whole.resize(DragQueryFile(drop, 0, whole.data(), length + 1));
        ShowPathRefused(hwnd, whole);
        DragFinish(drop);
        return 1;
    }
    if (!AskDiscard(hwnd)) {
        DragFinish(drop);
        return 1;
    }
    char path[MAX_PATH] = "";
    if (DragQueryFile(drop, 0, path, sizeof path) > 0) {
        std::memcpy(g_previewer.filePath, path, sizeof path);
        if (LoadCurrentPath(hwnd)) {
            ResetViewForOpenedFile(hwnd, true);
        } else {
            // The old page is gone: nothing of it stays on the screen.
            FreeDisplay(g_previewer.view);
            InvalidateRect(hwnd, nullptr, TRUE);
            UpdateWindow(hwnd);
        }
    }
    DragFinish(drop);
    return DefWindowProc(hwnd, WM_DROPFILES, wParam, lParam);
}

// Sent when the window is about to get the focus. The page palette is realized again, and the
// window is repainted only if RealizePalette changed entries; 1 reports that it did.
LRESULT OnQueryNewPalette(HWND hwnd) {
    if (!g_previewer.page.loaded) return 0;
    HDC hdc = GetDC(hwnd);
    HPALETTE old = SelectPalette(hdc, g_previewer.paint.palette, FALSE);
    const UINT changed = RealizePalette(hdc);
    SelectPalette(hdc, old, FALSE);
    ReleaseDC(hwnd, hdc);
    if (changed == 0) return 0;
    InvalidateRect(hwnd, nullptr, TRUE);
    return 1;
}

}  // namespace

LRESULT PreviewWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return OnCreate(hwnd, wParam, lParam);
    case WM_DESTROY:
        return OnDestroy();
    case WM_SIZE:
        ResizeView(g_previewer.page, g_previewer.view, PreviewHost(), LOWORD(lParam), HIWORD(lParam));
        return 1;
    case WM_PAINT:
        OnPaint(hwnd);
        return 1;
    case WM_CLOSE:
        if (!AskDiscard(hwnd)) return 1;
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_COMMAND:
        OnCommand(hwnd, LOWORD(wParam));
        return 1;
    case WM_HSCROLL:
    case WM_VSCROLL:
        ScrollView(g_previewer.page, g_previewer.view, PreviewHost(),
                   message == WM_HSCROLL ? ScrollBarKind::Horizontal : ScrollBarKind::Vertical,
                   static_cast<std::int32_t>(LOWORD(wParam)));
        return 1;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        OnMouse(hwnd, message, lParam);
        return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        OnWheel(hwnd, message, wParam, lParam);
        return 0;
    case WM_KEYDOWN:
        if (OnNavigationKey(hwnd, wParam)) return 0;
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_DROPFILES:
        return OnDropFiles(hwnd, wParam, lParam);
    case WM_QUERYNEWPALETTE:
        return OnQueryNewPalette(hwnd);
    case kPrintDoneMessage:
        OnPrintDone(hwnd);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}
