// Each black pixel is moved forward on its own. The products cos a * dx and
// sin a * dx are the same for every row, so they are computed once per
// column; the sums are then the very operations of the direct formula and
// give the same target pixels (the room is built without contraction into
// fused multiply-adds, which would round differently).
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "viewer/edit/edit.h"
#include "viewer/edit/page_bits.h"

using namespace edit_detail;

bool RotateByAngle(PageImage& page, UndoCopy& undo, double angle) {
    if (!page.loaded || page.bits == nullptr) return false;
    const std::size_t columns = static_cast<std::size_t>(page.width);
    std::unique_ptr<double[]> cosDx;
    std::unique_ptr<double[]> sinDx;
    if (angle != 0.0) {
        cosDx.reset(new (std::nothrow) double[columns]);
        sinDx.reset(new (std::nothrow) double[columns]);
        if (cosDx == nullptr || sinDx == nullptr) return false;
    }
    if (!SaveUndoCopy(page, undo)) return false;
    if (angle == 0.0) return true;

    const double s = std::sin(angle);
    const double c = std::cos(angle);
    const std::int32_t w = page.width;
    const std::int32_t h = page.height;
    const std::int32_t cx = w / 2;
    const std::int32_t cy = h / 2;
    for (std::int32_t x = 0; x < w; ++x) {
        const double dx = static_cast<double>(x - cx);
        cosDx[static_cast<std::size_t>(x)] = c * dx;
        sinDx[static_cast<std::size_t>(x)] = s * dx;
    }
    std::memset(page.bits.get(), 0, static_cast<std::size_t>(page.stride) * static_cast<std::size_t>(h));
    for (std::int32_t y = 0; y < h; ++y) {
        const double dy = static_cast<double>(y - cy);
        const double sinDy = s * dy;
        const double cosDy = c * dy;
        ForEachBlack(Row(undo.bits.get(), undo.stride, y), w, undo.stride, [&](std::int32_t x) {
            const std::int32_t xt = cx + static_cast<std::int32_t>(cosDx[static_cast<std::size_t>(x)] - sinDy);
            const std::int32_t yt = cy + static_cast<std::int32_t>(sinDx[static_cast<std::size_t>(x)] + cosDy);
            if (static_cast<std::uint32_t>(xt) < static_cast<std::uint32_t>(w) &&
                static_cast<std::uint32_t>(yt) < static_cast<std::uint32_t>(h))
                SetPixel(Row(page.bits.get(), page.stride, yt), xt);
        });
    }
    return true;
}

std::optional<double> DeskewLineAngle(std::int32_t xs, std::int32_t ys, std::int32_t xe, std::int32_t ye) {
    constexpr double kPi = 3.1415926536;
    constexpr double kHalfPi = 1.5707963268;
    if (xs == xe || ys == ye) return std::nullopt;
    const double dx = static_cast<double>(xe) - xs;
    const double dy = static_cast<double>(ys) - ye;  // upwards positive
    const double a = std::atan2(dy, dx);
    if (dx > 0 && dx >= std::fabs(dy)) return a;
    if (dx < 0 && dy > 0 && -dx >= dy) return a - kPi;
    if (dx < 0 && dy < 0 && -dx >= -dy) return a + kPi;
    if (dy > 0) return a - kHalfPi;  // |dx| < dy: the other rows do not hold
    return a + kHalfPi;              // dy < 0 and |dx| < -dy
}
