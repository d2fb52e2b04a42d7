/*
 * Checks reading and writing of INI settings through the Win32-style profile calls, and the parser
 * below them. Reads go from a sample text to strings, integers and name lists, with a default
 * where nothing is found. Writes are judged by the whole file text afterwards, because a change to
 * one key must leave the other lines as they were. Later tests cover files that cannot be
 * rewritten, links, permissions and malformed text.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/base/profile.h"
#include "test_fs.h"

namespace {

// The sample mixes spaces around the equals sign, both kinds of quotes, a quote without a partner
// and an empty value. Several tests depend on its exact section names and order.
constexpr char kSample[] =
    "; settings of the scanner host\n"
    "[THREAD_INI]\n"
    "AllocSize = 48\n"
    "SleepTime=250\n"
    "\n"
    "[Language]\n"
    "language=  \"jp\"  \n"
    "Name='quoted value'\n"
    "Odd=\"half\n"
    "[OEM]\n"
    "OEM=\n";

TEST(ProfileRead, SectionsAndKeysIgnoreCaseAndValuesAreTrimmedAndUnquoted) {
    TempDir dir;
    const std::string ini = dir.File("Pref.ini");
    WriteText(ini, kSample);
    char buf[64];

    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Quotes go only as a matching pair, so "half keeps its one. A key with an empty value returns
    // the empty string; the default is for a missing key or section.
    const Case cases[] = {
        {"LANGUAGE", "Language", "jp"},        {"language", "NAME", "quoted value"},
        {"Language", "Odd", "\"half"},          {"thread_ini", "allocsize", "48"},
        {"OEM", "OEM", ""},                     {"OEM", "Missing", "dflt"},
        {"NoSuchSection", "OEM", "dflt"},
    };
    for (const auto& c : cases) {
        GetPrivateProfileString(c.section, c.key, "dflt", buf, sizeof buf, ini.c_str());
        EXPECT_STREQ(buf, c.expected) << c.section << "/" << c.key;
    }
}

TEST(ProfileRead, IntegersAreReadLikeTheWindowsReader) {
    struct Case {
        const char* text;
        int expected;
    };
    // Reading stops at the first character that is not a digit, so 500MB gives 500 and 0x10 gives
    // 0. Without any digit the default 99 is returned. 4294967295 wraps in 32 bits to -1.
    const Case cases[] = {
        {"36", 36},   {"+7", 7},     {"-20", -20},     {"500MB", 500}, {"  12  ", 12},
        {"abc", 99},  {"", 99},      {"-", 99},        {"0x10", 0},    {"4294967295", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseProfileInt(c.text, 99), c.expected) << c.text;

    TempDir dir;
    const std::string ini = dir.File("Pref.ini");
    WriteText(ini, kSample);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("thread_ini", "SLEEPTIME", 100, ini.c_str())), 250);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("THREAD_INI", "Missing", 100, ini.c_str())), 100);
    // The key exists but holds no digits, so the integer read falls back to 5 where the string
    // read gives an empty string.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("OEM", "OEM", 5, ini.c_str())), 5);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("X", "Y", 36, dir.File("absent.ini").c_str())), 36);
}

TEST(ProfileRead, ShortBuffersAreCutAndTerminated) {
    TempDir dir;
    const std::string ini = dir.File("Pref.ini");
    WriteText(ini, kSample);
    char buf[5];
    // Five bytes hold four characters and the terminator, and the result counts the four that were
    // copied.
    EXPECT_EQ(GetPrivateProfileString("Language", "Name", "", buf, sizeof buf, ini.c_str()), 4u);
    EXPECT_STREQ(buf, "quot");

    char list[64];
    // A null section asks for the section names, each followed by a null byte: 11 + 9 + 4 = 24.
    // The result must be compared by length, because a C string would end after the first name.
    const DWORD n = GetPrivateProfileString(nullptr, nullptr, "", list, sizeof list, ini.c_str());
    EXPECT_EQ(std::string(list, n), std::string("THREAD_INI\0Language\0OEM\0", 24));
    char small[8];
    // A cut list ends in two null bytes, so 8 bytes leave room for the 6 characters of "THREAD".
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", small, sizeof small, ini.c_str()), 6u);
    EXPECT_EQ(small[6], '\0');
    EXPECT_EQ(small[7], '\0');
}

TEST(ProfileWrite, CreatesFileAndSection) {
    TempDir dir;
    const std::string ini = dir.File("Pref.ini");
    ASSERT_TRUE(WritePrivateProfileString("THREAD_INI", "AllocSize", "36", ini.c_str()));
    // The section exists by now, so the key joins it instead of opening a second one.
    ASSERT_TRUE(WritePrivateProfileString("THREAD_INI", "SleepTime", "100", ini.c_str()));
    EXPECT_EQ(ReadText(ini), "[THREAD_INI]\nAllocSize=36\nSleepTime=100\n");
}

TEST(ProfileWrite, KeepsEveryOtherLineAndTheKeysSpelling) {
    TempDir dir;
    const std::string ini = dir.File("Pref.ini");
    // The file uses CRLF line ends, and added lines must use them too. The changed line keeps its
    // key spelling but loses the spaces around the equals sign. SleepTime goes after the section's
    // last filled line, before the blank one, and the new section goes to the end.
    WriteText(ini, "; comment\r\n[thread_ini]\r\nallocsize = 48\r\n; note\r\nOther=1\r\n\r\n[DEBUG]\r\nDebug=1\r\n");
    ASSERT_TRUE(WritePrivateProfileString("THREAD_INI", "AllocSize", "36", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("THREAD_INI", "SleepTime", "100", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("NEW", "Key", "v", ini.c_str()));
    EXPECT_EQ(ReadText(ini),
              "; comment\r\n[thread_ini]\r\nallocsize=36\r\n; note\r\nOther=1\r\nSleepTime=100\r\n\r\n"
              "[DEBUG]\r\nDebug=1\r\n[NEW]\r\nKey=v\r\n");
}

TEST(ProfileWrite, NullValueRemovesKeyAndNullKeyRemovesSection) {
    TempDir dir;
    const std::string ini = dir.File("Pref.ini");
    WriteText(ini, "[A]\nx=1\ny=2\n[B]\nz=3\n");
    // A null value removes the one key; on the next line a null key removes the section with all
    // its keys. Names match without regard to case here as well.
    ASSERT_TRUE(WritePrivateProfileString("a", "X", nullptr, ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("b", nullptr, nullptr, ini.c_str()));
    EXPECT_EQ(ReadText(ini), "[A]\ny=2\n");
}

TEST(ProfileWrite, AValueCannotAddLines) {
    TempDir dir;
    const std::string ini = dir.File("Pref.ini");
    // The value is cut at its first line break. Written whole, it would have opened a [DEBUG]
    // section of its own.
    ASSERT_TRUE(WritePrivateProfileString("OEM", "OEM", "x\n[DEBUG]\nDebug=1", ini.c_str()));
    EXPECT_EQ(ReadText(ini), "[OEM]\nOEM=x\n");
}

TEST(ProfileWrite, AFileThatCannotBeReadIsNotReplaced) {
    TempDir dir;
    const std::string big = dir.File("big.ini");
    // These 17825792 bytes are more than the reader takes. Rewriting from a failed read would lose
    // the content, so the write must fail and leave the size unchanged.
    WriteText(big, std::string(17 << 20, ';'));
    EXPECT_FALSE(WritePrivateProfileString("A", "b", "c", big.c_str()));
    EXPECT_EQ(ReadText(big).size(), static_cast<std::size_t>(17 << 20));

    ASSERT_EQ(::mkdir(dir.File("adir").c_str(), 0755), 0);
    EXPECT_FALSE(WritePrivateProfileString("A", "b", "c", dir.File("adir").c_str()));
}

TEST(ProfileWrite, WritesThroughALinkAndKeepsTheMode) {
    TempDir dir;
    const std::string real = dir.File("real.ini");
    WriteText(real, "[A]\nb=1\n");
    // 0640 is set explicitly so that a file recreated with other permissions would be noticed.
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const std::string link = dir.File("Pref.ini");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileString("A", "b", "2", link.c_str()));
    EXPECT_EQ(ReadText(real), "[A]\nb=2\n");
    struct stat st {};
    // lstat looks at the link itself, to show that it was not replaced by a plain file; the stat
    // below follows it to the real file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ProfileParse, MalformedTextGivesDefaultsNotErrors) {
    // The text contains a null byte, so it is passed with its length, less the final terminator. A
    // header without its bracket still opens a section, a line without an equals sign is skipped,
    // and "[ ]" trims to an empty section name.
    static const char kText[] = "[unterminated\nkey\n=novalue\n\0\xff=\x01\n[ ]\nk=v";
    const IniFile ini = IniFile::Parse(std::string(kText, sizeof kText - 1));
    EXPECT_EQ(ini.Get("unterminated", "key"), std::nullopt);
    EXPECT_EQ(ini.Get("unterminated", ""), "novalue");
    EXPECT_EQ(ini.Get("", "k"), "v");
}

}  // namespace
