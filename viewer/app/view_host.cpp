// The window side of the view and of loading: the window's scroll bars,
// the error box, the selection, the title, the menu items, the modified
// flag and the undo copy.
#include <cstdio>
#include <cstdlib>

#include "viewer/app/app.h"
#include "viewer/app/app_state.h"

// The one state shared by the window procedure, the mouse, the painting and the host; EndPelorin
// resets it.
PreviewerState g_previewer;

namespace {

std::function<void(const char*)> g_debugSink;

int BarOf(ScrollBarKind bar) { return bar == ScrollBarKind::Horizontal ? SB_HORZ : SB_VERT; }

// Looks the main window up at each call, so the same object serves a window created later.
class WindowScrollBars : public ScrollBars {
public:
    std::int32_t SetRangePagePos(ScrollBarKind bar, std::int32_t minPos, std::int32_t maxPos, std::int32_t page,
                                 std::int32_t pos) override {
        // SIF_DISABLENOSCROLL grays a bar with nothing to scroll instead of hiding it, which would
        // change the client size. The page size is unsigned, so a negative one is held at 0 rather
        // than becoming a huge number.
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, minPos, maxPos,
                      static_cast<UINT>(std::max(page, 0)), pos, 0};
        return SetScrollInfo(g_previewer.mainWindow, BarOf(bar), &si, TRUE);
    }
    std::int32_t SetPos(ScrollBarKind bar, std::int32_t pos) override {
        SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
        return SetScrollInfo(g_previewer.mainWindow, BarOf(bar), &si, TRUE);
    }
    ScrollBarState Get(ScrollBarKind bar) const override {
        SCROLLINFO si{sizeof si, SIF_ALL};
        // If the call fails, the fields keep their zeros and an empty state is returned.
        GetScrollInfo(g_previewer.mainWindow, BarOf(bar), &si);
        return {si.nMin, si.nMax, static_cast<std::int32_t>(si.nPage), si.nPos, si.nTrackPos};
    }
};

class Host : public LoadPageHost {
public:
    ScrollBars& Bars() override { return m_bars; }
    void RaiseErrorDialog() override { ::RaiseErrorDialog(); }
    void ClearSelection() override { DeleteSelection(); }
    void MoveSelection(std::int32_t dx, std::int32_t dy) override {
        SelectionState& s = g_previewer.selection;
        if (!s.hasSelection) return;
        s.x1 += dx;
        s.x2 += dx;
        s.y1 += dy;
        s.y2 += dy;
        OffsetRgn(s.region, dx, dy);
    }
    void Invalidate(bool erase) override {
        InvalidateRect(g_previewer.mainWindow, nullptr, erase ? TRUE : FALSE);
        UpdateWindow(g_previewer.mainWindow);
    }
    double DeviceScale() override { return GetDpiForWindow(g_previewer.mainWindow) / 96.0; }
    HWND MainWindow() override { return g_previewer.mainWindow; }
    void DebugOutput(const char* text) override { OutputDebugString(text); }
    void SetTitle(const char* title) override { SetWindowText(g_previewer.mainWindow, title); }
    void EnableMenuItem(UINT id, bool enabled) override {
        ::EnableMenuItem(GetMenu(g_previewer.mainWindow), id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    }
    void SetModified(bool modified) override { g_previewer.modified = modified; }
    void FreeUndoCopy() override { ::FreeUndoCopy(g_previewer.undo); }

private:
    WindowScrollBars m_bars;
};

}  // namespace

// Made on the first call and kept for the life of the process, so the reference stays valid.
LoadPageHost& PreviewHost() {
    static Host host;
    return host;
}

// May be called with no selection. The handle is nulled because ButtonDown and OnPaint test it
// before using the region. An armed or half-drawn deskew line is cancelled too.
void DeleteSelection() {
    SelectionState& s = g_previewer.selection;
    if (s.region != nullptr) DeleteObject(s.region);
    s.region = nullptr;
    s.hasSelection = false;
    s.lineMode = LineMode::Off;
}

SIZE ClientSize(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    // A client rectangle starts at 0, 0, so right and bottom are the width and height.
    return {r.right, r.bottom};
}

void OutputDebugString(const char* text) {
    if (text == nullptr) return;
    // A sink takes the text in place of stderr. Without one, the variable only has to exist; its
    // value is not looked at.
    if (g_debugSink) {
        g_debugSink(text);
    } else if (std::getenv("VYR_DEBUG_OUTPUT") != nullptr) {
        std::fputs(text, stderr);
    }
}

// An empty function brings the stderr route back.
void SetDebugOutputSink(std::function<void(const char*)> sink) { g_debugSink = std::move(sink); }

HWND PreviewMainWindow() { return IsWindow(g_previewer.mainWindow) ? g_previewer.mainWindow : nullptr; }
