#include "viewer/view/page_image.h"

#include <atomic>

namespace {

// SIZE_MAX: no limit.
std::atomic<std::size_t> g_pageAllocLimit{SIZE_MAX};

}  // namespace

std::optional<std::size_t> PageBufferBytes(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || width > kMaxPageSide || height > kMaxPageSide) return std::nullopt;
    const std::uint64_t blocks =
        ((static_cast<std::uint64_t>(width) + 31) / 32) * ((static_cast<std::uint64_t>(height) + 31) / 32);
    const std::uint64_t bytes = blocks * 128;
    if (bytes > kMaxPageBytes) return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

PageBits AllocatePageBits(std::int32_t width, std::int32_t height) {
    const std::optional<std::size_t> bytes = PageBufferBytes(width, height);
    if (!bytes || *bytes > g_pageAllocLimit.load(std::memory_order_relaxed)) return nullptr;
    // calloc: a large page comes as untouched zero pages, so rows that are
    // never delivered cost nothing and read as white.
    return PageBits(static_cast<std::uint8_t*>(std::calloc(*bytes, 1)));
}

void SetPageAllocLimitForTest(std::optional<std::size_t> limit) {
    g_pageAllocLimit.store(limit.value_or(SIZE_MAX), std::memory_order_relaxed);
}

void FreePage(PageImage& page) {
    page.bits.reset();
    page.loaded = false;
}
