// The window's own scroll bars, system metrics and rectangle helpers.
#include <algorithm>

#include "platform/ui/ui_internal.h"

using ui_internal::Find;

// Keeps the scroll bar records of each window within their limits and reads them back, beside a
// metric lookup and plain rectangle arithmetic. SetScrollInfo merges the masked fields into the
// window's record, clamps page and then position through the two helpers, and tells the backend.
// The readers return the stored values without clamping again, so they rely on that order having
// been kept.
int ScrollBarKeptPage(int minPos, int maxPos, int page) {
    // Both ends count, so 0..100 has size 101. The sum is done in 64 bits because a range spanning
    // most of int would overflow; a reversed range gives 0.
    const std::int64_t range = std::max<std::int64_t>(0, static_cast<std::int64_t>(maxPos) - minPos + 1);
    return static_cast<int>(std::clamp<std::int64_t>(page, 0, range));
}

int ScrollBarKeptPos(int minPos, int maxPos, int page, int pos) {
    const int kept = ScrollBarKeptPage(minPos, maxPos, page);
    // The last position at which a full page still fits: 0..100 with page 10 gives 91, while pages
    // 0 and 1 both give 100. The outer max keeps the upper bound from falling below minPos, which
    // std::clamp requires.
    const std::int64_t last = std::max<std::int64_t>(minPos, static_cast<std::int64_t>(maxPos) - std::max(kept - 1, 0));
    return static_cast<int>(std::clamp<std::int64_t>(pos, minPos, last));
}

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL /*redraw*/) {
    ui_internal::UiWindow* w = Find(hwnd);
    if (w == nullptr || info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return 0;
    SCROLLINFO& s = w->bars[bar];
    if ((info->fMask & SIF_RANGE) != 0) {
        s.nMin = info->nMin;
        s.nMax = std::max(info->nMax, info->nMin);
    }
    if ((info->fMask & SIF_PAGE) != 0) s.nPage = static_cast<UINT>(std::max<int>(0, static_cast<int>(info->nPage)));
    // Runs even without SIF_PAGE, since a new range can make the old page or position too large.
    // The page goes first because the position's limit depends on it: page 10 at 91, cut to range
    // 0..49, ends at 40.
    s.nPage = static_cast<UINT>(ScrollBarKeptPage(s.nMin, s.nMax, static_cast<int>(s.nPage)));
    if ((info->fMask & SIF_POS) != 0) s.nPos = info->nPos;
    s.nPos = ScrollBarKeptPos(s.nMin, s.nMax, static_cast<int>(s.nPage), s.nPos);
    s.nTrackPos = s.nPos;
    // A bar of a window without the style appears when first set; the
    // previewer's window has both from the start.
    w->scrollBar[bar] = true;
    CurrentUiBackend().ScrollBarChanged(hwnd, bar);
    return s.nPos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    ui_internal::UiWindow* w = Find(hwnd);
    if (w == nullptr || info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return 0;
    const SCROLLINFO& s = w->bars[bar];
    if ((info->fMask & SIF_RANGE) != 0) {
        info->nMin = s.nMin;
        info->nMax = s.nMax;
    }
    if ((info->fMask & SIF_PAGE) != 0) info->nPage = s.nPage;
    if ((info->fMask & SIF_POS) != 0) info->nPos = s.nPos;
    if ((info->fMask & SIF_TRACKPOS) != 0) info->nTrackPos = s.nTrackPos;
    return 1;
}

bool HasScrollBar(HWND hwnd, int bar) {
    ui_internal::UiWindow* w = Find(hwnd);
    return w != nullptr && (bar == SB_HORZ || bar == SB_VERT) && w->scrollBar[bar];
}

SCROLLINFO GetScrollBarState(HWND hwnd, int bar) {
    ui_internal::UiWindow* w = Find(hwnd);
    if (w == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return SCROLLINFO{};
    return w->bars[bar];
}

int GetSystemMetrics(int index) { return CurrentUiBackend().SystemMetric(index); }

UINT GetDpiForWindow(HWND hwnd) { return CurrentUiBackend().WindowDpi(hwnd); }

BOOL IsRectEmpty(const RECT* rect) { return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (out == nullptr || a == nullptr || b == nullptr) return 0;
    // An empty side is skipped, so its coordinates cannot stretch the result. out may be the same
    // record as a or b, which OnNextPaint relies on.
    if (IsRectEmpty(a)) {
        *out = IsRectEmpty(b) ? RECT{} : *b;
    } else if (IsRectEmpty(b)) {
        *out = *a;
    } else {
        *out = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
    }
    return IsRectEmpty(out) ? 0 : 1;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (out == nullptr || a == nullptr || b == nullptr) return 0;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // Rectangles that only touch count as apart: 0..10 and 10..20 meet at left 10, right 10. Such
    // a result is stored as zeros, not as an inverted rectangle.
    if (IsRectEmpty(&r)) r = RECT{};
    *out = r;
    return IsRectEmpty(out) ? 0 : 1;
}
