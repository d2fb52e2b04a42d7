/*
 * Whitens a rectangle of the page in place, a byte at a time, with two masks sparing the
 * neighbouring pixels in its edge bytes.
 */
#include <algorithm>
#include <cstring>

#include "viewer/edit/edit.h"
#include "viewer/edit/page_bits.h"

using namespace edit_detail;

bool EraseArea(PageImage& page, UndoCopy& undo, std::int32_t left, std::int32_t top, std::int32_t right,
               std::int32_t bottom) {
    if (!SaveUndoCopy(page, undo)) return false;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, page.width);
    bottom = std::min(bottom, page.height);
    // An empty rectangle still succeeds, with the undo copy already replaced.
    if (left >= right || top >= bottom) return true;
    // The page already equals the copy: only the rectangle changes.
    const std::int32_t firstByte = left / 8;
    const std::int32_t lastByte = (right - 1) / 8;
    // left = 10 gives 0xFF00 >> 2, low byte 0xC0: pixels 8 and 9 stay.
    const auto keepLeft = static_cast<std::uint8_t>(0xFF00 >> (left % 8));       // bits before left
    const auto keepRight = static_cast<std::uint8_t>(0xFF >> ((right - 1) % 8 + 1));  // bits from right on
    for (std::int32_t y = top; y < bottom; ++y) {
        std::uint8_t* row = Row(page.bits.get(), page.stride, y);
        if (firstByte == lastByte) {
            // Both edges share this byte: left 10 and right 13 keep 0xC0 | 0x07.
            row[firstByte] &= static_cast<std::uint8_t>(keepLeft | keepRight);
            continue;
        }
        row[firstByte] &= keepLeft;
        // Length 0 when the edge bytes are adjacent.
        std::memset(row + firstByte + 1, 0, static_cast<std::size_t>(lastByte - firstByte - 1));
        row[lastByte] &= keepRight;
    }
    return true;
}
