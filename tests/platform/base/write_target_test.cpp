#include "platform/base/write_target.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_fs.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
const std::string kPrecious = "precious bytes";

// The shared layout of the link cases: a root-owned sticky 1777 folder
// "shared", one that belongs to nobody ("shared-nobody"), a plain 0755
// folder, and a file "victim" no case names directly.
class Layout {
public:
    Layout() {
        MakeDir("shared", 01777, 0);
        MakeDir("shared-nobody", 01777, kNobody);
        MakeDir("plain", 0755, 0);
        WriteText(At("victim"), kPrecious);
    }
    std::string At(const std::string& rel) const { return m_dir.File(rel); }
    void MakeDir(const std::string& rel, mode_t mode, uid_t owner) const {
        ASSERT_EQ(::mkdir(At(rel).c_str(), 0700), 0);
        ASSERT_EQ(::chown(At(rel).c_str(), owner, owner == 0 ? 0 : kNogroup), 0);
        ASSERT_EQ(::chmod(At(rel).c_str(), mode), 0);
    }
    void Link(const std::string& target, const std::string& rel, uid_t owner = 0) const {
        ASSERT_EQ(::symlink(target.c_str(), At(rel).c_str()), 0) << rel;
        ASSERT_EQ(::lchown(At(rel).c_str(), owner, owner == 0 ? 0 : kNogroup), 0) << rel;
    }

private:
    TempDir m_dir;
};

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

struct LinkCase {
    const char* name;
    std::function<void(const Layout&)> setup;
    std::string target;  // relative to the layout; empty names ""
    WriteTargetError error;
    std::string written;      // the file that must hold the new bytes, when the open succeeds
    std::string absent = {};  // a name that must not appear
};

const std::vector<LinkCase>& LinkCases() {
    static const std::vector<LinkCase> cases = {
        {"new file", [](const Layout&) {}, "plain/new", WriteTargetError::kNone, "plain/new"},
        {"existing file is emptied first", [](const Layout& l) { WriteText(l.At("plain/old"), std::string(100, 'x')); },
         "plain/old", WriteTargetError::kNone, "plain/old"},
        {"planted link in a sticky folder", [](const Layout& l) { l.Link("../victim", "shared/out", kNobody); },
         "shared/out", WriteTargetError::kPlantedLink, ""},
        {"planted dangling link", [](const Layout& l) { l.Link("../created", "shared/out", kNobody); }, "shared/out",
         WriteTargetError::kPlantedLink, "", "created"},
        {"planted link to a folder component", [](const Layout& l) { l.Link("..", "shared/up", kNobody); },
         "shared/up/victim", WriteTargetError::kPlantedLink, ""},
        {"chain through a planted link",
         [](const Layout& l) {
             l.Link("../shared/b", "plain/a");
             l.Link("../victim", "shared/b", kNobody);
         },
         "plain/a", WriteTargetError::kPlantedLink, ""},
        {"our own link in a sticky folder", [](const Layout& l) { l.Link("../victim", "shared/out"); }, "shared/out",
         WriteTargetError::kNone, "victim"},
        {"the folder owner's link", [](const Layout& l) { l.Link("../victim", "shared-nobody/out", kNobody); },
         "shared-nobody/out", WriteTargetError::kNone, "victim"},
        {"another user's link in a plain folder", [](const Layout& l) { l.Link("../victim", "plain/out", kNobody); },
         "plain/out", WriteTargetError::kNone, "victim"},
        {"dangling link creates its target", [](const Layout& l) { l.Link("../created", "plain/out"); }, "plain/out",
         WriteTargetError::kNone, "created"},
        {"relative link from its own folder",
         [](const Layout& l) {
             l.MakeDir("plain/sub", 0755, 0);
             WriteText(l.At("plain/sub/file"), "old");
             l.Link("sub/file", "plain/out");
         },
         "plain/out", WriteTargetError::kNone, "plain/sub/file"},
        {"link to /dev/null", [](const Layout& l) { l.Link("/dev/null", "plain/out"); }, "plain/out",
         WriteTargetError::kNotRegular, ""},
        {"character device",
         [](const Layout& l) { ASSERT_EQ(::mknod(l.At("plain/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
         "plain/null", WriteTargetError::kNotRegular, ""},
        {"FIFO", [](const Layout& l) { ASSERT_EQ(::mkfifo(l.At("plain/fifo").c_str(), 0666), 0); }, "plain/fifo",
         WriteTargetError::kNotRegular, ""},
        {"link to a FIFO",
         [](const Layout& l) {
             ASSERT_EQ(::mkfifo(l.At("plain/fifo").c_str(), 0666), 0);
             l.Link("fifo", "plain/out");
         },
         "plain/out", WriteTargetError::kNotRegular, ""},
        {"socket",
         [](const Layout& l) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", l.At("plain/sock").c_str());
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::close(s);
         },
         "plain/sock", WriteTargetError::kNotRegular, ""},
        {"folder", [](const Layout&) {}, "plain", WriteTargetError::kIsFolder, ""},
        {"folder with a trailing slash", [](const Layout&) {}, "plain/", WriteTargetError::kIsFolder, ""},
        {"link to a folder", [](const Layout& l) { l.Link("../shared", "plain/out"); }, "plain/out",
         WriteTargetError::kIsFolder, ""},
        {"link loop",
         [](const Layout& l) {
             l.Link("b", "plain/a");
             l.Link("a", "plain/b");
         },
         "plain/a", WriteTargetError::kTooManyLinks, ""},
        {"missing folder", [](const Layout&) {}, "missing/out", WriteTargetError::kSystem, "", "missing"},
    };
    return cases;
}

class WriteTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the link cases need root (links owned by another user)";
        // A FIFO that were opened would block forever: the alarm ends the test instead.
        ::alarm(60);
    }
    void TearDown() override { ::alarm(0); }
};

// Every writer's open: planted links are refused, named ones followed,
// devices, FIFOs and folders refused, and nothing outside the target changes.
TEST_F(WriteTargetTest, LinkCasesWriteOnlyTheNamedFile) {
    for (const LinkCase& c : LinkCases()) {
        SCOPED_TRACE(c.name);
        Layout layout;
        c.setup(layout);
        WriteTargetStatus status;
        ResolvedTarget resolved;
        UniqueFd fd = OpenWriteTarget(layout.At(c.target), WriteOpen::kCreateOrTruncate, &status, &resolved);
        EXPECT_EQ(status.error, c.error) << WriteTargetMessage(status);
        EXPECT_EQ(static_cast<bool>(fd), c.error == WriteTargetError::kNone);
        if (fd) {
            ASSERT_EQ(::write(fd.Get(), "new", 3), 3);
            fd.Reset();
            EXPECT_EQ(ReadText(layout.At(c.written)), "new");
            EXPECT_EQ(resolved.path, layout.At(c.written));
            EXPECT_TRUE(S_ISREG(resolved.st.st_mode));
        }
        if (c.written != "victim") {
            EXPECT_EQ(ReadText(layout.At("victim")), kPrecious);
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(Exists(layout.At(c.absent)));
        }
        // Resolving alone says the same.
        ResolvedTarget again;
        EXPECT_EQ(ResolveWriteTarget(layout.At(c.target), &again).error, c.error);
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
    };
    for (const Row& row : rows) EXPECT_EQ(WriteTargetMessage(row.status), row.text);
    EXPECT_NE(WriteTargetMessage({WriteTargetError::kEmptyPath, 0, ""}).find("empty file name"), std::string::npos);
}

}  // namespace
