// The chars file of stampfont: a regular file under its limit, or a clear
// refusal that names it; a device or a FIFO that never ends is not read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "font_env.h"
#include "outside_tool.h"
#include "run_program.h"
#include "test_fs.h"

namespace {

const auto* const g_fonts = ::testing::AddGlobalTestEnvironment(new FontEnv);

TEST(StampfontCharsFile, EndlessOrTooLargeFilesAreRefusedAndNamed) {
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that never closes while the program runs.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    WriteText(dir.File("big.txt"), "");
    std::filesystem::resize_file(dir.File("big.txt"), (1u << 20) + 1);
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "/dev/zero: a chars file must be a regular file"},
        {fifo, fifo + ": a chars file must be a regular file"},
        {dir.File("big.txt"), dir.File("big.txt") + ": a chars file is at most 1 MiB"},
        {dir.File("absent.txt"), dir.File("absent.txt") + ": No such file or directory"},
    };
    for (const auto& [file, message] : cases) {
        const ProgramResult r = RunProgram(
            {BuildProgram("stampfont"), "--face", "DejaVu Sans", "--chars-file", file, "-o", dir.File("out.ps")}, {},
            10);
        EXPECT_FALSE(r.timedOut) << file;
        EXPECT_EQ(r.status, 2) << file;
        EXPECT_NE(r.err.find("stampfont: " + message + "\n"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.ps"))) << file;
    }
    ::close(writer);
}

// -o writes only a regular file: a FIFO nobody reads (which would hold the
// open) and a folder are refused by name, and a font written over an old
// file replaces it whole.
TEST(StampfontOutput, OnlyARegularFileIsWritten) {
    VYR_REQUIRE_TEST_FONTS();
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteText(dir.File("old.ps"), "old");
    const std::pair<std::string, int> cases[] = {{fifo, 1}, {dir.path(), 1}, {dir.File("old.ps"), 0}};
    for (const auto& [target, status] : cases) {
        const ProgramResult r =
            RunProgram({BuildProgram("stampfont"), "--face", "DejaVu Sans", "--chars", "AB", "-o", target}, {}, 10);
        EXPECT_FALSE(r.timedOut) << target;
        EXPECT_EQ(r.status, status) << target << "\n" << r.err;
        if (status != 0) {
            EXPECT_NE(r.err.find("\nstampfont: " + target + ": "), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(ReadText(dir.File("old.ps")).rfind("%!", 0), 0u);
}

// The command line: what is missing or unknown is named with the usage and
// 2, a face with no TrueType font is 1, and an empty text is refused rather
// than converted into a font of the blank alone.
TEST(StampfontCommandLine, OptionsAndRefusals) {
    VYR_REQUIRE_TEST_FONTS();
    TempDir dir;
    WriteText(dir.File("empty.txt"), "");
    const std::string out = dir.File("out.ps");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // a line stderr holds
    };
    const Case cases[] = {
        {{}, 2, "stampfont: --face, --chars and -o are needed\n"},
        {{"--face", "DejaVu Sans", "--chars", "AB"}, 2, "stampfont: --face, --chars and -o are needed\n"},
        {{"--face", "DejaVu Sans", "--chars", "AB", "-o", out, "--weight"}, 2,
         "stampfont: unknown or incomplete option --weight\n"},
        {{"--face", "DejaVu Sans", "-o", out, "--chars"}, 2, "stampfont: unknown or incomplete option --chars\n"},
        {{"--face", "DejaVu Sans", "--chars", "", "-o", out}, 2,
         "stampfont: --chars is empty: there are no characters to convert\n"},
        {{"--face", "DejaVu Sans", "--chars-file", dir.File("empty.txt"), "-o", out}, 2,
         "stampfont: " + dir.File("empty.txt") + ": the chars file is empty: there are no characters to convert\n"},
        {{"--face", "No Such Face", "--chars", "AB", "-o", out}, 1,
         "stampfont: the face \"No Such Face\" has no TrueType font\n"},
        {{"--face", "VyrBitmapTest", "--chars", "AB", "-o", out}, 1,
         "stampfont: the face \"VyrBitmapTest\" has no TrueType font\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{BuildProgram("stampfont")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = RunProgram(args, {}, 10);
        SCOPED_TRACE(c.err);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }

    const ProgramResult help = RunProgram({BuildProgram("stampfont"), "--help"}, {}, 10);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: stampfont --face NAME", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    // A good conversion: a Type 1 program that t1utils reads, and its name on stderr.
    const ProgramResult r =
        RunProgram({BuildProgram("stampfont"), "--face", "DejaVu Sans", "--bold", "--chars", "AB", "-o", out}, {}, 10);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\nStamp_FontT1name="), std::string::npos) << r.err;
    VYR_REQUIRE_TOOLS("t1disasm");
    const ProgramResult disasm = RunProgram({"/bin/sh", "-c", "exec t1disasm \"$0\"", out}, {}, 10);
    EXPECT_EQ(disasm.status, 0) << disasm.err;
    for (const char* glyph : {"/G20 {", "/G41 {", "/G42 {"})
        EXPECT_NE(disasm.out.find(glyph), std::string::npos) << glyph;
}

}  // namespace
