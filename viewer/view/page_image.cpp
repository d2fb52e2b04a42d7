#include "viewer/view/page_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

// SIZE_MAX: no limit.
std::atomic<std::size_t> g_pageAllocLimit{SIZE_MAX};

// Pages from here up are mapped, in huge pages where the system allows, so
// that filling a wide-format page does not take a fault every 4 KiB.
constexpr std::size_t kMapFrom = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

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
        std::uint8_t* p = MapPageMemory(*bytes, true);
        if (p == nullptr) return nullptr;
        return PageBits(p, PageBitsDeleter{MappedLength(*bytes)});
    }
    return PageBits(static_cast<std::uint8_t*>(std::calloc(*bytes, 1)));
}

std::size_t MappedLength(std::size_t bytes) {
    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + pageSize - 1) / pageSize * pageSize;
}

std::uint8_t* MapPageMemory(std::size_t bytes, bool hugeHint) {
    // A huge page more than needed, trimmed to start on a huge-page
    // boundary: the kernel puts only some mappings on one itself, and
    // without it the start of the buffer is left to 4 KiB faults too (with
    // the end, a fifth of a 14400 x 10800 page). The end stays where the
    // buffer ends: a huge page over it would hold memory past the buffer,
    // up to 2 MiB for the page and as much for its undo copy.
    const std::size_t length = MappedLength(bytes);
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (begin > start) ::munmap(raw, begin - start);
    const std::uintptr_t end = begin + length;
    if (start + length + kHugePage > end) ::munmap(reinterpret_cast<void*>(end), start + length + kHugePage - end);
    auto* p = reinterpret_cast<std::uint8_t*>(begin);
#ifdef MADV_HUGEPAGE
    if (hugeHint) ::madvise(p, length, MADV_HUGEPAGE);
#else
    (void)hugeHint;
#endif
    return p;
}

void SetPageAllocLimitForTest(std::optional<std::size_t> limit) {
    g_pageAllocLimit.store(limit.value_or(SIZE_MAX), std::memory_order_relaxed);
}

void FreePage(PageImage& page) {
    page.bits.reset();
    page.loaded = false;
}
