// Environment, local time, threads and critical sections, version and disk.
#include <ctime>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/environment.h"
#include "platform/base/local_time.h"
#include "platform/base/system_info.h"
#include "platform/base/thread.h"
#include "test_fs.h"

namespace {

TEST(Environment, Win32BufferSemantics) {
    ScopedEnv v("VYR_TEST_VALUE", "abcdef");
    char buf[8];
    // Success returns the length without the terminator, 6 for "abcdef". A buffer that is too
    // small gets the size needed with it, 7, so a result at or above the buffer size means nothing
    // was copied.
    EXPECT_EQ(GetEnvironmentVariable("VYR_TEST_VALUE", buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "abcdef");
    char small[4] = "xyz";
    EXPECT_EQ(GetEnvironmentVariable("VYR_TEST_VALUE", small, sizeof small), 7u) << "size needed";
    EXPECT_STREQ(small, "xyz") << "untouched when it does not fit";
    EXPECT_EQ(GetEnvironmentVariable("VYR_TEST_UNSET_VALUE", buf, sizeof buf), 0u);
    // A null value deletes the variable, so it then reads as unset rather than empty.
    EXPECT_TRUE(SetEnvironmentVariable("VYR_TEST_VALUE", nullptr));
    EXPECT_EQ(GetEnv("VYR_TEST_VALUE"), std::nullopt);
    // An equals sign ends the name in an environment entry, so a name cannot contain one.
    EXPECT_FALSE(SetEnvironmentVariable("BAD=NAME", "x"));
}

TEST(LocalTime, AgreesWithTheCLibrary) {
    SYSTEMTIME st{};
    const std::time_t before = std::time(nullptr);
    GetLocalTime(&st);
    std::tm tm{};
    localtime_r(&before, &tm);
    // tm_year counts from 1900, so 2024 is stored as 124. Finer fields get a range check alone, as
    // the clock may tick between the two readings.
    EXPECT_EQ(st.wYear, tm.tm_year + 1900);
    EXPECT_GE(st.wMonth, 1);
    EXPECT_LE(st.wMonth, 12);
    EXPECT_LE(st.wMilliseconds, 999);
    const DWORD t0 = GetTickCount();
    Sleep(5);
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFFE to 3 is 5.
    EXPECT_GE(GetTickCount() - t0, 5u);
}

TEST(Threads, IdsAreDistinctAndStable) {
    const DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), mine);
    DWORD other = 0;
    // join comes before the comparison, so other has been written by then.
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, mine);
    EXPECT_NE(other, 0u);
}

TEST(Threads, CriticalSectionIsRecursiveAndExclusive) {
    CRITICAL_SECTION cs;
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // the owner may enter again
    bool enteredElsewhere = true;
    // The attempt needs another thread, because the owner's own attempt would succeed by
    // recursion.
    std::thread([&] { enteredElsewhere = TryEnterCriticalSection(&cs) != 0; }).join();
    EXPECT_FALSE(enteredElsewhere);
    LeaveCriticalSection(&cs);
    // Two enters need two leaves; with one missing, the workers below would wait forever.
    LeaveCriticalSection(&cs);

    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CriticalSectionLock lock(cs);
                // counter is a plain long, so the lock alone keeps increments from being lost.
                // Four workers of 10000 rounds must give exactly 40000.
                ++counter;
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, 40000);
}

TEST(SystemInfo, LinuxIsTheNtFamilyAndDisksReport) {
    OSVERSIONINFO v{};
    ASSERT_TRUE(GetVersionEx(&v));
    EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
    OSVERSIONINFO ninetyFive{};
    ninetyFive.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    SetVersionForTest(ninetyFive);
    GetVersionEx(&v);
    EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    // The fake version is process-wide, so it is cleared for the tests that follow.
    SetVersionForTest(std::nullopt);

    std::uint64_t avail = 0, total = 0, free = 0;
    ASSERT_TRUE(GetDiskFreeSpaceEx("/", &avail, &total, &free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    EXPECT_FALSE(GetDiskFreeSpaceEx("/nonexistent/dir/", &avail, &total, &free));
}

}  // namespace
