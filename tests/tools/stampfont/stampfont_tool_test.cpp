// The chars file of stampfont: a regular file under its limit, or a clear
// refusal that names it; a device or a FIFO that never ends is not read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "font_env.h"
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

}  // namespace
