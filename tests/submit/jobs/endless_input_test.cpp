// Input that never ends: every mode refuses a settings or data file that is
// a device or a FIFO, and one beyond its format's limit, with a message that
// names it, before it writes anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kHangGuardSeconds = 10;

// A FIFO whose writer is this process and never closes it while the test runs.
class OpenFifo {
public:
    explicit OpenFifo(const std::string& path) : m_path(path) {
        if (::mkfifo(path.c_str(), 0600) == 0) m_fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (m_fd >= 0) (void)!::write(m_fd, "&&VyrJob-1.0\n", 13);
    }
    ~OpenFifo() {
        if (m_fd >= 0) ::close(m_fd);
    }
    OpenFifo(const OpenFifo&) = delete;
    OpenFifo& operator=(const OpenFifo&) = delete;
    bool Ok() const { return m_fd >= 0; }

private:
    std::string m_path;
    int m_fd = -1;
};

// Files the child writes stop at 128 MiB: a program that reads /dev/zero
// into its output is killed there instead of filling the disk.
class ChildFileLimit {
public:
    ChildFileLimit() {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit small = m_old;
        small.rlim_cur = 128u << 20;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~ChildFileLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }
    ChildFileLimit(const ChildFileLimit&) = delete;
    ChildFileLimit& operator=(const ChildFileLimit&) = delete;

private:
    rlimit m_old{};
};

class EndlessInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(File("job.f2"), "[Job]\nCopies=1\n");
        WriteText(File("a.plt"), "DATA");
        WriteText(File("vyrp1.txt"), "Copies=1\n");
        ASSERT_TRUE(m_fifo.Ok());
    }
    std::string File(const char* name) const { return m_dir.File(name); }

    // Runs the program (a mode name of the build) in the test's folder.
    ProgramResult Run(const char* program, std::vector<std::string> args) {
        args.insert(args.begin(), BuildProgram(program));
        ChildFileLimit limit;
        return RunProgram(args, m_dir.path(), kHangGuardSeconds);
    }

    TempDir m_dir;
    OpenFifo m_fifo{m_dir.File("fifo")};
    ScopedEnv m_cups{"CUPS_SERVER", m_dir.File("no-cups.sock").c_str()};
    ScopedEnv m_wait{"VYR_FOLLOW_WAIT_MS", "5"};
};

struct Case {
    const char* program;
    std::vector<std::string> args;  // "@" stands for the endless file
    const char* what;               // in the message
};

TEST_F(EndlessInputTest, EveryModeRefusesADeviceOrAFifoAndWritesNothing) {
    const Case cases[] = {
        {"prynto", {"-out", "out.bin", "@"}, "a data file must be a regular file"},
        {"hvbprynto", {"-out", "out.bin", "-format", "HPGL2", "@"}, "a data file must be a regular file"},
        {"vyrf2", {"-out", "out.bin", "-f", "job.f2", "@"}, "a data file must be a regular file"},
        {"vyrf2", {"-out", "out.bin", "-f", "@", "a.plt"}, "a settings file must be a regular file"},
        {"vyrprint", {"-out", "out.bin", "-f", "@"}, "a settings file must be a regular file"},
        {"vyrp1", {"-out", "out.bin", "-f", "@", "a.plt"}, "a settings file must be a regular file"},
        {"vyrp1", {"-out", "out.bin", "-f", "vyrp1.txt", "@"}, "a data file must be a regular file"},
        {"pellp", {"-out", "out.bin", "-f", "@", "a.plt"}, "a settings file must be a regular file"},
        {"vyrprint", {"-out", "out.bin", "-novyr", "@"}, "a data file must be a regular file"},
    };
    for (const std::string& endless : {std::string("/dev/zero"), File("fifo")}) {
        for (const Case& c : cases) {
            std::vector<std::string> args = c.args;
            for (std::string& a : args)
                if (a == "@") a = endless;
            const ProgramResult r = Run(c.program, args);
            const std::string label = std::string(c.program) + " " + args.back() + " " + args[args.size() - 2];
            EXPECT_FALSE(r.timedOut) << label;
            EXPECT_EQ(r.status, 10) << label << "\n" << r.err;
            EXPECT_NE(r.err.find(endless + ": " + c.what), std::string::npos) << label << "\n" << r.err;
            EXPECT_FALSE(fs::exists(File("out.bin"))) << label;
            fs::remove(File("out.bin"));
        }
    }
}

TEST_F(EndlessInputTest, FilesNamedInsideASettingsFileAreRefusedToo) {
    // A data section naming the device, a vyrf2 settings file past the
    // limit (sparse), a stamp image that is a FIFO (the pack is half sent),
    // a setting file named so often that the block it is copied into would
    // pass its limit.
    WriteText(File("job.txt"), "&&VyrJob-1.0\n[Job=j]\n[File=/dev/zero]\n");
    ASSERT_EQ(::mkfifo(File("stamp.bmp").c_str(), 0600), 0);  // nobody writes it: its open would wait
    // One HP-GL setting file of 2 MiB copied in 40 times.
    WriteText(File("hpgl.txt"), "[HPGL Setting]\n" + std::string(1u << 20, '\n'));
    std::string copies;
    for (int i = 0; i < 40; ++i) copies += "HPGL_FileName=hpgl.txt\n";
    WriteText(File("copies.txt"), copies);
    WriteText(File("stamped.txt"),
              "&&VyrJob-1.0\n[Job=j]\n[File=" + File("a.plt") + "]\nStamp=On\nStamp_Image=" + File("stamp.bmp") + "\n");
    fs::resize_file(File("job.f2"), (16u << 20) + 1);
    const Case cases[] = {
        {"vyrprint", {"-out", "out.bin", "-f", "job.txt"}, "/dev/zero: a data file must be a regular file"},
        {"vyrf2", {"-out", "out.bin", "-f", "job.f2", "a.plt"}, "job.f2: a settings file is at most 16 MiB"},
        {"vyrprint", {"-out", "out.bin", "-f", "stamped.txt"}, "stamp.bmp: a stamp image must be a regular file"},
        {"vyrp1",
         {"-out", "out.bin", "-f", "copies.txt", "a.plt"},
         "hpgl.txt: the file settings block of a.plt passes 64 MiB with the setting files copied in"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = Run(c.program, c.args);
        EXPECT_FALSE(r.timedOut) << c.what;
        EXPECT_EQ(r.status, 10) << c.program << "\n" << r.err;
        EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
        fs::remove(File("out.bin"));
    }
}

// A file of /proc is a regular file whose entry says 0 bytes while it reads
// without end (the page map of the reading process: gigabytes): the direct
// senders and the pass-through send what the entry says.
TEST_F(EndlessInputTest, DataFilesAreReadNoFurtherThanTheirEntrySays) {
    if (!fs::exists("/proc/self/pagemap")) GTEST_SKIP() << "no /proc/self/pagemap";
    const Case cases[] = {
        {"prynto", {"-out", "out.bin", "/proc/self/pagemap"}, ""},
        {"vyrf2", {"-out", "out.bin", "-f", "job.f2", "/proc/self/pagemap"}, ""},
        {"vyrprint", {"-out", "out.bin", "-novyr", "/proc/self/pagemap"}, ""},
    };
    for (const Case& c : cases) {
        const ProgramResult r = Run(c.program, c.args);
        EXPECT_FALSE(r.timedOut) << c.program;
        EXPECT_EQ(r.status, 0) << c.program << "\n" << r.err;
        EXPECT_LT(fs::file_size(File("out.bin")), 64u) << c.program;
        fs::remove(File("out.bin"));
    }
}

// "-del" removes the job's files whatever the result, but a device, FIFO or
// folder named where a data or setting file belongs is no file of the job.
TEST_F(EndlessInputTest, DeleteAfterLeavesDevicesFifosAndFolders) {
    fs::create_directory(File("folder"));
    const std::string fifo = File("fifo");
    const Case cases[] = {
        {"vyrp1", {"-out", "out.bin", "-f", "vyrp1.txt", "-del", fifo}, ""},
        {"vyrprint", {"-out", "out.bin", "-novyr", fifo, "-del"}, ""},
        {"vyrprint", {"-out", "out.bin", "-f", "job.txt", "-del"}, ""},
    };
    for (const Case& c : cases) {
        WriteText(File("vyrp1.txt"), "Copies=1\n");
        WriteText(File("job.txt"),
                  "&&VyrJob-1.0\n[Job=j]\n[File=" + fifo + "]\nHPGL_FileName=" + File("folder") + "\n");
        const ProgramResult r = Run(c.program, c.args);
        EXPECT_FALSE(r.timedOut) << c.program;
        EXPECT_EQ(r.status, 10) << c.program << "\n" << r.err;
        EXPECT_TRUE(fs::is_fifo(fifo)) << c.program << " " << c.args.back();
        EXPECT_TRUE(fs::is_directory(File("folder"))) << c.program;
    }
    EXPECT_FALSE(fs::exists(File("job.txt")));  // the settings file itself is the job's
}

// A command file is read whole, so it too is a regular file under a limit;
// a FIFO nobody writes would hold the open itself.
TEST_F(EndlessInputTest, CommandFilesAreRegularFilesOfAtMostOneMiB) {
    ASSERT_EQ(::mkfifo(File("quiet").c_str(), 0600), 0);
    WriteText(File("big.txt"), "-p Plotter1\n");
    fs::resize_file(File("big.txt"), (1u << 20) + 1);
    const std::pair<std::string, const char*> cases[] = {
        {"/dev/zero", "a command file must be a regular file"},
        {File("fifo"), "a command file must be a regular file"},
        {File("quiet"), "a command file must be a regular file"},
        {File("big.txt"), "a command file is at most 1 MiB"},
    };
    for (const auto& [file, what] : cases) {
        const ProgramResult r = Run("vyrprint", {"-c", file});
        EXPECT_FALSE(r.timedOut) << file;
        EXPECT_EQ(r.status, 1) << file;  // then the short usage: no printer came from it
        EXPECT_EQ(r.out.rfind(file + ": " + what + "\nUSAGE: ", 0), 0u) << r.out;
    }
}

}  // namespace
