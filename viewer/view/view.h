// viewer/view: the page record, the view record and the reduced display.
// The page is shown reduced (never enlarged) by area averaging: each display
// byte is how much of the page box under it is black, 0 = white ... 255 =
// black. This room keeps the zoom tables, renders into the bottom-first
// display buffer, and carries out the zoom, resize and scroll rules; the
// window layer implements ViewHost (scroll bars, error box, selection,
// invalidation) and paints the buffer (display_paint.h). No window system
// in here, so that the window procedure and the tests drive the same code.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "viewer/view/page_image.h"

inline constexpr double kMinZoom = 0.02;
inline constexpr double kMaxZoom = 1.0;

struct ViewState {
    double zoom = 1.0;
    std::int32_t scaledWidth = 0;  // the whole reduced page
    std::int32_t scaledHeight = 0;
    std::int32_t scrollX = 0;  // the view's top-left pixel within the reduced page
    std::int32_t scrollY = 0;
    std::int32_t viewWidth = 0;  // the client size, each limited to the reduced page
    std::int32_t viewHeight = 0;
    std::int32_t displayStride = 0;  // (viewWidth + 3) rounded down to a multiple of 4
    // displayStride x viewHeight bytes, the last view row first.
    std::vector<std::uint8_t> display;
    std::vector<std::int32_t> colCount;  // page columns under each reduced column
    std::vector<std::int32_t> colMask;   // 0xFFFF >> (end column of each reduced column mod 16)
    std::vector<std::int32_t> rowStart;  // first page row of each reduced row, then the page height
    // Weighted black count per reduced column. 64-bit: a box of a very long
    // page times 255 does not fit 31 bits.
    std::vector<std::int64_t> colSum;
};

// Entry v = 255 x (set bits of the 16-bit value v).
using BlackWeightTable = std::array<std::int32_t, 65536>;
// Built on the first call.
const BlackWeightTable& GetBlackWeightTable();

// A rectangle of page pixels, right and bottom exclusive.
struct PageRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// ---- Scroll bars -----------------------------------------------------------

enum class ScrollBarKind { Horizontal = 0, Vertical = 1 };

struct ScrollBarState {
    std::int32_t minPos = 0;
    std::int32_t maxPos = 0;
    std::int32_t page = 0;
    std::int32_t pos = 0;
    std::int32_t trackPos = 0;  // where the thumb is while it is dragged
};

// The window's two scroll bars as the view uses them.
class ScrollBars {
public:
    virtual ~ScrollBars() = default;
    // Range, page and position at once, the bar kept visible (disabled) when
    // there is nothing to scroll, redrawn. Returns the position kept.
    virtual std::int32_t SetRangePagePos(ScrollBarKind bar, std::int32_t minPos, std::int32_t maxPos, std::int32_t page,
                                         std::int32_t pos) = 0;
    // The position alone, redrawn. Returns the position kept.
    virtual std::int32_t SetPos(ScrollBarKind bar, std::int32_t pos) = 0;
    virtual ScrollBarState Get(ScrollBarKind bar) const = 0;
};

// The page a bar keeps: within 0 ... the range's size.
std::int32_t ClampScrollPage(std::int32_t minPos, std::int32_t maxPos, std::int32_t page);
// The position a bar keeps: within minPos ... maxPos - max(page - 1, 0).
std::int32_t ClampScrollPos(std::int32_t minPos, std::int32_t maxPos, std::int32_t page, std::int32_t pos);

// Bars that only remember, clamping as the window system does.
class ClampingScrollBars : public ScrollBars {
public:
    std::int32_t SetRangePagePos(ScrollBarKind bar, std::int32_t minPos, std::int32_t maxPos, std::int32_t page,
                                 std::int32_t pos) override;
    std::int32_t SetPos(ScrollBarKind bar, std::int32_t pos) override;
    ScrollBarState Get(ScrollBarKind bar) const override;
    // What a drag of the thumb reports.
    void SetTrackPos(ScrollBarKind bar, std::int32_t pos);
    // Shown but disabled: the page covers the whole range.
    bool Disabled(ScrollBarKind bar) const;

private:
    std::array<ScrollBarState, 2> m_bars{};
};

// ---- What the view asks of its window --------------------------------------

class ViewHost {
public:
    virtual ~ViewHost() = default;
    virtual ScrollBars& Bars() { return m_bars; }
    // The modeless error box of a failed allocation.
    virtual void RaiseErrorDialog() {}
    // Deletes any selection with its region and sets LineMode to 0.
    virtual void ClearSelection() {}
    // Moves the selection's client rectangle and region, when there is one.
    virtual void MoveSelection(std::int32_t /*dx*/, std::int32_t /*dy*/) {}
    // Invalidates the client area (erasing the background or not) and updates it.
    virtual void Invalidate(bool /*erase*/) {}
    // Device pixels per pixel of the screen's normal scale. The view counts
    // device pixels; sizes meant for the eye (the first view's 700 pixels, a
    // key's line) are taken this many times.
    virtual double DeviceScale() { return 1.0; }

private:
    ClampingScrollBars m_bars;
};

// ---- Zoom tables and rendering ---------------------------------------------

// trunc(width x zoom) and trunc(height x zoom) into the view, each at least
// 1 so that a tiny page at a small zoom still has a pixel to show.
void SetScaledSize(const PageImage& page, ViewState& view, double zoom);

// Column counts and masks and row starts for the current scaled size. On
// failure the tables are gone and the error box is up.
bool BuildZoomTables(const PageImage& page, ViewState& view, ViewHost& host);
void FreeZoomTables(ViewState& view);

// Renders the reduced-page rectangle (x, y, w, h), which lies inside the
// current view, into the display buffer. The error box is raised when the
// page, the buffer or a table is missing; a rectangle outside the view or
// the tables fails without one.
bool RenderView(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t x, std::int32_t y, std::int32_t w,
                std::int32_t h);

// (viewWidth + 3) & ~3.
constexpr std::int32_t DisplayStride(std::int32_t viewWidth) { return (viewWidth + 3) & ~3; }

// displayStride x viewHeight bytes; false (buffer freed) when the memory is
// not there.
bool AllocateDisplay(ViewState& view);
void FreeDisplay(ViewState& view);

// ---- The view rules ----------------------------------------------------------

// Sets both bars (range 0 ... scaled size - 1, page = view size) and takes
// the positions they keep as scrollX and scrollY.
void SetScrollBars(ViewState& view, ScrollBars& bars, std::int32_t wantedX, std::int32_t wantedY);

// After the view size or the zoom changed: limits the view to the reduced
// page, renders it at the kept scroll position, clears the selection and
// repaints with erase.
void ResetView(const PageImage& page, ViewState& view, ViewHost& host);

// The zoom commands; each does nothing without a page, and ends when the
// zoom tables cannot be made. The view takes the client size.
void ZoomActualSize(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
                    std::int32_t clientHeight);
void ZoomIn(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
            std::int32_t clientHeight);
void ZoomOut(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
             std::int32_t clientHeight);
void ZoomFit(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
             std::int32_t clientHeight);
// One step of ZoomIn or ZoomOut that keeps the page point under the client
// point (x, y) there, as far as the page's edges allow.
void ZoomAtPoint(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
                 std::int32_t clientHeight, bool in, std::int32_t x, std::int32_t y);
// selection: the page rectangle of the selection (right and bottom exclusive).
void ZoomToSelection(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
                     std::int32_t clientHeight, const PageRect& selection);

// The zoom that fits width x height into the client, within kMinZoom ... kMaxZoom.
double FitZoom(std::int32_t width, std::int32_t height, std::int32_t clientWidth, std::int32_t clientHeight);

// WM_SIZE: the new client size.
void ResizeView(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t clientWidth,
                std::int32_t clientHeight);

// Scroll request codes of WM_HSCROLL and WM_VSCROLL (the low word of wParam).
enum ScrollCode : std::int32_t {
    kScrollLineUp = 0,
    kScrollLineDown = 1,
    kScrollPageUp = 2,
    kScrollPageDown = 3,
    kScrollThumbPosition = 4,
    kScrollThumbTrack = 5,
    kScrollTop = 6,
    kScrollBottom = 7,
    kScrollEnd = 8,
};
// A page scroll moves this many reduced pixels.
inline constexpr std::int32_t kScrollPageStep = 20;

// WM_HSCROLL / WM_VSCROLL: moves what stays visible inside the display
// buffer and renders only the uncovered strip.
void ScrollView(const PageImage& page, ViewState& view, ViewHost& host, ScrollBarKind bar, std::int32_t code);
// The same move to a position of the bar (limited to its range), or by a
// number of reduced pixels: the wheel's and the keys' steps.
void ScrollViewTo(const PageImage& page, ViewState& view, ViewHost& host, ScrollBarKind bar, std::int32_t wanted);
void ScrollViewBy(const PageImage& page, ViewState& view, ViewHost& host, ScrollBarKind bar, std::int32_t delta);
