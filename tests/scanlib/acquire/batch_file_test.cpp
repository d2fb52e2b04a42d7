/*
 * Runs CBatchFileCtrl against small list files in temporary directories, first checking how lines
 * become entries and then how BatchScanCheck rates the output files those entries would replace.
 * Parsed entries are copied into plain Entry values so that a whole list compares in one
 * expectation. The scan checks share a fixture with separate directories for list and output, so
 * the list can still be written when the output directory is read-only. The last test takes write
 * access from the output directory, by mode bits or, for root, by a mount in a child process.
 */
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanlib/acquire/batch_file_ctrl.h"
#include "outside_tool.h"
#include "platform/base/paths.h"
#include "test_fs.h"

namespace {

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
        {",,1,,,A105,extra", {{1, "A105"}}},  // runs of commas are one separator
        {"   1,A106  // note", {{1, "A106  "}}},  // trailing space stays
        {"1,\"A1,07\"", {{1, "\"A1"}}},          // no comma inside quotes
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
        // Any nonzero flag counts towards the return value: "2,A104" expects 1, while "yes,A108"
        // is stored with flag 0 and expects 0.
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

TEST_F(BatchScanCheck, AnUnreadableListStillProbesTheDirectory) {
    CBatchFileCtrl ctrl;
    EXPECT_EQ(ctrl.BatchScanCheck(m_lists.File("missing.txt"), Out(), ".tif"), 0);
    // The list is unreadable in both calls, so the step from 0 to 2 comes from the output
    // directory alone.
    EXPECT_EQ(ctrl.BatchScanCheck(m_lists.File("missing.txt"), Out() + "no/such/dir/", ".tif"), 2);
}

// Lies outside the results 0, 1 and 2 expected of a check and fits the 8 bits of an exit status.
constexpr int kNoReadOnlyMount = 100;

// Root writes into any directory whatever its mode, so for root the folder
// is made read-only by a bind mount, in a mount namespace of a child alone.
int CheckInReadOnlyMount(const std::string& dir, const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: a private namespace first, then no propagation back to the parent,
        // then a bind of the directory onto itself, because only a mount point can be remounted
        // read-only. The child leaves through _exit, which skips the destructors of its copied
        // objects and the exit handlers.
        const bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                             ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                             ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        ::_exit(mounted ? check() : kNoReadOnlyMount);
    }
    int status = 0;
    // A child killed by a signal also gives -1, which passes the setup requirement and then fails
    // the comparison with 2.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(BatchScanCheck, ReadOnlyDirectoryGivesTwoBeforeAnyEntry) {
    if (::geteuid() != 0) {
        ::chmod(m_out.path().c_str(), 0555);
        // No A.tif exists, so the file check alone would give 0 here.
        EXPECT_EQ(Check("1,A\n"), 2);
        ::chmod(m_out.path().c_str(), 0755);
        return;
    }
    const int result = CheckInReadOnlyMount(m_out.path(), [this] { return Check("1,A\n"); });
    VYR_REQUIRE_SETUP(result != kNoReadOnlyMount, "a read-only bind mount for root (CAP_SYS_ADMIN)");
    EXPECT_EQ(result, 2);
}

}  // namespace
