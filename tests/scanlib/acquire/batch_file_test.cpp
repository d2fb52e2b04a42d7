#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "outside_tool.h"
#include "platform/base/paths.h"
#include "scanlib/acquire/batch_file_ctrl.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
    int nEnable;
    std::string name;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> EntriesOf(const CBatchFileCtrl& list) {
    std::vector<Entry> out;
    for (const auto& e : list.Entries()) out.push_back({e->nEnable, e->strEntryName});
    return out;
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in Entry's namespace.
// A failed comparison then prints {1, "A100"} instead of raw bytes.
void PrintTo(const Entry& e, std::ostream* os) { *os << "{" << e.nEnable << ", \"" << e.name << "\"}"; }

TEST(BatchFileRead, LineFormat) {
    struct Case {
        const char* line;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"1,A100", {{1, "A100"}}},
        {"0,A101", {{0, "A101"}}},
        {"1,\"A102\"", {{1, "A102"}}},
        {"1, A103", {{1, " A103"}}},  // fields are not trimmed
        {"// only a comment", {}},
        {"    // spaces and a comment", {}},
        {"", {}},
        {"2,A104", {{2, "A104"}}},
        {",,1,,,A105,extra", {{1, "A105"}}},      // runs of commas are one separator
        {"   1,A106  // note", {{1, "A106  "}}},  // trailing space stays
        {"1,\"A1,07\"", {{1, "\"A1"}}},           // no comma inside quotes
        {"1", {{1, ""}}},
        {"yes,A108", {{0, "A108"}}},  // not a number counts as 0
        {"1,A109\r", {{1, "A109"}}},  // a CR LF line end
        {"1,\"\"", {{1, ""}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteText(dir.File("list.txt"), std::string(c.line) + "\n");
        CBatchFileCtrl list;
        int enabled = 0;
        for (const Entry& e : c.entries) enabled += e.nEnable != 0;
        EXPECT_EQ(list.BatchFileRead(dir.File("list.txt")), enabled) << c.line;
        EXPECT_EQ(EntriesOf(list), c.entries) << c.line;
    }
}

TEST(BatchFileRead, CountsEnabledEntriesOfTheWholeFile) {
    TempDir dir;
    WriteText(dir.File("list.txt"), "1,A\n0,B\n// skip\n1,C\n0,D\n1,E");  // no newline at the end
    CBatchFileCtrl list;
    // A, C and E have flag 1. The comment line makes no entry, which leaves five, and E counts
    // although its line is not terminated.
    EXPECT_EQ(list.BatchFileRead(dir.File("list.txt")), 3);
    EXPECT_EQ(list.Entries().size(), 5u);
    // A second read starts from an empty list; an unreadable one gives -1.
    EXPECT_EQ(list.BatchFileRead(dir.File("missing.txt")), -1);
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_EQ(list.BatchFileRead(dir.path()), -1);
}

// A list that never ends, or a pipe that stops bringing anything, ends with
// -1 and the reason, within seconds; the lines read before stay.
TEST(BatchFileRead, EndlessOrStalledStreamsEndWithTheReason) {
    TempDir dir;
    CBatchFileCtrl list;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(list.BatchFileRead("/dev/zero"), -1);
    EXPECT_EQ(list.ReadError(), "/dev/zero: longer than 1 MiB");

    const std::string fifo = dir.File("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        bool endless;  // the writer writes lines for ever, else one line and then nothing
        const char* reason;
    };
    for (const Case& c : {Case{"endless", true, "longer than 1 MiB"}, Case{"stalled", false, "nothing came for 5 s"}}) {
        SCOPED_TRACE(c.name);
        const pid_t writer = ::fork();
        if (writer == 0) {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            const std::string line = "1,A\n";
            if (::write(fd, line.data(), line.size()) < 0) ::_exit(1);
            while (c.endless && ::write(fd, line.data(), line.size()) > 0) {
            }
            if (!c.endless) ::pause();
            ::_exit(0);
        }
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(list.BatchFileRead(fifo), -1);
        EXPECT_EQ(list.ReadError(), fifo + ": " + c.reason);
        EXPECT_FALSE(list.Entries().empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    }
}

class BatchScanCheck : public ::testing::Test {
protected:
    std::string Out() const { return m_out.path() + "/"; }
    // Each call uses a new control, so only the files in m_out carry over from one check to the
    // next.
    int Check(const std::string& list) {
        WriteText(m_lists.File("list.txt"), list);
        CBatchFileCtrl ctrl;
        return ctrl.BatchScanCheck(m_lists.File("list.txt"), Out(), ".tif");
    }
    void Make(const char* name, bool readOnly) {
        WriteText(m_out.File(name), "x");
        if (readOnly) ::chmod(m_out.File(name).c_str(), 0444);
    }
    TempDir m_lists, m_out;
};

TEST_F(BatchScanCheck, ResultsByWhatTheFilesWouldReplace) {
    EXPECT_EQ(Check("0,A\n0,B\n"), 0);  // nothing enabled
    EXPECT_EQ(Check("1,A\n1,B\n"), 0);  // nothing exists
    Make("A.tif", false);
    EXPECT_EQ(Check("1,A\n1,B\n"), 1);
    EXPECT_EQ(Check("2,A\n1,B\n"), 0);  // only flag 1 is looked at
    Make("B.tif", true);
    EXPECT_EQ(Check("1,A\n1,B\n"), 2);
    EXPECT_EQ(Check("1,B\n1,A\n"), 2);  // 2 is never lowered
    // The probe file is gone again.
    EXPECT_FALSE(FileExists(m_out.File("ahfhreurhwhufwejdjkdfjafjalfjdaklhfrgbjfegnjenjkhfwj.tmp")));
}

// The probe never opens a file that is there: a file of its name stays as
// it is, and so does what a link of its name points to (a link another user
// planted in a shared folder, here).
TEST_F(BatchScanCheck, TheProbeLeavesAFileOfItsNameAlone) {
    const std::string probe = m_out.File("ahfhreurhwhufwejdjkdfjafjalfjdaklhfrgbjfegnjenjkhfwj.tmp");
    const std::string victim = m_lists.File("victim");
    WriteText(victim, "keep");
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "file");
        fs::remove(probe);
        if (link) {
            fs::create_symlink(victim, probe);
        } else {
            WriteText(probe, "theirs");
        }
        EXPECT_EQ(Check("1,A\n"), 0);
        EXPECT_EQ(ReadText(link ? victim : probe), link ? "keep" : "theirs");
        EXPECT_EQ(fs::is_symlink(probe), link);
        std::size_t files = 0;
        for (const auto& e : fs::directory_iterator(m_out.path())) files += e.path() != probe;
        EXPECT_EQ(files, 0u);  // the made-up probe is gone too
    }
}

TEST_F(BatchScanCheck, AnUnreadableListStillProbesTheDirectory) {
    CBatchFileCtrl ctrl;
    EXPECT_EQ(ctrl.BatchScanCheck(m_lists.File("missing.txt"), Out(), ".tif"), 0);
    // The list is unreadable in both calls, so the step from 0 to 2 comes from the output
    // directory alone.
    EXPECT_EQ(ctrl.BatchScanCheck(m_lists.File("missing.txt"), Out() + "no/such/dir/", ".tif"), 2);
}

constexpr int kNoReadOnlyFolder = 100;

// "/" is a mount point of this process's root; in a chroot it is a plain
// folder, and making it private to a mount namespace is refused.
bool RootIsAMountPoint() {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string id, parent, devices, source, mountPoint, rest;
    while (mounts >> id >> parent >> devices >> source >> mountPoint) {
        if (mountPoint == "/") return true;
        std::getline(mounts, rest);
    }
    return false;
}

// Root writes into any directory whatever its mode. So a child drops to
// nobody, whom the mode binds (a chroot and a container allow that); where
// it cannot, the folder is made read-only by a bind mount in a mount
// namespace of the child alone.
int CheckInReadOnlyFolder(const std::string& dir, const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) ::_exit(check());
        const bool mounted = RootIsAMountPoint() && ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                             ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                             ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        ::_exit(mounted ? check() : kNoReadOnlyFolder);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(BatchScanCheck, ReadOnlyDirectoryGivesTwoBeforeAnyEntry) {
    WriteText(m_lists.File("list.txt"), "1,A\n");
    // Readable and passable for nobody; the output folder not writable.
    ASSERT_EQ(::chmod(m_lists.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(m_lists.File("list.txt").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(m_out.path().c_str(), 0555), 0);
    const auto check = [this] {
        CBatchFileCtrl ctrl;
        return ctrl.BatchScanCheck(m_lists.File("list.txt"), Out(), ".tif");
    };
    const int result = ::geteuid() == 0 ? CheckInReadOnlyFolder(m_out.path(), check) : check();
    ::chmod(m_out.path().c_str(), 0755);
    VYR_REQUIRE_CAPABILITY(result != kNoReadOnlyFolder,
                           "root may neither become nobody (CAP_SETUID) nor bind-mount a folder read-only "
                           "(CAP_SYS_ADMIN)");
    EXPECT_EQ(result, 2);
}

}  // namespace
