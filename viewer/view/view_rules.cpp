// Zoom, view size and scrolling.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "viewer/view/view.h"

namespace {

bool HasPage(const PageImage& page) { return page.loaded && page.bits != nullptr; }

// The stride follows the width, so it is recomputed here; a view 301 wide gets a stride of 304.
void LimitViewToPage(ViewState& view) {
    view.viewWidth = std::clamp(view.viewWidth, 0, std::max(view.scaledWidth, 0));
    view.viewHeight = std::clamp(view.viewHeight, 0, std::max(view.scaledHeight, 0));
    view.displayStride = DisplayStride(view.viewWidth);
}

// The zoom rules end alike: the scaled size, the tables, then the client
// size as view size and a view reset at the given scroll position.
void Rezoom(const PageImage& page, ViewState& view, ViewHost& host, double zoom, std::int32_t scrollX,
            std::int32_t scrollY, std::int32_t clientWidth, std::int32_t clientHeight) {
    // Must come before the tables, which are built from the scaled size held in the view.
    SetScaledSize(page, view, zoom);
    if (!BuildZoomTables(page, view, host)) return;
    // Zoom, scroll position and view size change only once the tables exist.
    view.zoom = zoom;
    view.scrollX = scrollX;
    view.scrollY = scrollY;
    // The raw client size may exceed the reduced page; ResetView limits it before anything is
    // allocated.
    view.viewWidth = clientWidth;
    view.viewHeight = clientHeight;
    ResetView(page, view, host);
}

std::int32_t TruncScaled(std::int32_t v, double zoom) {
    return static_cast<std::int32_t>(std::trunc(static_cast<double>(v) * zoom));
}

}  // namespace

// Sizes the buffer from displayStride and viewHeight, so both must be current before the call.
// Negative values count as 0.
bool AllocateDisplay(ViewState& view) {
    const std::size_t bytes = static_cast<std::size_t>(std::max(view.displayStride, 0)) *
                              static_cast<std::size_t>(std::max(view.viewHeight, 0));
    try {
        // The new zero-filled buffer is made before the old one goes, so both exist for a moment.
        // When that throws, the old one is freed too, and ScrollView then finds an empty display
        // and does nothing.
        std::vector<std::uint8_t> fresh(bytes);
        view.display.swap(fresh);
        return true;
    } catch (const std::bad_alloc&) {
        FreeDisplay(view);
        return false;
    }
}

void FreeDisplay(ViewState& view) { view.display = {}; }

void SetScrollBars(ViewState& view, ScrollBars& bars, std::int32_t wantedX, std::int32_t wantedY) {
    // With a reduced page 800 wide and a view 300 wide, the range is 0 ... 799 and the highest
    // position kept is 799 - 299 = 500, where the view's right edge meets the page's.
    view.scrollX = bars.SetRangePagePos(ScrollBarKind::Horizontal, 0, view.scaledWidth - 1, view.viewWidth, wantedX);
    view.scrollY = bars.SetRangePagePos(ScrollBarKind::Vertical, 0, view.scaledHeight - 1, view.viewHeight, wantedY);
}

void ResetView(const PageImage& page, ViewState& view, ViewHost& host) {
    LimitViewToPage(view);
    if (!HasPage(page) || view.viewWidth == 0 || view.viewHeight == 0) {
        FreeDisplay(view);
        return;
    }
    if (!AllocateDisplay(view)) {
        host.RaiseErrorDialog();
        return;
    }
    // Must precede rendering: the bars may keep less than was wanted, and the rectangle rendered
    // has to lie inside the reduced page.
    SetScrollBars(view, host.Bars(), view.scrollX, view.scrollY);
    if (!RenderView(page, view, host, view.scrollX, view.scrollY, view.viewWidth, view.viewHeight)) return;
    host.ClearSelection();
    host.Invalidate(true);
}

// The smaller of the two ratios wins, so that both sides fit: 2000 x 3000 in a client of 500 x 600
// gives 0.25 and 0.2, hence 0.2. A client side of 0 ends at kMinZoom, and a page smaller than the
// client at kMaxZoom.
double FitZoom(std::int32_t width, std::int32_t height, std::int32_t clientWidth, std::int32_t clientHeight) {
    if (width <= 0 || height <= 0) return kMaxZoom;
    const double zoom = std::min(static_cast<double>(clientWidth) / width, static_cast<double>(clientHeight) / height);
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

void ZoomActualSize(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
                    std::int32_t clientHeight) {
    if (!HasPage(page)) return;
    Rezoom(page, view, host, 1.0, view.scrollX, view.scrollY, clientWidth, clientHeight);
}

void ZoomIn(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
            std::int32_t clientHeight) {
    if (!HasPage(page)) return;
    Rezoom(page, view, host, std::min(view.zoom * 2, kMaxZoom), view.scrollX * 2, view.scrollY * 2, clientWidth,
           clientHeight);
}

// Halves the zoom but stops at kMinZoom: 0.03 goes to 0.02, not 0.015. A zoom already below that,
// such as 0.01, stays at 0.01 through the outer min.
void ZoomOut(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
             std::int32_t clientHeight) {
    if (!HasPage(page)) return;
    // A very long page starts below the smallest zoom; zooming out never enlarges it.
    const double zoom = std::min(view.zoom, std::max(view.zoom / 2, kMinZoom));
    Rezoom(page, view, host, zoom, view.scrollX / 2, view.scrollY / 2, clientWidth, clientHeight);
}

void ZoomAtPoint(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
                 std::int32_t clientHeight, bool in, std::int32_t x, std::int32_t y) {
    if (!HasPage(page)) return;
    const double zoom = in ? std::min(view.zoom * 2, kMaxZoom) : std::min(view.zoom, std::max(view.zoom / 2, kMinZoom));
    if (zoom == view.zoom) return;
    // The reduced pixel under the point, in the new reduction, less the
    // point's place in the client.
    const double ratio = zoom / view.zoom;
    const auto keep = [&](std::int32_t scroll, std::int32_t at) {
        const double wanted = (static_cast<double>(scroll) + at) * ratio - at;
        return static_cast<std::int32_t>(std::clamp(std::floor(wanted + 0.5), 0.0, 2147483647.0));
    };
    Rezoom(page, view, host, zoom, keep(view.scrollX, x), keep(view.scrollY, y), clientWidth, clientHeight);
}

void ZoomFit(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
             std::int32_t clientHeight) {
    if (!HasPage(page)) return;
    Rezoom(page, view, host, FitZoom(page.width, page.height, clientWidth, clientHeight), view.scrollX, view.scrollY,
           clientWidth, clientHeight);
}

void ZoomToSelection(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
                     std::int32_t clientHeight, const PageRect& selection) {
    if (!HasPage(page)) return;
    // An empty extent sets no limit of its own.
    const double zx = selection.right > selection.left
                          ? static_cast<double>(clientWidth) / (static_cast<double>(selection.right) - selection.left)
                          : kMaxZoom;
    const double zy = selection.bottom > selection.top
                          ? static_cast<double>(clientHeight) / (static_cast<double>(selection.bottom) - selection.top)
                          : kMaxZoom;
    // A selection of 400 x 100 in a client of 800 x 600 gives 2.0 and 6.0; the smaller is 2.0,
    // which is cut to 1.0 because the page is never enlarged.
    const double zoom = std::clamp(std::min(zx, zy), kMinZoom, kMaxZoom);
    // The selection is in page pixels and the scroll position in reduced ones, so its corner is
    // scaled by the new zoom: left 300 at zoom 0.5 becomes 150. The bars may still lower it near
    // the page's end.
    Rezoom(page, view, host, zoom, TruncScaled(selection.left, zoom), TruncScaled(selection.top, zoom), clientWidth,
           clientHeight);
}

void ResizeView(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
                std::int32_t clientHeight) {
    const std::int32_t width = std::clamp(clientWidth, 0, std::max(view.scaledWidth, 0));
    const std::int32_t height = std::clamp(clientHeight, 0, std::max(view.scaledHeight, 0));
    // The limited sizes are compared, so a window growing from 900 to 1000 around a reduced page
    // 400 wide costs no rendering.
    if (width == view.viewWidth && height == view.viewHeight) return;
    view.viewWidth = width;
    view.viewHeight = height;
    view.displayStride = DisplayStride(width);
    if (!HasPage(page) || width == 0 || height == 0) {
        FreeDisplay(view);
        return;
    }
    if (!AllocateDisplay(view)) {
        host.RaiseErrorDialog();
        return;
    }
    // Saved because SetScrollBars overwrites both with the positions kept.
    const std::int32_t oldX = view.scrollX;
    const std::int32_t oldY = view.scrollY;
    SetScrollBars(view, host.Bars(), oldX, oldY);
    // A larger view can pull the scroll position back: from 500 to 450, the page shifts 50 pixels
    // right in the window and the selection goes with it.
    if (RenderView(page, view, host, view.scrollX, view.scrollY, view.viewWidth, view.viewHeight))
        host.MoveSelection(oldX - view.scrollX, oldY - view.scrollY);
    host.Invalidate(false);
}

void ScrollView(const PageImage& page, ViewState& view, ViewHost& host, ScrollBarKind bar, std::int32_t code) {
    if (code < kScrollLineUp || code > kScrollBottom) return;
    if (!HasPage(page) || view.display.empty()) return;
    ScrollBars& bars = host.Bars();
    const ScrollBarState s = bars.Get(bar);
    std::int32_t wanted = s.pos;
    switch (code) {
        case kScrollLineUp:
            wanted = std::max(s.pos - 1, s.minPos);
            break;
        case kScrollLineDown:
            wanted = std::min(s.pos + 1, s.maxPos);
            break;
        case kScrollPageUp:
            wanted = std::max(s.pos - kScrollPageStep, s.minPos);
            break;
        case kScrollPageDown:
            wanted = std::min(s.pos + kScrollPageStep, s.maxPos);
            break;
        case kScrollThumbPosition:
        case kScrollThumbTrack:
            wanted = s.trackPos;
            break;
        case kScrollTop:
            wanted = s.minPos;
            break;
        case kScrollBottom:
            wanted = s.maxPos;
            break;
    }
    ScrollViewTo(page, view, host, bar, wanted);
}

void ScrollViewBy(const PageImage& page, ViewState& view, ViewHost& host, ScrollBarKind bar, std::int32_t delta) {
    if (!HasPage(page) || view.display.empty()) return;
    const std::int32_t pos = host.Bars().Get(bar).pos;
    const std::int64_t wanted = static_cast<std::int64_t>(pos) + delta;
    ScrollViewTo(page, view, host, bar,
                 static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, INT32_MIN, INT32_MAX)));
}

void ScrollViewTo(const PageImage& page, ViewState& view, ViewHost& host, ScrollBarKind bar, std::int32_t wanted) {
    if (!HasPage(page) || view.display.empty()) return;
    ScrollBars& bars = host.Bars();
    const ScrollBarState s = bars.Get(bar);
    wanted = std::clamp(wanted, s.minPos, std::max(s.minPos, s.maxPos));
    const bool horizontal = bar == ScrollBarKind::Horizontal;
    std::int32_t& scroll = horizontal ? view.scrollX : view.scrollY;
    const std::int32_t oldPos = scroll;
    const std::int32_t newPos = bars.SetPos(bar, wanted);
    if (newPos == oldPos) return;
    scroll = newPos;

    // What stays visible moves inside the buffer; only the uncovered strip
    // is rendered, over the whole other extent of the view.
    std::uint8_t* display = view.display.data();
    const std::size_t rowBytes = static_cast<std::size_t>(view.displayStride);
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(view.viewHeight);
    const std::int32_t d = newPos > oldPos ? newPos - oldPos : oldPos - newPos;
    bool ok;
    if (horizontal) {
        const auto shift = static_cast<std::size_t>(d);
        if (d >= view.viewWidth) {
            ok = RenderView(page, view, host, newPos, view.scrollY, view.viewWidth, view.viewHeight);
        } else if (newPos < oldPos) {
            // Whole-buffer move: a byte pushed past a row's end lands in the
            // next row's strip, which is rendered anew.
            std::memmove(display + shift, display, bytes - shift);
            ok = RenderView(page, view, host, newPos, view.scrollY, d, view.viewHeight);
        } else {
            std::memmove(display, display + shift, bytes - shift);
            ok = RenderView(page, view, host, oldPos + view.viewWidth, view.scrollY, d, view.viewHeight);
        }
    } else {
        const std::size_t shift = static_cast<std::size_t>(d) * rowBytes;
        if (d >= view.viewHeight) {
            ok = RenderView(page, view, host, view.scrollX, newPos, view.viewWidth, view.viewHeight);
        } else if (newPos < oldPos) {
            // Bottom-first rows: the view's rows move down, toward lower addresses.
            std::memmove(display, display + shift, bytes - shift);
            ok = RenderView(page, view, host, view.scrollX, newPos, view.viewWidth, d);
        } else {
            std::memmove(display + shift, display, bytes - shift);
            ok = RenderView(page, view, host, view.scrollX, oldPos + view.viewHeight, view.viewWidth, d);
        }
    }
    if (ok) {
        if (horizontal)
            host.MoveSelection(oldPos - newPos, 0);
        else
            host.MoveSelection(0, oldPos - newPos);
    }
    host.Invalidate(false);
}
