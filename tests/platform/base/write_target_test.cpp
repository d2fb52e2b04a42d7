#include "platform/base/write_target.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link_cases.h"
#include "test_fs.h"

namespace {

using link_cases::kNobody;
using link_cases::kNogroup;

// Every link case: the refusal says why, and the write through an accepted
// open changes only the named file.
TEST(WriteTarget, LinkCasesWriteOnlyTheNamedFile) {
    link_cases::ExpectOnlyTheNamedFileChanges([](const std::string& path) {
        WriteTargetStatus status;
        ResolvedTarget resolved;
        UniqueFd fd = OpenWriteTarget(path, WriteOpen::kCreateOrTruncate, &status, &resolved);
        if (!fd) return false;
        EXPECT_TRUE(S_ISREG(resolved.st.st_mode));
        return ::write(fd.Get(), "new", 3) == 3;
    });
    if (::geteuid() != 0) return;
    for (const link_cases::LinkCase& c : link_cases::Cases()) {
        SCOPED_TRACE(c.name);
        link_cases::Layout layout;
        c.setup(layout);
        ResolvedTarget resolved;
        const WriteTargetStatus status = ResolveWriteTarget(layout.At(c.target), &resolved);
        EXPECT_EQ(status.error, c.error) << WriteTargetMessage(status);
        if (c.Writes()) {
            EXPECT_EQ(resolved.path, layout.At(c.written));
        }
    }
}

TEST(WriteTarget, OpenModesKeepOrRefuseAnExistingFile) {
    TempDir dir;
    const std::string path = dir.File("file");
    WriteText(path, "old content");
    WriteTargetStatus status;
    EXPECT_FALSE(OpenWriteTarget(path, WriteOpen::kCreateNew, &status));
    EXPECT_EQ(status.error, WriteTargetError::kExists);
    EXPECT_EQ(ReadText(path), "old content");

    ResolvedTarget resolved;
    UniqueFd keep = OpenWriteTarget(path, WriteOpen::kCreateOrKeep, &status, &resolved);
    ASSERT_TRUE(keep) << WriteTargetMessage(status);
    EXPECT_TRUE(resolved.exists);
    EXPECT_EQ(resolved.st.st_size, 11);
    keep.Reset();
    EXPECT_EQ(ReadText(path), "old content");

    // A new file: created with 0666 less the umask, and reported as new.
    const mode_t mask = ::umask(022);
    UniqueFd fresh = OpenWriteTarget(dir.File("fresh"), WriteOpen::kCreateNew, &status, &resolved);
    ::umask(mask);
    ASSERT_TRUE(fresh) << WriteTargetMessage(status);
    EXPECT_FALSE(resolved.exists);
    EXPECT_EQ(resolved.st.st_mode & 07777, 0644u);
    EXPECT_EQ(resolved.dir, dir.path());
    EXPECT_EQ(resolved.name, "fresh");
}

TEST(WriteTarget, EmptyAndBareNames) {
    WriteTargetStatus status;
    EXPECT_FALSE(OpenWriteTarget("", WriteOpen::kCreateOrTruncate, &status));
    EXPECT_EQ(status.error, WriteTargetError::kEmptyPath);
    ResolvedTarget resolved;
    ASSERT_TRUE(ResolveWriteTarget("no-such-file-here", &resolved));
    EXPECT_EQ(resolved.dir, ".");
    EXPECT_EQ(resolved.path, "./no-such-file-here");
    EXPECT_EQ(ResolveWriteTarget(".", &resolved).error, WriteTargetError::kIsFolder);
    EXPECT_EQ(ResolveWriteTarget("/", &resolved).error, WriteTargetError::kIsFolder);
    EXPECT_EQ(ResolveWriteTarget("..", &resolved).error, WriteTargetError::kIsFolder);
}

// A refusal names the path and says why.
TEST(WriteTarget, MessagesNameThePathAndTheReason) {
    struct Row {
        WriteTargetStatus status;
        std::string text;
    };
    const std::vector<Row> rows = {
        {{WriteTargetError::kIsFolder, 0, "/tmp/x"}, "/tmp/x: is a folder"},
        {{WriteTargetError::kNotRegular, 0, "/dev/sda"}, "/dev/sda: not a regular file (a device, FIFO or socket)"},
        {{WriteTargetError::kPlantedLink, 0, "/tmp/out"},
         "/tmp/out: a link in a shared folder that belongs to another user"},
        {{WriteTargetError::kSystem, ENOENT, "/no/such"}, std::string("/no/such: ") + std::strerror(ENOENT)},
        {{WriteTargetError::kExists, 0, "a"}, "a: already exists"},
        {{WriteTargetError::kNotRegular, 0, "/dev/null", "/tmp/out"},
         "/tmp/out (/dev/null): not a regular file (a device, FIFO or socket)"},
    };
    for (const Row& row : rows) EXPECT_EQ(WriteTargetMessage(row.status), row.text);
    EXPECT_NE(WriteTargetMessage({WriteTargetError::kEmptyPath, 0, ""}).find("empty file name"), std::string::npos);
}

// ---- FileReplacement --------------------------------------------------------

const std::string kOld = "the old content of the file";
const std::string kNew = "the new content, longer than the old one was";

WriteTargetStatus SaveBytes(const std::string& path, const std::string& bytes, int newMode = -1, mode_t addBits = 0) {
    FileReplacement file;
    WriteTargetStatus status = file.Open(path, newMode);
    if (!status) return status;
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(file.Fd(), bytes.data() + at, bytes.size() - at);
        if (n <= 0) return {WriteTargetError::kSystem, errno, file.WritePath()};
        at += static_cast<std::size_t>(n);
    }
    return file.Commit(addBits);
}

// Runs fn in a child as nobody; true when it returned true.
bool AsNobody(const std::function<bool()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0 && fn();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

std::string Xattr(const std::string& path, const char* name) {
    char buf[512];
    const ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// An access ACL in the kernel's xattr form: owner rw, nobody rw, group r,
// mask rw, others r.
std::string AclGivingNobodyReadWrite() {
    std::string acl;
    auto u16 = [&](unsigned v) { acl += static_cast<char>(v & 0xff), acl += static_cast<char>(v >> 8); };
    auto u32 = [&](unsigned v) { u16(v & 0xffff), u16(v >> 16); };
    u32(2);  // version
    const unsigned entries[][3] = {{0x01, 6, ~0u}, {0x02, 6, kNobody}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 4, ~0u}};
    for (const auto& e : entries) u16(e[0]), u16(e[1]), u32(e[2]);
    return acl;
}

class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the identity cases need root (files of another user)";
    }
    TempDir dir;
};

// What a save keeps of the file it replaces: each case saves kNew over a
// prepared target and checks the file's identity afterwards.
TEST_F(FileReplacementTest, SaveKeepsWhatTheFileWas) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder, const std::string& target)> setup;
        bool asNobody;
        std::function<void(const std::string& folder, const std::string& target, const struct stat& before)> check;
    };
    const std::vector<Case> cases = {
        {"plain file: mode kept",
         [](const std::string&, const std::string& t) { ASSERT_EQ(::chmod(t.c_str(), 0640), 0); }, false,
         [](const std::string&, const std::string& t, const struct stat&) {
             EXPECT_EQ(StatOf(t).st_mode & 07777, 0640u);
         }},
        {"read-only folder, writable file: written in place",
         [](const std::string& f, const std::string& t) {
             ASSERT_EQ(::chown(t.c_str(), kNobody, kNogroup), 0);
             ASSERT_EQ(::chmod(f.c_str(), 0755), 0);
         },
         true,
         [](const std::string&, const std::string& t, const struct stat& before) {
             EXPECT_EQ(StatOf(t).st_ino, before.st_ino);
             EXPECT_EQ(StatOf(t).st_uid, kNobody);
         }},
        {"two hard links: both names see the new bytes",
         [](const std::string& f, const std::string& t) { ASSERT_EQ(::link(t.c_str(), (f + "/other").c_str()), 0); },
         false,
         [](const std::string& f, const std::string& t, const struct stat& before) {
             EXPECT_EQ(StatOf(t).st_ino, before.st_ino);
             EXPECT_EQ(StatOf(t).st_nlink, 2u);
             EXPECT_EQ(ReadText(f + "/other"), kNew);
         }},
        {"another user's file: owner, group and set-group-id kept",
         [](const std::string&, const std::string& t) {
             ASSERT_EQ(::chown(t.c_str(), kNobody, kNogroup), 0);
             ASSERT_EQ(::chmod(t.c_str(), 02664), 0);
         },
         false,
         [](const std::string&, const std::string& t, const struct stat&) {
             const struct stat st = StatOf(t);
             EXPECT_EQ(st.st_uid, kNobody);
             EXPECT_EQ(st.st_gid, kNogroup);
             EXPECT_EQ(st.st_mode & 07777, 02664u);
         }},
        {"dangling link creates its target",
         [](const std::string& f, const std::string& t) {
             ASSERT_EQ(::unlink(t.c_str()), 0);
             ASSERT_EQ(::mkdir((f + "/sub").c_str(), 0755), 0);
             ASSERT_EQ(::symlink("sub/real", t.c_str()), 0);
         },
         false,
         [](const std::string& f, const std::string& t, const struct stat&) {
             EXPECT_TRUE(S_ISLNK(StatOf(t).st_mode));
             EXPECT_EQ(ReadText(f + "/sub/real"), kNew);
             EXPECT_TRUE(link_cases::Temporaries(f + "/sub").empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir local;
        ASSERT_EQ(::chmod(local.path().c_str(), 0755), 0);  // nobody passes through
        const std::string folder = local.File("folder");
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        const std::string target = folder + "/page.tif";
        WriteText(target, kOld);
        c.setup(folder, target);
        const struct stat before = StatOf(target);
        if (c.asNobody) {
            EXPECT_TRUE(AsNobody([&] { return static_cast<bool>(SaveBytes(target, kNew)); }));
        } else {
            const WriteTargetStatus status = SaveBytes(target, kNew);
            EXPECT_TRUE(status) << WriteTargetMessage(status);
        }
        EXPECT_EQ(ReadText(target), kNew);
        c.check(folder, target, before);
        EXPECT_TRUE(link_cases::Temporaries(folder).empty());
        ::chmod(folder.c_str(), 0777);
    }
}

// The new file has the old one's extended attributes and ACL, and no
// other: not the default ACL of its folder.
TEST_F(FileReplacementTest, ExtendedAttributesAndAclAreTheOldFiles) {
    const std::string target = dir.File("page.tif");
    WriteText(target, kOld);
    if (::setxattr(target.c_str(), "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no user extended attributes in " << dir.path() << ": " << std::strerror(errno);
    const std::string acl = AclGivingNobodyReadWrite();
    if (::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs in " << dir.path() << ": " << std::strerror(errno);
    ASSERT_TRUE(SaveBytes(target, kNew));
    EXPECT_EQ(ReadText(target), kNew);
    EXPECT_EQ(Xattr(target, "user.note"), "kept");
    EXPECT_EQ(Xattr(target, "system.posix_acl_access"), acl);

    const std::string plain = dir.File("plain.tif");
    WriteText(plain, kOld);
    ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);
    ASSERT_EQ(::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
    ASSERT_TRUE(SaveBytes(plain, kNew));
    EXPECT_EQ(Xattr(plain, "system.posix_acl_access"), "");
    EXPECT_EQ(StatOf(plain).st_mode & 07777, 0644u);
}

TEST_F(FileReplacementTest, NewFilesAndRefusals) {
    const std::string fresh = dir.File("fresh.pdf");
    ASSERT_TRUE(SaveBytes(fresh, kNew, 0600));
    EXPECT_EQ(StatOf(fresh).st_mode & 07777, 0600u);

    // A name taken while the save ran is not replaced.
    FileReplacement late;
    ASSERT_TRUE(late.Open(dir.File("late.pdf")));
    WriteText(dir.File("late.pdf"), "someone else's");
    EXPECT_EQ(late.Commit().error, WriteTargetError::kExists);
    EXPECT_EQ(ReadText(dir.File("late.pdf")), "someone else's");

    // A target replaced while the save ran is neither overwritten nor lost.
    const std::string target = dir.File("page.bmp");
    WriteText(target, kOld);
    FileReplacement swapped;
    ASSERT_TRUE(swapped.Open(target));
    WriteText(dir.File("other"), "moved in");
    ASSERT_EQ(::rename(dir.File("other").c_str(), target.c_str()), 0);
    EXPECT_EQ(swapped.Commit().error, WriteTargetError::kChanged);
    EXPECT_EQ(ReadText(target), "moved in");

    // A file we may not write, and the kinds OpenWriteTarget refuses.
    WriteText(target, kOld);
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    EXPECT_FALSE(AsNobody([&] { return static_cast<bool>(SaveBytes(target, kNew)); }));
    EXPECT_EQ(ReadText(target), kOld);
    // Bits a writer adds are the owner's to give: another user's file is
    // saved with its mode as it was.
    ASSERT_EQ(::chmod(target.c_str(), 0066), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    EXPECT_TRUE(AsNobody([&] { return static_cast<bool>(SaveBytes(target, kNew, -1, S_IRUSR | S_IWUSR)); }));
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0066u);
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    EXPECT_EQ(ReadText(target), kNew);

    // A writer that opens by name writes our file even when the name was
    // swapped for a link meanwhile; the commit then refuses.
    WriteText(dir.File("victim"), kOld);
    FileReplacement opened;
    ASSERT_TRUE(opened.Open(target));
    ASSERT_EQ(::unlink(opened.WritePath().c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("victim").c_str(), opened.WritePath().c_str()), 0);
    const std::string swappedName = opened.WritePath();
    WriteText(opened.OpenPath(), "through the name");
    EXPECT_EQ(ReadText(dir.File("victim")), kOld);
    EXPECT_EQ(opened.Commit().error, WriteTargetError::kChanged);
    EXPECT_EQ(ReadText(target), kNew);
    EXPECT_TRUE(S_ISLNK(StatOf(swappedName).st_mode));  // not ours to remove
    ::unlink(swappedName.c_str());

    EXPECT_EQ(SaveBytes("/dev/null", kNew).error, WriteTargetError::kNotRegular);
    EXPECT_EQ(SaveBytes(dir.path(), kNew).error, WriteTargetError::kIsFolder);
    EXPECT_TRUE(link_cases::Temporaries(dir.path()).empty());
}

// Removes the temporary files a killed save left, and only those.
TEST_F(FileReplacementTest, LeftoversOfAKilledSaveAreRemoved) {
    const std::string target = dir.File("page.tif");
    WriteText(target, kOld);
    const std::string stale = dir.File(".page.tif.~save.Ab12Cd");
    const std::string foreign = dir.File(".page.tif.~save.nobody");
    const std::string otherTarget = dir.File(".other.tif.~save.Ab12Cd");
    for (const auto& p : {stale, foreign, otherTarget}) WriteText(p, "left");
    ASSERT_EQ(::chown(foreign.c_str(), kNobody, kNogroup), 0);
    // A save still running holds its temporary file locked.
    FileReplacement running;
    ASSERT_TRUE(running.Open(target));
    ASSERT_TRUE(SaveBytes(target, kNew));
    EXPECT_FALSE(Exists(stale));
    EXPECT_TRUE(Exists(foreign));
    EXPECT_TRUE(Exists(otherTarget));
    EXPECT_TRUE(Exists(running.WritePath()));
    running.Discard();
    EXPECT_EQ(ReadText(target), kNew);
}

// A SIGKILL at any moment of a save leaves the old or the new file, never a
// mix; the next save removes what the killed ones left.
TEST_F(FileReplacementTest, KilledSavesLeaveOldOrNew) {
    const std::string target = dir.File("big.tif");
    const std::string oldBytes(3 << 20, 'o');
    const std::string newBytes((4 << 20) + 17, 'n');
    WriteText(target, oldBytes);
    auto saveInChild = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            FileReplacement file;
            bool ok = static_cast<bool>(file.Open(target));
            // Small pieces, so that a kill can land in the middle.
            for (std::size_t at = 0; ok && at < newBytes.size(); at += 65536)
                ok = ::write(file.Fd(), newBytes.data() + at, std::min<std::size_t>(65536, newBytes.size() - at)) > 0;
            ::_exit(ok && file.Commit() ? 0 : 1);
        }
        return pid;
    };
    // How long one save takes, to spread the kills over it.
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(::waitpid(saveInChild(), &status, 0) > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    WriteText(target, oldBytes);
    int sawOld = 0, sawNew = 0;
    for (int i = 0; i < 50; ++i) {
        const pid_t pid = saveInChild();
        ASSERT_GT(pid, 0);
        ::usleep(static_cast<useconds_t>(took.count() * i / 50));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        const std::string now = ReadText(target);
        ASSERT_TRUE(now == oldBytes || now == newBytes) << "kill " << i << ": " << now.size() << " bytes";
        (now == oldBytes ? sawOld : sawNew)++;
        if (now == newBytes) WriteText(target, oldBytes);
    }
    EXPECT_GT(sawOld, 0);
    RecordProperty("killed_before_the_rename", sawOld);
    ASSERT_TRUE(SaveBytes(target, kNew));
    EXPECT_TRUE(link_cases::Temporaries(dir.path()).empty());
    EXPECT_EQ(ReadText(target), kNew);
}

// A full disk while the temporary file is written, or when the in-place
// copy reserves its space: the old file stays whole and nothing is left.
TEST_F(FileReplacementTest, FullDiskKeepsTheOldFile) {
    const std::string small = dir.File("small");
    ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    struct Case {
        const char* name;
        std::size_t oldSize, newSize;
        bool hardLink;  // the copy in place
    };
    const Case cases[] = {
        {"the temporary file fills the disk", 100 << 10, 2 << 20, false},
        {"no room to copy into a hard-linked file", 100 << 10, 600 << 10, true},
        {"a new file fills the disk", 0, 2 << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = small + "/page.tif";
        const std::string old(c.oldSize, 'o');
        if (c.oldSize > 0) WriteText(target, old);
        if (c.hardLink) {
            ASSERT_EQ(::link(target.c_str(), (small + "/other").c_str()), 0);
        }
        const auto before = link_cases::Snapshot(small);
        const WriteTargetStatus status = SaveBytes(target, std::string(c.newSize, 'n'));
        EXPECT_EQ(status.errnoValue, ENOSPC) << WriteTargetMessage(status);
        EXPECT_EQ(link_cases::Snapshot(small), before);
        std::filesystem::remove(target);
        std::filesystem::remove(small + "/other");
    }
}

}  // namespace
