/*
 * Keeps a copy of a page's pixels and dimensions so that an edit can be taken back. Saving
 * reserves the buffer and records the size, then copies the rows; restoring copies them back and
 * gives the page the recorded size. A call that fails leaves its target unchanged.
 */
#include <cstring>

#include "viewer/edit/edit.h"
#include "viewer/edit/undo_reserve.h"

namespace {

// Widened before multiplying: 50,000 by 50,000 is 2,500,000,000, too large for a signed 32-bit
// product.
std::size_t PageBytes(std::int32_t stride, std::int32_t height) {
    return static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
}

}  // namespace

bool ReserveUndoCopy(const PageImage& page, UndoCopy& undo) {
    if (!page.loaded || page.bits == nullptr) return false;
    const std::size_t bytes = PageBytes(page.stride, page.height);
    // A buffer that is large enough is reused. Otherwise undo changes only after the allocation
    // succeeds.
    if (undo.bits == nullptr || undo.capacity < bytes) {
        const std::optional<std::size_t> capacity = PageBufferBytes(page.width, page.height);
        if (!capacity || *capacity < bytes) return false;
        PageBits fresh = AllocatePageBits(page.width, page.height);
        if (fresh == nullptr) return false;
        undo.bits = std::move(fresh);
        undo.capacity = *capacity;
    }
    undo.width = page.width;
    undo.height = page.height;
    undo.stride = page.stride;
    return true;
}

bool SaveUndoCopy(const PageImage& page, UndoCopy& undo) {
    if (!ReserveUndoCopy(page, undo)) return false;
    std::memcpy(undo.bits.get(), page.bits.get(), PageBytes(page.stride, page.height));
    return true;
}

int RestoreUndoCopy(PageImage& page, const UndoCopy& undo) {
    if (!page.loaded || page.bits == nullptr || undo.bits == nullptr) return -1;
    // The page buffer keeps the size it was loaded with; a copy that would
    // not fit it belongs to another page.
    const std::optional<std::size_t> room = PageBufferBytes(page.width, page.height);
    if (!room || *room < PageBytes(undo.stride, undo.height)) return -1;
    std::memcpy(page.bits.get(), undo.bits.get(), PageBytes(undo.stride, undo.height));
    // Must be compared before the page fields are overwritten below.
    const bool resized = page.width != undo.width || page.height != undo.height;
    page.width = undo.width;
    page.height = undo.height;
    page.stride = undo.stride;
    return resized ? 1 : 0;
}

void FreeUndoCopy(UndoCopy& undo) { undo = UndoCopy{}; }
