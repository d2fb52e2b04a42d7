/*
 * Checks the module loader against the small test module built beside it. Entries are looked up by
 * name and by ordinal, and the module's own attach and detach counters show when DllMain runs.
 * Loads are counted per module, so each successful LoadLibrary needs its own FreeLibrary, and the
 * handle stops working after the last one. The final test covers loads that must fail.
 */
#include <gtest/gtest.h>

#include "platform/base/module.h"
#include "test_fs.h"

namespace {

using CounterFn = int* (*)();

TEST(Modules, EntriesByNameAndOrdinal) {
    HMODULE m = LoadLibrary(TEST_MODULE_PATH);
    ASSERT_NE(m, nullptr) << GetLastModuleError();
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(m, "Answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // Ordinals count from 1 in the module's export table: 1 is Answer and 2 is Twice, so 21 gives
    // 42.
    auto byOrdinal = reinterpret_cast<int (*)(int)>(GetProcAddress(m, WORD{2}));
    ASSERT_NE(byOrdinal, nullptr);
    EXPECT_EQ(byOrdinal(21), 42);
    EXPECT_EQ(GetProcAddress(m, WORD{1}), reinterpret_cast<void*>(answer));
    EXPECT_EQ(GetProcAddress(m, WORD{3}), nullptr) << "past the table's end";
    EXPECT_EQ(GetProcAddress(m, WORD{0}), nullptr);
    EXPECT_EQ(GetProcAddress(m, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetProcAddress(m, "GetProcAddress"), nullptr) << "a dependency's entry is not the module's";
    EXPECT_EQ(GetModuleFileName(m), TEST_MODULE_PATH);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST(Modules, DllMainRunsOnFirstLoadAndLastFree) {
    HMODULE a = LoadLibrary(TEST_MODULE_PATH);
    ASSERT_NE(a, nullptr);
    // Both pointers lead into the module's own data, so they may be read only while at least one
    // load is held. That is why detach is last read before the final free.
    int* attach = reinterpret_cast<CounterFn>(GetProcAddress(a, "AttachCount"))();
    int* detach = reinterpret_cast<CounterFn>(GetProcAddress(a, "DetachCount"))();
    // Counts are compared with an earlier reading, so the test does not depend on their starting
    // value.
    const int attachedBefore = *attach;
    HMODULE b = LoadLibrary(TEST_MODULE_PATH);
    EXPECT_EQ(a, b);
    EXPECT_EQ(*attach, attachedBefore) << "a second load does not attach again";
    const int detachedBefore = *detach;
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(*detach, detachedBefore);
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_FALSE(FreeLibrary(a)) << "the handle is gone";
    EXPECT_EQ(GetProcAddress(a, "Answer"), nullptr);
}

TEST(Modules, ARefusingOrMissingModuleFailsTheLoad) {
    {
        // With this variable set the module's DllMain returns 0. The block ends before the next
        // load, which must succeed.
        ScopedEnv refuse("VYR_TEST_MODULE_REFUSE", "1");
        EXPECT_EQ(LoadLibrary(TEST_MODULE_PATH), nullptr);
        EXPECT_NE(GetLastModuleError().find("refused"), std::string::npos) << GetLastModuleError();
    }
    HMODULE m = LoadLibrary(TEST_MODULE_PATH);
    EXPECT_NE(m, nullptr) << "a refused load leaves nothing behind";
    FreeLibrary(m);

    EXPECT_EQ(LoadLibrary("/nonexistent/Twain_32.dll"), nullptr);
    EXPECT_FALSE(GetLastModuleError().empty());
    TempDir dir;
    // The file exists but is not a loadable module, a different failure from the missing path
    // above.
    WriteText(dir.File("text.dll"), "STRINGTABLE { }");
    EXPECT_EQ(LoadLibrary(dir.File("text.dll").c_str()), nullptr);
    EXPECT_EQ(LoadLibrary(nullptr), nullptr);
}

}  // namespace
