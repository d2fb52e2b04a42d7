/*
 * Checks path splitting and joining, the well-known directories, and the creation of files that
 * must be new. The directory tests set or unset environment variables in a block of their own and
 * ask for the directory inside it, so each block shows one step of the fallback order. The file
 * tests work in a temporary directory and look at what is on disk after a refusal as well as after
 * a success.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/paths.h"
#include "test_fs.h"

namespace {

struct SplitCase {
    const char* path;
    const char* dir;
    const char* fname;
    const char* ext;
};

TEST(SplitPath, BothSeparatorsEndADirectoryAndTheDriveIsEmpty) {
    // The extension starts at the last dot after the last separator: "name.tar.gz" gives
    // "name.tar" and ".gz", while the dot in "dir.d/file" is ignored. A name with one leading dot
    // is all extension.
    const SplitCase cases[] = {
        {"/scan/out/page.tif", "/scan/out/", "page", ".tif"},
        {"C:\\scan\\page.007", "C:\\scan\\", "page", ".007"},
        {"mixed\\dir/name.tar.gz", "mixed\\dir/", "name.tar", ".gz"},
        {"noext", "", "noext", ""},
        {"dir/", "dir/", "", ""},
        {"dir.d/file", "dir.d/", "file", ""},
        {".hidden", "", "", ".hidden"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const PathParts p = SplitPath(c.path);
        EXPECT_EQ(p.drive, "") << c.path;
        EXPECT_EQ(p.dir, c.dir) << c.path;
        EXPECT_EQ(p.fname, c.fname) << c.path;
        EXPECT_EQ(p.ext, c.ext) << c.path;
        // dir keeps its closing separator, and "C:" stays in dir rather than drive, so the three
        // parts joined give the path back.
        EXPECT_EQ(p.dir + p.fname + p.ext, c.path) << "split loses nothing";
    }
}

TEST(JoinPath, AddsExactlyOneSeparator) {
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
    // An empty directory adds no separator; otherwise a relative name would turn into a path from
    // the root.
    EXPECT_EQ(JoinPath("", "b"), "b");
    EXPECT_EQ(JoinPath("/", "VyrScan.log"), "/VyrScan.log");
}

TEST(WellKnownDirectories, FollowTheirVariablesWithoutTrailingSeparator) {
    {
        ScopedEnv drive("VYR_SYSTEMDRIVE", "/var/tmp/drive/");
        EXPECT_EQ(GetSystemDrive(), "/var/tmp/drive");
    }
    {
        // A null value unsets the variable, which makes HOME the next choice.
        ScopedEnv drive("VYR_SYSTEMDRIVE", nullptr);
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(GetSystemDrive(), "/home/someone");
    }
    {
        ScopedEnv windir("VYR_WINDIR", "/opt/vyr/lib/vyr");
        EXPECT_EQ(GetWindowsDirectory(), "/opt/vyr/lib/vyr");
    }
    {
        ScopedEnv windir("VYR_WINDIR", nullptr);
        // In a build tree the platform library's own folder holds the manager.
        EXPECT_TRUE(DirectoryExists(GetWindowsDirectory())) << GetWindowsDirectory();
    }
}

TEST(WellKnownDirectories, TempPrefersTempThenTmpdirThenSlashTmp) {
    {
        // Both variables are set, so TEMP has to win, and a trailing backslash is cut like a
        // slash.
        ScopedEnv temp("TEMP", "/t1\\");
        ScopedEnv tmpdir("TMPDIR", "/t2");
        EXPECT_EQ(GetTempDirectory(), "/t1");
    }
    {
        ScopedEnv temp("TEMP", nullptr);
        ScopedEnv tmpdir("TMPDIR", "/t2/");
        EXPECT_EQ(GetTempDirectory(), "/t2");
    }
    {
        ScopedEnv temp("TEMP", nullptr);
        ScopedEnv tmpdir("TMPDIR", nullptr);
        EXPECT_EQ(GetTempDirectory(), "/tmp");
    }
}

TEST(ExclusiveFiles, NeverOpenAPlantedFileOrLink) {
    TempDir dir;
    const std::string planted = dir.File("planted.tmp");
    WriteText(planted, "someone else's");
    EXPECT_FALSE(CreateExclusiveFile(planted));
    EXPECT_EQ(ReadText(planted), "someone else's");

    const std::string link = dir.File("link.tmp");
    // The link points to a name that does not exist. An open that followed it would create the
    // target, so the target must still be absent afterwards.
    ASSERT_EQ(::symlink(dir.File("target").c_str(), link.c_str()), 0);
    EXPECT_FALSE(CreateExclusiveFile(link));
    EXPECT_FALSE(FileExists(dir.File("target")));

    UniqueFd fresh = CreateExclusiveFile(dir.File("fresh.tmp"));
    ASSERT_TRUE(fresh);
    struct stat st {};
    ASSERT_EQ(::fstat(fresh.Get(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ExclusiveFiles, TempFilesCarryThePrefixAndAreDistinct) {
    TempDir dir;
    std::string a, b;
    // Both calls use the same directory and prefix, so the rest of the name has to differ. The
    // path comes back through the last argument.
    UniqueFd fa = CreateTempFile(dir.path(), "VyrTmp", &a);
    UniqueFd fb = CreateTempFile(dir.path(), "VyrTmp", &b);
    ASSERT_TRUE(fa);
    ASSERT_TRUE(fb);
    EXPECT_NE(a, b);
    // rfind with position 0 matches at the start alone, which makes it a prefix test.
    EXPECT_EQ(SplitPath(a).fname.rfind("VyrTmp", 0), 0u) << a;
    EXPECT_TRUE(FileExists(a));
    EXPECT_FALSE(CreateTempFile(dir.File("missing-dir"), "x", &a));
}

}  // namespace
