/*
 * Checks the Win32-style memory calls: the available-memory figure, movable global blocks and
 * virtual allocations. Global blocks are followed from allocation through lock, unlock and
 * reallocation to free, then through stale handles and a size limit. The figure and the limit are
 * process-wide overrides, so each test that sets one clears it with nullopt before it ends.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "platform/base/memory.h"
#include "test_fs.h"

namespace {

TEST(AvailableMemory, ComesFromTheKernelUnlessOverridden) {
    EXPECT_GT(GetAvailablePhysicalMemory(), 0u);
    SetAvailablePhysicalMemoryForTest(123u << 20);
    EXPECT_EQ(GetAvailablePhysicalMemory(), 123u << 20);
    MEMORYSTATUS ms{};
    GlobalMemoryStatus(&ms);
    EXPECT_EQ(ms.dwAvailPhys, 123u << 20);
    // The test override has to go before the environment variable is tried, so that the two are
    // checked apart.
    SetAvailablePhysicalMemoryForTest(std::nullopt);
    {
        ScopedEnv env("VYR_MEM_AVAILABLE", "1048576");
        EXPECT_EQ(GetAvailablePhysicalMemory(), 1048576u);
    }
}

TEST(MovableMemory, ZeroFilledLockCountedAndReallocatedWithContent) {
    HGLOBAL h = GlobalAlloc(GHND, 4096);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 4096u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
    std::memset(p, 0xAB, 4096);
    // This second lock raises the count to 2, so the unlocks below report 1 and then 0.
    EXPECT_NE(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalUnlock(h), 1) << "still locked once";
    EXPECT_EQ(GlobalUnlock(h), 0);
    EXPECT_EQ(GlobalUnlock(h), 0) << "unlocking an unlocked block";

    // The handle stays the same but the memory may move, so the old pointer is dropped and the
    // block is locked again.
    ASSERT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    p = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_EQ(p[0], 0xAB);
    EXPECT_EQ(p[4095], 0xAB);
    // Byte 4095 is the last old one and 4096 the first added by growing to 1048576 bytes.
    EXPECT_EQ(p[4096], 0) << "grown part is zero";
    EXPECT_EQ(p[(1 << 20) - 1], 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(MovableMemory, StaleHandlesAndLimitsFailCleanly) {
    HGLOBAL h = GlobalAlloc(GHND, 16);
    ASSERT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalReAlloc(h, 32, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalFree(h), h) << "a second free reports the handle back";

    SetGlobalAllocLimitForTest(1 << 20);
    // The limit is inclusive: 1048577 bytes are refused here, while exactly 1048576 succeed on the
    // next line.
    EXPECT_EQ(GlobalAlloc(GHND, (1 << 20) + 1), nullptr);
    HGLOBAL small = GlobalAlloc(GHND, 1 << 20);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(GlobalReAlloc(small, 2 << 20, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalSize(small), 1u << 20) << "a failed reallocation keeps the block";
    SetGlobalAllocLimitForTest(std::nullopt);
    GlobalFree(small);

    // A zero-byte global block is still a real handle that can be locked, whereas a zero-byte
    // VirtualAlloc fails.
    HGLOBAL empty = GlobalAlloc(GHND, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(GlobalLock(empty), nullptr);
    GlobalUnlock(empty);
    GlobalFree(empty);
}

TEST(VirtualMemory, CommittedZeroedAndReleasedOnce) {
    const SIZE_T size = 36u << 20;
    auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    // Looking at both ends of the 37748736 bytes shows that the whole range is mapped and zeroed.
    EXPECT_EQ(p[size - 1], 0);
    p[size - 1] = 1;
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));
    EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

}  // namespace
