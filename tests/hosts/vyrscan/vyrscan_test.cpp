// vyrscan as a user runs it: a fresh application directory, then one whose
// settings name a resource module that is not there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "test_fs.h"

namespace {

// status is the exit code, or -1 when the pipe could not be opened or the shell did not exit
// normally. out holds whatever was read before that.
struct RunResult {
    int status;
    std::string out;
};

// Runs vyrscan with args, in a Windows directory of its own when windir is
// given, with extra environment assignments.
RunResult Vyrscan(const std::string& args, const std::string& windir = "", const std::string& env = "") {
    // The shell splits args, so a value with spaces needs its own quotes. Merging stderr into
    // stdout lets the tests search error messages in out as well.
    std::string cmd = std::string(VYRSCAN_PATH) + " " + args + " 2>&1";
    // Assignments in front of the command reach that one run and leave the test's own environment
    // alone.
    if (!windir.empty()) cmd = "VYR_WINDIR='" + windir + "' " + cmd;
    if (!env.empty()) cmd = env + " " + cmd;
    RunResult r{-1, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose returns a wait status, not an exit code, so it has to be unpacked before it can be
    // compared with 1 or 2.
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(Vyrscan, InfoOnAFreshAppDirLinksTheResourcesAndWritesTheSettingsBack) {
    TempDir dir;
    const std::string app = dir.File("app");
    const RunResult r = Vyrscan("--app-dir " + app + " --info");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("application title   VyrTwain"), std::string::npos) << r.out;
    // A text of the module shown as a sample, not as this run's error.
    EXPECT_NE(r.out.find("\nsample text 4054    No scanner was found."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("AllocSize         36 MB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("VYR W-10 Scanner"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_symlink(app + "/Tollang.dll"));
    EXPECT_EQ(ReadText(app + "/Pref.ini"), "[THREAD_INI]\nAllocSize=36\nSleepTime=100\n");
}

TEST(Vyrscan, AMissingResourceModuleStopsTheLibraryWithItsMessage) {
    TempDir dir;
    const std::string app = dir.File("app");
    std::filesystem::create_directories(app);
    WriteText(app + "/Pref.ini", "[LANGUAGE]\nLanguage=fr\n");
    const RunResult r = Vyrscan("--app-dir " + app + " --info");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("Can't find a resource dll."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("VyrTwain.dll"), std::string::npos) << r.out;
}

TEST(Vyrscan, UnknownOptionsAreRefused) {
    const RunResult r = Vyrscan("--frobnicate");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("unknown"), std::string::npos) << r.out;
    EXPECT_EQ(Vyrscan("--help").status, 0);
}

}  // namespace

TEST(Vyrscan, ListSourcesShowsWhatTheManagerFinds) {
    TempDir windir;
    std::filesystem::create_directories(windir.File("twain_32"));
    // The manager is in place while twain_32 is still empty, so the run succeeds with an empty
    // list.
    std::filesystem::create_symlink(VYR_BINARY_DIR "/lib/Twain_32.dll", windir.File("Twain_32.dll"));
    RunResult r = Vyrscan("--list-sources", windir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("no data sources"), std::string::npos) << r.out;

    for (const char* ds : {"generic.ds", "vyrw10.ds"}) {
        std::filesystem::create_symlink(std::string(VYR_BINARY_DIR "/lib/twain_32/") + ds,
                                        windir.File("twain_32/") + ds);
    }
    // The default source's name contains spaces, hence the single quotes inside the assignment.
    r = Vyrscan("--list-sources", windir.path(), "VYR_TWAIN_DEFAULT='VYR W-10 Scanner'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("  Generic Sheet Scanner\n"), std::string::npos) << r.out;
    // The star marks the default source; the other one above is indented by two spaces instead.
    EXPECT_NE(r.out.find("* VYR W-10 Scanner\n    manufacturer VYR, family W-10\n"
                         "    version 1.0 \"W-10 simulated 1.0\", TWAIN protocol 1.7"),
              std::string::npos)
        << r.out;

    // The data sources stay linked. Without the manager the exit status is 1, which sets this case
    // apart from the empty list's 0.
    std::filesystem::remove(windir.File("Twain_32.dll"));
    r = Vyrscan("--list-sources", windir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no TWAIN manager"), std::string::npos) << r.out;
}
