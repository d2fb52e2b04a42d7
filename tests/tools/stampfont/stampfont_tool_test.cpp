// The chars file of stampfont: a regular file under its limit, or a clear
// refusal that names it; a device or a FIFO that never ends is not read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "run_program.h"
#include "test_fs.h"

namespace {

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

}  // namespace
