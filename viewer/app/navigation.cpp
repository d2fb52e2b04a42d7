// The wheel and the navigation keys, which the accelerators leave to the
// window: they scroll and zoom through the view's own steps.
#include <cmath>

#include "viewer/app/app.h"
#include "viewer/app/app_state.h"

namespace {

// Reduced pixels a key's line moves at the screen's normal scale; a wheel
// notch is three lines.
constexpr std::int32_t kKeyLine = 16;
constexpr std::int32_t kNotchLines = 3;

// The view counts device pixels: on a scaled screen a line takes as many
// more of them, so that it moves the page as far to the eye.
std::int32_t KeyLine() { return static_cast<std::int32_t>(std::lround(kKeyLine * PreviewHost().DeviceScale())); }

void By(ScrollBarKind bar, std::int32_t delta) {
    ScrollViewBy(g_previewer.page, g_previewer.view, PreviewHost(), bar, delta);
}

void ZoomStep(HWND hwnd, bool in, std::int32_t x, std::int32_t y) {
    const SIZE c = ClientSize(hwnd);
    ZoomAtPoint(g_previewer.page, g_previewer.view, PreviewHost(), c.cx, c.cy, in, x, y);
}

// A view less a line, so that a line of the last view stays in sight.
std::int32_t ViewStep(std::int32_t extent) { return std::max(extent - KeyLine(), 1); }

}  // namespace

void OnWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!g_previewer.page.loaded || g_previewer.view.display.empty()) return;
    const auto turn = static_cast<short>(HIWORD(wParam));
    const WORD keys = LOWORD(wParam);
    const auto x = static_cast<short>(LOWORD(lParam));
    const auto y = static_cast<short>(HIWORD(lParam));
    if (message == WM_MOUSEWHEEL && (keys & MK_CONTROL) != 0) {
        // A notch a zoom step, away from the user enlarging.
        ZoomStep(hwnd, turn > 0, x, y);
        return;
    }
    const std::int32_t notches = turn / WHEEL_DELTA != 0 ? turn / WHEEL_DELTA : (turn > 0 ? 1 : -1);
    if (message == WM_MOUSEHWHEEL)
        By(ScrollBarKind::Horizontal, notches * kNotchLines * KeyLine());
    else if ((keys & MK_SHIFT) != 0)
        By(ScrollBarKind::Horizontal, -notches * kNotchLines * KeyLine());
    else
        By(ScrollBarKind::Vertical, -notches * kNotchLines * KeyLine());
}

bool OnNavigationKey(HWND hwnd, WPARAM key) {
    if (!g_previewer.page.loaded || g_previewer.view.display.empty()) return false;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const ViewState& v = g_previewer.view;
    switch (static_cast<int>(key)) {
        case VK_UP:
            By(ScrollBarKind::Vertical, -KeyLine());
            return true;
        case VK_DOWN:
            By(ScrollBarKind::Vertical, KeyLine());
            return true;
        case VK_LEFT:
            By(ScrollBarKind::Horizontal, -KeyLine());
            return true;
        case VK_RIGHT:
            By(ScrollBarKind::Horizontal, KeyLine());
            return true;
        case VK_PRIOR:
            By(ScrollBarKind::Vertical, -ViewStep(v.viewHeight));
            return true;
        case VK_NEXT:
            By(ScrollBarKind::Vertical, ViewStep(v.viewHeight));
            return true;
        case VK_SPACE:
            By(ScrollBarKind::Vertical, shift ? -ViewStep(v.viewHeight) : ViewStep(v.viewHeight));
            return true;
        case VK_HOME:
        case VK_END: {
            const bool end = key == VK_END;
            ScrollView(g_previewer.page, g_previewer.view, PreviewHost(), ScrollBarKind::Vertical,
                       end ? kScrollBottom : kScrollTop);
            if (!end)
                ScrollView(g_previewer.page, g_previewer.view, PreviewHost(), ScrollBarKind::Horizontal, kScrollTop);
            return true;
        }
        case VK_OEM_PLUS:
        case VK_OEM_MINUS:
            if (!control) return false;
            // The keys keep the view's middle where it is.
            ZoomStep(hwnd, key == VK_OEM_PLUS, v.viewWidth / 2, v.viewHeight / 2);
            return true;
        default:
            return false;
    }
}
