#include "viewer/view/page_image.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>

namespace {

// SIZE_MAX: no limit.
std::atomic<std::size_t> g_pageAllocLimit{SIZE_MAX};

// Pages from here up are mapped, in huge pages where the system allows, so
// that filling a wide-format page does not take a fault every 4 KiB.
constexpr std::size_t kMapFrom = std::size_t{4} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargePages = false;  // keep the sanitizer's view of the heap
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLargePages = false;
#else
constexpr bool kMapLargePages = true;
#endif
#else
constexpr bool kMapLargePages = true;
#endif

}  // namespace

void PageBitsDeleter::operator()(std::uint8_t* p) const {
    if (p == nullptr) return;
    if (mappedBytes > 0)
        ::munmap(p, mappedBytes);
    else
        std::free(p);
}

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
    // Zero pages untouched until written: rows never delivered cost nothing
    // and read as white.
    if (kMapLargePages && *bytes >= kMapFrom) {
        void* p = ::mmap(nullptr, *bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
        ::madvise(p, *bytes, MADV_HUGEPAGE);
#endif
        return PageBits(static_cast<std::uint8_t*>(p), PageBitsDeleter{*bytes});
    }
    return PageBits(static_cast<std::uint8_t*>(std::calloc(*bytes, 1)));
}

void SetPageAllocLimitForTest(std::optional<std::size_t> limit) {
    g_pageAllocLimit.store(limit.value_or(SIZE_MAX), std::memory_order_relaxed);
}

void FreePage(PageImage& page) {
    page.bits.reset();
    page.loaded = false;
}
