// vyrscan as a user runs it: a fresh application directory, then one whose
// settings name a resource module that is not there.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "test_fs.h"

namespace {

struct RunResult {
    int status;
    std::string out;
};

RunResult Vyrscan(const std::string& args) {
    const std::string cmd = std::string(VYRSCAN_PATH) + " " + args + " 2>&1";
    RunResult r{-1, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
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
