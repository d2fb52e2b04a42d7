#include "viewer/view/page_image.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;

bool OnHugeBoundary(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kHuge == 0; }

// Each size is mapped from a huge-page boundary, so that every whole 2 MiB
// of it can be one huge page, and ends with the buffer's last 4 KiB page
// (no memory held past it), zero and writable to its last byte.
TEST(MapPageMemory, StartsOnAHugePageBoundaryAndEndsWithTheBuffer) {
    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (const std::size_t bytes : {std::size_t{1}, kHuge - 1, kHuge, kHuge + 1, std::size_t{19468800}}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes");
        EXPECT_EQ(MappedLength(bytes) % pageSize, 0u);
        EXPECT_GE(MappedLength(bytes), bytes);
        EXPECT_LT(MappedLength(bytes) - bytes, pageSize);
        for (const bool hint : {false, true}) {
            std::uint8_t* p = MapPageMemory(bytes, hint);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(OnHugeBoundary(p));
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[bytes - 1], 0);
            p[0] = p[bytes - 1] = 0xFF;
            p[MappedLength(bytes) - 1] = 1;
            EXPECT_EQ(::munmap(p, MappedLength(bytes)), 0);
        }
    }
}

// A large page buffer is such a mapping, and its deleter frees all of it.
TEST(AllocatePageBits, ALargePageStartsOnAHugePageBoundary) {
    const std::size_t bytes = *PageBufferBytes(14400, 10800);
    PageBits bits = AllocatePageBits(14400, 10800);
    ASSERT_NE(bits, nullptr);
    if (bits.get_deleter().mappedBytes == 0) GTEST_SKIP() << "the sanitizer build takes pages from the heap";
    EXPECT_TRUE(OnHugeBoundary(bits.get()));
    EXPECT_EQ(bits.get_deleter().mappedBytes, MappedLength(bytes));
    EXPECT_EQ(bits[bytes - 1], 0);
}

}  // namespace
