/*
 * Tests how command text is split into arguments and how a command file feeds its options into a
 * SubmitOptions record. The first tests call SplitCommandText directly; the fixture tests write a
 * file, read it with ReadCommandFile or through -c in ParseOptions, and compare the record, the
 * result and the printed text. Together they fix the limits on argument count, nesting depth and
 * field size.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "submit/cli/options.h"
#include "test_fs.h"

using namespace std::string_literals;

namespace {

using Args = std::vector<std::string>;

// For texts that must split successfully: a refusal is reported as a test failure here, and the
// caller still gets whatever was collected.
Args Split(const std::string& text) {
    Args args;
    EXPECT_TRUE(SplitCommandText(text, &args)) << text;
    return args;
}

TEST(CommandText, QuotesBackslashesAndSeparators) {
    // The pair with the zero byte needs the s suffix, since a plain literal would already be cut
    // at the zero when converted to std::string. In the double backslash case the first backslash
    // disarms the second, so the quote after them closes the section, yet both backslashes stay in
    // the argument.
    const std::pair<std::string, Args> cases[] = {
        {"-p \"Plotter 1\" -f 'C:\\jobs\\a b.txt'", {"-p", "Plotter 1", "-f", "C:\\jobs\\a b.txt"}},
        {"`back quoted`", {"back quoted"}},
        {"\"a\"b'c d'", {"abc d"}},                        // sections join the word around them
        {"'it\"s' \"x'y\"", {"it\"s", "x'y"}},             // another quote inside a section is plain
        {"\\\"x y\\\"", {"\\\"x", "y\\\""}},               // a backslash keeps the quote as a character
        {"C:\\temp\\ next", {"C:\\temp\\", "next"}},       // … but not a separator
        {"\"C:\\a b\\\\\" z", {"C:\\a b\\\\", "z"}},       // a backslash takes away the next one's meaning
        {"a\r\nb\tc\vd\fe", {"a", "b", "c", "d", "e"}},
        {"\"\" x", {"", "x"}},                             // an empty quoted word is an argument
        {"\"open to the end", {"open to the end"}},
        {"one\0two"s, {"one"}},                            // the text ends at a zero byte
        {"   \n\n  ", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Split(text), expected) << text;
}

// The limit counts arguments, not separators: 255 words followed by blanks and a newline still
// pass, and the 256th word makes the call fail.
TEST(CommandText, AtMost255Arguments) {
    std::string text;
    for (int i = 0; i < 255; ++i) text += "a ";
    Args args;
    EXPECT_TRUE(SplitCommandText(text + "\n  ", &args));
    EXPECT_EQ(args.size(), 255u);
    EXPECT_FALSE(SplitCommandText(text + "b", &args));
}

class CommandFileTest : public ::testing::Test {
protected:
    // Hands back the captured text and passes the function's result out through the pointer, so a
    // test can check both from one call.
    std::string Read(const std::string& path, SubmitOptions* o, int* result) {
        ::testing::internal::CaptureStdout();
        *result = ReadCommandFile("vyrprint", path.c_str(), o);
        return ::testing::internal::GetCapturedStdout();
    }
    TempDir m_dir;
};

TEST_F(CommandFileTest, OptionsOfTheFileGoIntoTheSameRecord) {
    WriteText(m_dir.File("cmd"), "-p \"Plotter 1\"\n-f 'C:\\jobs\\a b.txt'\n-status\n");
    SubmitOptions o{};
    // Starts at a value other than the expected 0, so the check proves that the call set it.
    int result = -1;
    EXPECT_EQ(Read(m_dir.File("cmd"), &o, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(o.printerName, "Plotter 1");
    EXPECT_STREQ(o.settingFile, "C:\\jobs\\a b.txt");
    EXPECT_EQ(o.showStatus, 1);
}

TEST_F(CommandFileTest, EachFailureSaysWhatWentWrong) {
    WriteText(m_dir.File("empty"), "");
    std::string many;
    // One more than the 255 arguments allowed.
    for (int i = 0; i < 256; ++i) many += "-v ";
    WriteText(m_dir.File("many"), many);
    const std::pair<std::string, const char*> cases[] = {
        {m_dir.File("absent"), "cmdfile is not found.\n"},
        {m_dir.File("empty"), "cmdfile read error.\n"},
        {m_dir.path(), "cmdfile read error.\n"},  // a folder has no text
        {m_dir.File("many"), "Too many args\n"},
    };
    for (const auto& [path, message] : cases) {
        SubmitOptions o{};
        int result = 0;
        EXPECT_EQ(Read(path, &o, &result), message) << path;
        EXPECT_EQ(result, 1) << path;
        // Matters for the file with 256 -v options: debug stays 0, so no option is applied before
        // the count has been checked.
        EXPECT_EQ(o.debug, 0) << path;
    }
}

// The inner -version stops its own file before -s, but -p has already taken effect and the outer
// command line goes on to -f. The absent second file prints its message without turning the result
// of ParseOptions from 0.
TEST_F(CommandFileTest, VersionInsideAFileEndsOnlyThatFile) {
    WriteText(m_dir.File("cmd"), "-p Inner -version -s Never");
    std::vector<std::string> args = {"vyrprint", "-c", m_dir.File("cmd"), "-f", "after.txt", "-c", m_dir.File("absent")};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change until parsing is done.
    for (auto& a : args) argv.push_back(a.data());
    SubmitOptions o{};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ParseOptions("vyrprint", argv.data(), static_cast<int>(argv.size()), &o), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "vyrprint Ver 1.8 (2000/11/19)\ncmdfile is not found.\n");
    EXPECT_STREQ(o.printerName, "Inner");
    EXPECT_STREQ(o.serverName, "");
    EXPECT_STREQ(o.settingFile, "after.txt");
}

TEST_F(CommandFileTest, AFileThatNamesItselfStops) {
    // With -v ahead of -c, debug is set before the file is opened again, so it survives the
    // nesting error.
    WriteText(m_dir.File("loop"), "-v -c " + m_dir.File("loop"));
    SubmitOptions o{};
    int result = 0;
    const std::string out = Read(m_dir.File("loop"), &o, &result);
    EXPECT_NE(out.find("cmdfile nesting too deep.\n"), std::string::npos);
    EXPECT_EQ(o.debug, 1);
}

TEST_F(CommandFileTest, JunkFilesNeverCrash) {
    std::string junk;
    // 131 is odd, so every run of 256 steps yields each byte value once: 7, 138, 13 and so on. The
    // first zero byte comes at i = 211.
    for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 131 + 7) % 256));
    // The last two texts end in an option whose value is absent.
    for (const std::string& text : {junk, std::string(5000, '"'), std::string(3000, '\\'), "-p"s, "-c"s}) {
        WriteText(m_dir.File("junk"), text);
        SubmitOptions o{};
        int result = 0;
        Read(m_dir.File("junk"), &o, &result);
        // A length below the array size means that the terminating zero lies inside the field,
        // even after an overlong word.
        EXPECT_LT(std::string(o.printerName).size(), sizeof o.printerName);
        EXPECT_LT(std::string(o.dataFile).size(), sizeof o.dataFile);
    }
}

}  // namespace
