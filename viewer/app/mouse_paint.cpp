// The mouse selection, the deskew line, and the paint of the view with the
// selection frame and the line.
#include <algorithm>

#include "viewer/app/app.h"
#include "viewer/app/app_state.h"

namespace {

// 16-bit client coordinates; values above 32767 (left of or above the
// client area) count as 0, and the point stays inside the view.
POINT DragPoint(LPARAM lParam) {
    // LOWORD and HIWORD are unsigned, so a pointer 5 pixels left of the client area arrives as
    // 65531 and becomes 0. On the other side a coordinate stops at the view size: 700 in a view
    // 512 wide gives 512. A negative limit counts as 0.
    auto coordinate = [](WORD v, std::int32_t limit) {
        const std::int32_t c = v > 32767 ? 0 : static_cast<std::int32_t>(v);
        return std::min(c, std::max(limit, 0));
    };
    return {coordinate(LOWORD(lParam), g_previewer.view.viewWidth),
            coordinate(HIWORD(lParam), g_previewer.view.viewHeight)};
}

// Starts either a new selection or, when the line mode is Armed, the deskew line; both keep their
// two end points in x1, y1, x2, y2. The capture keeps the moves and the button release coming here
// when the pointer leaves the window.
void ButtonDown(HWND hwnd, LPARAM lParam) {
    SelectionState& s = g_previewer.selection;
    SetCapture(hwnd);
    s.dragging = true;
    s.x1 = s.x2 = static_cast<LONG>(static_cast<std::int16_t>(LOWORD(lParam)));
    s.y1 = s.y2 = static_cast<LONG>(static_cast<std::int16_t>(HIWORD(lParam)));
    if (s.lineMode == LineMode::Armed) {
        s.lineMode = LineMode::Drawing;
        return;
    }
    // The selection owns its region, so the old one is deleted before its handle is overwritten.
    // The new one starts empty at the pressed point and Move stretches it.
    if (s.region != nullptr) DeleteObject(s.region);
    s.region = CreateRectRgn(s.x1, s.y1, s.x1, s.y1);
    s.hasSelection = true;
}

void Move(HWND hwnd, LPARAM lParam) {
    SelectionState& s = g_previewer.selection;
    if (!s.dragging) return;
    const POINT p = DragPoint(lParam);
    // A move that ends on the same clamped point changes nothing, so it costs no repaint.
    if (p.x == s.x2 && p.y == s.y2) return;
    // Only a selection drag reshapes the region; a line is drawn by OnPaint from the end points
    // alone. InvalidateRect only marks the window, so x2 and y2 may be set after it and still be
    // in place for the next WM_PAINT.
    if (s.lineMode == LineMode::Off && s.region != nullptr) SetRectRgn(s.region, s.x1, s.y1, p.x, p.y);
    InvalidateRect(hwnd, nullptr, FALSE);
    s.x2 = p.x;
    s.y2 = p.y;
}

void FinishLine(HWND hwnd) {
    SelectionState& s = g_previewer.selection;
    // Switched off first, so that every repaint from here on leaves the line out, also when no
    // angle comes back or the rotation fails.
    s.lineMode = LineMode::Off;
    const std::optional<double> angle = DeskewLineAngle(s.x1, s.y1, s.x2, s.y2);
    if (angle) {
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        if (!RotateByAngle(g_previewer.page, g_previewer.undo, *angle)) {
            EditFailed();
        } else {
            ViewState& v = g_previewer.view;
            // The turned page is rendered again at the same scroll position and view size; the
            // steps of EditTail follow only when that worked.
            if (RenderView(g_previewer.page, v, PreviewHost(), v.scrollX, v.scrollY, v.viewWidth, v.viewHeight))
                EditTail(hwnd, false);
        }
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

void FinishSelection(HWND hwnd) {
    SelectionState& s = g_previewer.selection;
    if (s.x1 == s.x2 || s.y1 == s.y2) return;
    // A drag may run in any direction, so the corners are put in order before they are mapped to
    // the page.
    const LONG left = std::min(s.x1, s.x2);
    const LONG right = std::max(s.x1, s.x2);
    const LONG top = std::min(s.y1, s.y2);
    const LONG bottom = std::max(s.y1, s.y2);
    const ViewState& v = g_previewer.view;
    const PageImage& page = g_previewer.page;
    // Client coordinate to page pixel: with a page 3400 wide shown 850 wide and scrolled by 100,
    // client x 50 gives (50 + 100) * 3400 / 850 = 600. The product is taken in 64 bits because it
    // can pass 32, and a scaled side of 0 divides by 1.
    auto toPage = [](std::int64_t c, std::int64_t scroll, std::int64_t pageSide, std::int64_t scaled) {
        return static_cast<std::int32_t>((c + scroll) * pageSide / std::max<std::int64_t>(scaled, 1));
    };
    s.page = {toPage(left, v.scrollX, page.width, v.scaledWidth), toPage(top, v.scrollY, page.height, v.scaledHeight),
              toPage(right, v.scrollX, page.width, v.scaledWidth),
              toPage(bottom, v.scrollY, page.height, v.scaledHeight)};
    // When the page is enlarged, a small drag can fall within one page pixel: at four times the
    // size, 101 and 103 both give 25. Such a selection holds no pixels and is dropped.
    if (s.page.right <= s.page.left || s.page.bottom <= s.page.top) {
        DeleteSelection();
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

void ButtonUp(HWND hwnd) {
    SelectionState& s = g_previewer.selection;
    // A release without a press that started a drag here is ignored.
    if (!s.dragging) return;
    s.dragging = false;
    ReleaseCapture();
    if (s.lineMode != LineMode::Off) {
        FinishLine(hwnd);
        return;
    }
    // A drag with no extent in x or y leaves no selection.
    if (s.x1 == s.x2 || s.y1 == s.y2) {
        DeleteSelection();
        InvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    FinishSelection(hwnd);
}

// Cancels whatever is under way: a drag is ended and its capture given back, the selection goes,
// and DeleteSelection also turns the line mode off.
void RightButtonUp(HWND hwnd) {
    SelectionState& s = g_previewer.selection;
    if (s.dragging) {
        s.dragging = false;
        ReleaseCapture();
    }
    DeleteSelection();
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
}

}  // namespace

void OnMouse(HWND hwnd, UINT message, LPARAM lParam) {
    const bool hasPage = g_previewer.page.loaded;
    switch (message) {
    case WM_LBUTTONDOWN:
        if (hasPage) ButtonDown(hwnd, lParam);
        break;
    case WM_MOUSEMOVE:
        if (hasPage) Move(hwnd, lParam);
        break;
    // Needs no loaded page: a drag in progress must still end and release the capture.
    case WM_LBUTTONUP: ButtonUp(hwnd); break;
    case WM_RBUTTONUP:
        if (hasPage) RightButtonUp(hwnd);
        break;
    default: break;
    }
}

void OnPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even when there is nothing to draw; without them the window
    // stays invalid and WM_PAINT keeps coming.
    HDC hdc = BeginPaint(hwnd, &ps);
    PreviewerState& s = g_previewer;
    DisplayPaint paint{};
    if (s.paint.bitmapInfo && PrepareDisplayPaint(s.page, s.view, *s.paint.bitmapInfo, paint)) {
        HPALETTE old = SelectPalette(hdc, s.paint.palette, FALSE);
        RealizePalette(hdc);
        SetDIBitsToDevice(hdc, 0, 0, static_cast<DWORD>(paint.width), static_cast<DWORD>(paint.height), 0, 0, 0,
                          static_cast<UINT>(paint.height), paint.bits,
                          reinterpret_cast<const BITMAPINFO*>(s.paint.bitmapInfo.get()), DIB_RGB_COLORS);
        SelectPalette(hdc, old, FALSE);
    }
    // Drawn after the page bits, which would otherwise cover the frame. Move keeps the region
    // current, so the frame follows the pointer during the drag.
    if (s.selection.hasSelection && s.selection.region != nullptr)
        FrameRgn(hdc, s.selection.region, s.paint.selectionBrush, 1, 1);
    if (s.selection.lineMode == LineMode::Drawing) {
        HGDIOBJ old = SelectObject(hdc, s.paint.dottedPen);
        MoveToEx(hdc, s.selection.x1, s.selection.y1, nullptr);
        LineTo(hdc, s.selection.x2, s.selection.y2);
        // The shared pen is taken out of the device context again, since FreePaintObjects deletes
        // it later.
        SelectObject(hdc, old);
    }
    EndPaint(hwnd, &ps);
}
