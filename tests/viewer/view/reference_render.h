// The reduced rendering done the plain way: 16-bit page words, one
// BlackWeightTable lookup per word part, column masks and the per-column
// weighted sums. The fast renderer must give the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/view/view.h"

// Renders (x, y, w, h) of the reduced page into a buffer laid out like the
// view's display (bottom first, displayStride, the view at scrollX/scrollY)
// using only the zoom tables of view.
inline std::vector<std::uint8_t> ReferenceRender(const PageImage& page, const ViewState& view, std::int32_t x,
                                                 std::int32_t y, std::int32_t w, std::int32_t h,
                                                 std::vector<std::uint8_t> display) {
    const BlackWeightTable& weight = GetBlackWeightTable();
    const std::size_t bufferBytes = static_cast<std::size_t>(page.stride) * static_cast<std::size_t>(page.height);
    // The word after a row's last one may lie past the buffer; its value is
    // never used, so read it as 0.
    const auto word = [&](std::size_t at) -> std::uint32_t {
        const std::uint32_t hi = at < bufferBytes ? page.bits[at] : 0;
        const std::uint32_t lo = at + 1 < bufferBytes ? page.bits[at + 1] : 0;
        return hi << 8 | lo;
    };
    std::vector<std::int64_t> colSum(static_cast<std::size_t>(view.scaledWidth));
    const std::int64_t d = static_cast<std::int64_t>(page.width) * x / view.scaledWidth;
    std::size_t bandStart = static_cast<std::size_t>(view.rowStart[static_cast<std::size_t>(y)]) * page.stride +
                            static_cast<std::size_t>(d / 16) * 2;
    std::int64_t out =
        static_cast<std::int64_t>(view.scrollY + view.viewHeight - 1 - y) * view.displayStride + (x - view.scrollX);
    for (std::int32_t i = 0; i < h; ++i) {
        const std::int32_t first = view.rowStart[static_cast<std::size_t>(y + i)];
        const std::int32_t r = view.rowStart[static_cast<std::size_t>(y + i) + 1] - first;
        std::fill(colSum.begin(), colSum.end(), 0);
        std::size_t rowPtr = bandStart;
        for (std::int32_t row = 0; row < r; ++row) {
            std::size_t p = rowPtr;
            std::uint32_t v = word(p);
            p += 2;
            if (x > 0) v &= static_cast<std::uint32_t>(view.colMask[static_cast<std::size_t>(x - 1)]);
            std::int32_t pos = static_cast<std::int32_t>(d % 16);
            for (std::int32_t j = 0; j < w; ++j) {
                const auto c = static_cast<std::size_t>(x + j);
                pos += view.colCount[c];
                while (pos > 15) {
                    colSum[c] += weight[v];
                    v = word(p);
                    p += 2;
                    pos -= 16;
                }
                if (v != 0 && pos != 0) {
                    const auto mask = static_cast<std::uint32_t>(view.colMask[c]);
                    colSum[c] += weight[v & ~mask & 0xFFFF];
                    v &= mask;
                }
            }
            rowPtr += static_cast<std::size_t>(page.stride);
        }
        for (std::int32_t j = 0; j < w; ++j) {
            const auto c = static_cast<std::size_t>(x + j);
            display[static_cast<std::size_t>(out + j)] =
                static_cast<std::uint8_t>(colSum[c] / (static_cast<std::int64_t>(r) * view.colCount[c]));
        }
        out -= view.displayStride;
        bandStart += static_cast<std::size_t>(r) * page.stride;
    }
    return display;
}
