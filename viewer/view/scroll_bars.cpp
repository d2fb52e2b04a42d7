/*
 * Keeps the range, page, position and thumb position of two scroll bars in memory, with no window
 * behind them. Setting a range or a position runs through the platform clamping and hands back the
 * value kept, which the caller must use in place of the one it asked for.
 */
#include <algorithm>

#include "platform/ui/ui.h"
#include "viewer/view/view.h"

// The window system's own clamping, so that the bars that only remember
// keep what real ones keep.
std::int32_t ClampScrollPage(std::int32_t minPos, std::int32_t maxPos, std::int32_t page) {
    return ScrollBarKeptPage(minPos, maxPos, page);
}

std::int32_t ClampScrollPos(std::int32_t minPos, std::int32_t maxPos, std::int32_t page, std::int32_t pos) {
    return ScrollBarKeptPos(minPos, maxPos, page, pos);
}

std::int32_t ClampingScrollBars::SetRangePagePos(ScrollBarKind bar, std::int32_t minPos, std::int32_t maxPos,
                                                 std::int32_t page, std::int32_t pos) {
    ScrollBarState& s = m_bars[static_cast<std::size_t>(bar)];
    s.minPos = minPos;
    s.maxPos = maxPos;
    // The page is clamped first because the highest position depends on it: range 0 ... 99 with
    // page 20 ends at 99 - 19 = 80.
    s.page = ClampScrollPage(minPos, maxPos, page);
    s.pos = ClampScrollPos(minPos, maxPos, s.page, pos);
    s.trackPos = s.pos;
    return s.pos;
}

std::int32_t ClampingScrollBars::SetPos(ScrollBarKind bar, std::int32_t pos) {
    ScrollBarState& s = m_bars[static_cast<std::size_t>(bar)];
    s.pos = ClampScrollPos(s.minPos, s.maxPos, s.page, pos);
    s.trackPos = s.pos;
    return s.pos;
}

ScrollBarState ClampingScrollBars::Get(ScrollBarKind bar) const { return m_bars[static_cast<std::size_t>(bar)]; }

void ClampingScrollBars::SetTrackPos(ScrollBarKind bar, std::int32_t pos) {
    m_bars[static_cast<std::size_t>(bar)].trackPos = pos;
}

bool ClampingScrollBars::Disabled(ScrollBarKind bar) const {
    const ScrollBarState& s = m_bars[static_cast<std::size_t>(bar)];
    // Range 0 ... 99 holds 100 positions, so page 100 disables the bar and page 99 does not.
    // 64-bit, so that a wide range cannot overflow.
    return static_cast<std::int64_t>(s.page) >= static_cast<std::int64_t>(s.maxPos) - s.minPos + 1;
}
