/*
 * Checks the copying of string resources into fixed buffers, the life of module handles and the
 * loading of modules from disk. Most tests parse a short text into a module owned by a
 * ModuleHolder and then look strings up in it by id; the test of freeing works on raw handles,
 * because it releases them itself. The current module is shared by all threads, so the tests that
 * set it leave it null at the end. The last error belongs to the calling thread and is read on the
 * thread whose call failed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/resource/resource.h"
#include "test_fs.h"
#include "tests/platform/resource/module_holder.h"

namespace {

// "日" and "本" are 3 bytes each, "é" 2, the emoji 4.
const ModuleHolder& Strings() {
    // Parsed once, on the first call, and shared by the tests that read it.
    static const ModuleHolder m = Parse(R"(
        STRINGTABLE
        {
            1, "Hello"
            2, "日本"
            3, "aé"
            4, "😀x"
            5, ""
        })");
    return m;
}

TEST(LoadString, CopiesWithinTheBufferAndNeverSplitsACharacter) {
    struct Case {
        UINT id;
        int size;
        int copied;
        const char* text;
    };
    // A character is copied only when all its bytes and the terminator fit. Id 2 holds 6 bytes:
    // size 7 takes both characters, size 6 leaves room for 5 bytes and so for one 3-byte
    // character, and size 3 leaves 2 bytes and gives an empty string.
    const Case cases[] = {
        {1, 1024, 5, "Hello"}, {1, 6, 5, "Hello"}, {1, 5, 4, "Hell"},  {1, 1, 0, ""},
        {2, 7, 6, "日本"},     {2, 6, 3, "日"},    {2, 4, 3, "日"},    {2, 3, 0, ""},
        {3, 3, 1, "a"},        {3, 4, 3, "aé"},    {4, 4, 0, ""},      {4, 5, 4, "😀"},
        {5, 10, 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(LoadString(Strings().get(), c.id, buffer, c.size), c.copied) << c.id << "/" << c.size;
        EXPECT_STREQ(buffer, c.text) << c.id << "/" << c.size;
    }
}

TEST(LoadString, NothingToCopy) {
    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(LoadString(Strings().get(), 1, buffer, 0), 0);
    EXPECT_EQ(LoadString(Strings().get(), 1, buffer, -5), 0);
    EXPECT_EQ(buffer[0], 'X');  // no room to write even the terminator
    EXPECT_EQ(LoadString(Strings().get(), 1, nullptr, 8), 0);

    // With room in the buffer, an unknown id or a null module still writes the terminator, so a
    // caller that ignores the 0 sees an empty string.
    EXPECT_EQ(LoadString(Strings().get(), 99, buffer, 8), 0);
    EXPECT_STREQ(buffer, "");
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(LoadString(nullptr, 1, buffer, 8), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(LoadString, LongJapaneseMessageCutToTheMessageBuffer) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "字";  // 1200 bytes
    const auto m = Parse("STRINGTABLE { 4096, \"" + text + "\" }");
    ASSERT_TRUE(m) << GetLastResourceError();
    char buffer[1024];
    EXPECT_EQ(LoadString(m.get(), 4096, buffer, sizeof buffer), 1023);  // 341 whole characters
    EXPECT_EQ(std::string(buffer), text.substr(0, 1023));
    char small[255];
    // 254 bytes are left beside the terminator: 84 characters take 252 of them and the last 2 stay
    // unused.
    EXPECT_EQ(LoadString(m.get(), 4096, small, sizeof small), 252);
    EXPECT_EQ(FindString(m.get(), 4096), text);
}

TEST(ResourceModule, LookupsOnNullModuleFindNothing) {
    EXPECT_EQ(FindString(nullptr, 1), std::nullopt);
    EXPECT_EQ(FindMenu(nullptr, 156), nullptr);
    EXPECT_EQ(FindAccelerators(nullptr, 157), nullptr);
    EXPECT_EQ(FindDialog(nullptr, 146), nullptr);
    EXPECT_EQ(FindIcon(nullptr, 155), nullptr);
    EXPECT_EQ(FindBitmap(nullptr, 149), nullptr);
}

TEST(ResourceModule, FreeRefusesNullAndStaleHandlesAndClearsTheCurrentModule) {
    EXPECT_EQ(FreeResourceModule(nullptr), 0);
    HINSTANCE a = ParseResourceModule("STRINGTABLE { 1, \"a\" }", "a.dll");
    HINSTANCE b = ParseResourceModule("STRINGTABLE { 1, \"b\" }", "b.dll");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    SetCurrentResourceModule(a);
    EXPECT_EQ(FreeResourceModule(b), 1);
    EXPECT_EQ(GetCurrentResourceModule(), a);  // freeing another module leaves it
    // The handle has to be recognised as stale from its value alone. Parse no module between the
    // two frees of b, as it could be given the same address.
    EXPECT_EQ(FreeResourceModule(b), 0);       // already freed
    EXPECT_EQ(FreeResourceModule(a), 1);
    EXPECT_EQ(GetCurrentResourceModule(), nullptr);
}

TEST(ResourceModule, CurrentModuleIsSharedBetweenThreadsAndErrorsAreNot) {
    const ModuleHolder m = Parse("STRINGTABLE { 0xE000, \"VyrTwain\" }");
    ASSERT_TRUE(m);
    EXPECT_FALSE(Parse("MENU"));
    const std::string mine = GetLastResourceError();

    std::string theirs;
    std::thread worker([&] {
        SetCurrentResourceModule(m.get());
        EXPECT_FALSE(Parse("\n\nDIALOG"));
        theirs = GetLastResourceError();
    });
    // The join has to come before theirs is read, and it also makes the worker's change of the
    // current module visible here.
    worker.join();

    EXPECT_EQ(GetCurrentResourceModule(), m.get());
    EXPECT_EQ(FindString(GetCurrentResourceModule(), 0xE000), "VyrTwain");
    EXPECT_EQ(GetLastResourceError(), mine);
    EXPECT_EQ(theirs.substr(0, 8), "t.dll:3:");
    SetCurrentResourceModule(nullptr);
}

class LoadResourceFile : public ::testing::Test {
protected:
    std::string Write(const char* name, const std::string& text) {
        const auto path = m_dir / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    TempDir m_tmp;
    // Must stay below m_tmp: members are initialised in declaration order and this one uses
    // m_tmp.path().
    const std::filesystem::path m_dir{m_tmp.path()};
};

TEST_F(LoadResourceFile, ReadsAValidFile) {
    const std::string path = Write("Tollang.dll", "STRINGTABLE { 9001, \"unknown\" }\n");
    const ModuleHolder m(LoadResourceModule(path.c_str()));
    ASSERT_TRUE(m) << GetLastResourceError();
    EXPECT_EQ(FindString(m.get(), 9001), "unknown");
}

TEST_F(LoadResourceFile, FailuresNameThePath) {
    struct Case {
        std::string path;
        std::string error;
    };
    const std::string syntax = Write("bad.dll", "STRINGTABLE {\n  1, \"a\"\n  1, \"b\"\n}\n");
    const std::string big = Write("big.dll", std::string((4u << 20) + 1, '\n'));
    std::string atLimit = "STRINGTABLE { 1, \"a\" }\n";
    // Newlines are blank to the parser, so padding to exactly 4 MiB changes the size and nothing
    // else.
    atLimit.resize(4u << 20, '\n');
    const std::string limit = Write("limit.dll", atLimit);
    const std::string empty = Write("empty.dll", "// nothing but a comment\n");
    const std::string missing = (m_dir / "missing.dll").string();
    // /dev/zero has no end, so the limit has to act while reading. A directory can be opened but
    // fails on the first read, hence its different message.
    const Case cases[] = {
        {syntax, syntax + ":3: duplicate string id 1 (first at line 2)"},
        {big, big + ": file larger than 4 MiB"},
        {missing, missing + ": cannot open: No such file or directory"},
        {m_dir.string(), m_dir.string() + ": cannot read: Is a directory"},
        {"/dev/zero", "/dev/zero: file larger than 4 MiB"},
        {empty, empty + ": the module holds no resources"},  // every box would be blank
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadResourceModule(c.path.c_str()), nullptr) << c.path;
        EXPECT_EQ(GetLastResourceError(), c.error);
    }
    const ModuleHolder exactlyAtLimit(LoadResourceModule(limit.c_str()));
    EXPECT_TRUE(exactlyAtLimit) << GetLastResourceError();
    EXPECT_EQ(LoadResourceModule(nullptr), nullptr);
}

}  // namespace
