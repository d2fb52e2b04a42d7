/*
 * Works out the reduced page's size and the tables that assign page pixels to reduced ones.
 * SetScaledSize must run before BuildZoomTables, which takes the scaled size from the view and
 * replaces all earlier tables. The boxes of page pixels join without gap or overlap.
 */
#include <bit>
#include <cmath>
#include <new>

#include "viewer/view/view.h"

const BlackWeightTable& GetBlackWeightTable() {
    static const BlackWeightTable table = [] {
        BlackWeightTable t{};
        for (std::uint32_t v = 0; v < t.size(); ++v) t[v] = 255 * std::popcount(v);
        return t;
    }();
    return table;
}

namespace {

// Side 1000 at zoom 0.25 gives 250, and side 30 at 0.02 gives 1 instead of 0.
std::int32_t ScaledSide(std::int32_t side, double zoom) {
    if (side <= 0) return 0;
    const double scaled = std::trunc(static_cast<double>(side) * zoom);
    if (scaled < 1.0) return 1;
    if (scaled > static_cast<double>(side)) return side;
    return static_cast<std::int32_t>(scaled);
}

}  // namespace

void SetScaledSize(const PageImage& page, ViewState& view, double zoom) {
    view.scaledWidth = ScaledSide(page.width, zoom);
    view.scaledHeight = ScaledSide(page.height, zoom);
}

void FreeZoomTables(ViewState& view) {
    view.colSum = {};
    view.colCount = {};
    view.colMask = {};
    view.rowStart = {};
}

bool BuildZoomTables(const PageImage& page, ViewState& view, ViewHost& host) {
    FreeZoomTables(view);
    const std::int32_t sw = view.scaledWidth;
    const std::int32_t sh = view.scaledHeight;
    // A reduced page is never larger than the page and never empty.
    if (sw <= 0 || sh <= 0 || sw > page.width || sh > page.height) return false;
    try {
        view.colSum.resize(static_cast<std::size_t>(sw));
        view.colCount.resize(static_cast<std::size_t>(sw));
        view.colMask.resize(static_cast<std::size_t>(sw));
        // One entry more than rows, so that row i ends where entry i + 1 starts.
        view.rowStart.resize(static_cast<std::size_t>(sh) + 1);
    } catch (const std::bad_alloc&) {
        FreeZoomTables(view);
        host.RaiseErrorDialog();
        return false;
    }
    const std::int64_t width = page.width;
    const std::int64_t height = page.height;
    std::int64_t previous = 0;
    for (std::int64_t j = 1; j <= sw; ++j) {
        // Width 10 on 4 columns ends at 2, 5, 7 and 10, giving counts 2, 3, 2, 3. The product is
        // 64-bit to avoid overflow.
        const std::int64_t end = width * j / sw;
        view.colCount[static_cast<std::size_t>(j - 1)] = static_cast<std::int32_t>(end - previous);
        // End column 5 gives 0x07FF; a multiple of 16 gives 0xFFFF.
        view.colMask[static_cast<std::size_t>(j - 1)] = 0xFFFF >> (end % 16);
        previous = end;
    }
    for (std::int64_t i = 0; i <= sh; ++i)
        view.rowStart[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(height * i / sh);
    return true;
}
