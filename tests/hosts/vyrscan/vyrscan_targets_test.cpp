// vyrscan as root writing into a shared folder (sticky, world-writable) in
// which a second user, nobody, planted links: every format, under a fixed
// name, as a batch entry over an existing file and under a numbered name.
// No file outside the named target changes, a link the user made is
// followed, what is no file is refused, and an old file stays whole until
// the new page is complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scan_fixture.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;
using namespace vyrscan_test;

constexpr uid_t kNobody = 65534;
// A FIFO that blocked an open would hold the scan: timeout(1) catches it.
constexpr const char* kHangGuard = "timeout -k 5 60 env ";

struct Format {
    const char* option;
    const char* ext;
    std::string magic;
};

const Format kFormats[] = {
    {"tif", ".tif", "II*"},
    {"tif-g3", ".tif", "II*"},
    {"tif-none", ".tif", "II*"},
    {"cals", ".cal", "srcdocid: NONE"},
    {"jpg", ".jpg", "\xFF\xD8\xFF"},
    {"bmp", ".bmp", "BM"},
    {"rtl", ".rtl",
     "\x1B"
     "E\x1B%0B"},
    {"pdf", ".pdf", "%PDF-1.3"},
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.option; }

enum class Naming { kFixed, kBatchOverwrite, kNumbered };

// What stands at the page's name before the scan.
enum class Kind { kPlantedLink, kUserLink, kDanglingUserLink, kDevice, kFifo, kFolder };

struct Case {
    const char* name;
    Kind kind;
    const char* refusal;  // for a name the user gave; empty: written
};

const Case kCases[] = {
    {"a link nobody planted", Kind::kPlantedLink, "a link in a shared folder that belongs to another user"},
    {"a link the user made", Kind::kUserLink, ""},
    {"a dangling link the user made", Kind::kDanglingUserLink, ""},
    {"a device", Kind::kDevice, "not a regular file"},
    {"a FIFO", Kind::kFifo, "not a regular file"},
    {"a folder", Kind::kFolder, "is a folder"},
};

class VyrscanTargets : public VyrscanScan, public ::testing::WithParamInterface<Format> {
protected:
    void SetUp() override {
        VyrscanScan::SetUp();
        Config("[Source]\nSheets=1\nSeed=5\n");
        fs::create_directories(Out());
        ::chmod(Out().c_str(), 01777);
        fs::create_directories(m_dir.File("elsewhere"));
        WriteText(Victim(), "the victim's bytes");
        WriteText(Mine(), "the user's old page");
    }

    std::string Ext() const { return GetParam().ext; }
    std::string Victim() const { return m_dir.File("elsewhere/victim"); }
    std::string Mine() const { return m_dir.File("elsewhere/mine") + Ext(); }
    std::string Fresh() const { return m_dir.File("elsewhere/fresh") + Ext(); }

    // A link at path owned by owner (lchown: the link itself).
    static void Link(const std::string& target, const std::string& path, uid_t owner) {
        fs::create_symlink(target, path);
        ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    }

    void Plant(Kind kind, const std::string& path) {
        switch (kind) {
            case Kind::kPlantedLink:
                Link(Victim(), path, kNobody);
                break;
            case Kind::kUserLink:
                Link(Mine(), path, 0);
                break;
            case Kind::kDanglingUserLink:
                Link(Fresh(), path, 0);
                break;
            case Kind::kDevice:  // the null device's numbers, in the test's own folder
                ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << path;
                break;
            case Kind::kFifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
                break;
            case Kind::kFolder:
                fs::create_directory(path);
                break;
        }
    }

    // The scan, with the page named by naming; the name is "sheet001".
    Outcome Scan(Naming naming, const std::string& size = "--size A4 --resolution 100") const {
        std::string args = std::string("--format ") + GetParam().option + " " + size + " ";
        switch (naming) {
            case Naming::kFixed:
                args += "--fixed-name --name sheet001";
                break;
            case Naming::kBatchOverwrite:
                WriteText(m_dir.File("list.txt"), "1,sheet001\n");
                args += "--batch '" + m_dir.File("list.txt") + "' --overwrite";
                break;
            case Naming::kNumbered:
                args += "--name sheet001";
                break;
        }
        return Vyrscan(args, kHangGuard);
    }

    bool IsPage(const std::string& path) const {
        const std::string magic = GetParam().magic;
        return ReadText(path).substr(0, magic.size()) == magic;
    }

    // Only the named file and the numbered page may be in the folder.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Out())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(VyrscanTargets, NothingOutsideTheNamedTargetChanges) {
    const std::string named = Out("sheet001" + Ext());
    const std::string next = Out("sheet002" + Ext());
    for (const Naming naming : {Naming::kFixed, Naming::kBatchOverwrite, Naming::kNumbered}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (naming == Naming::kFixed            ? ", fixed name"
                                                : naming == Naming::kBatchOverwrite ? ", batch entry"
                                                                                    : ", numbered"));
            fs::remove_all(named);
            fs::remove_all(next);
            fs::remove(Fresh());
            WriteText(Mine(), "the user's old page");
            Plant(c.kind, named);
            const fs::file_status before = fs::symlink_status(named);

            const Outcome r = Scan(naming);
            ASSERT_NE(r.status, 124) << "the scan hung";
            // What was at the name is still there, of the same kind; the
            // victim and the user's other files are untouched.
            EXPECT_EQ(fs::symlink_status(named).type(), before.type());
            EXPECT_TRUE(ReadText(Victim()) == "the victim's bytes");
            if (naming == Naming::kNumbered) {
                // The numbering never takes a name that is there: the page is
                // the next number, and nothing the link names changes.
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.paths, std::vector<std::string>{next});
                EXPECT_TRUE(IsPage(next));
                EXPECT_TRUE(ReadText(Mine()) == "the user's old page");
                EXPECT_FALSE(fs::exists(Fresh()));
            } else if (*c.refusal != '\0') {
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_TRUE(r.paths.empty());
                EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
                EXPECT_FALSE(fs::exists(fs::symlink_status(next)));
            } else {
                // The user's own link is followed and stays a link.
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.paths, std::vector<std::string>{named});
                EXPECT_TRUE(IsPage(c.kind == Kind::kUserLink ? Mine() : Fresh()));
            }
            EXPECT_LE(FolderEntries().size(), naming == Naming::kNumbered ? 2u : 1u)
                << ::testing::PrintToString(FolderEntries());
        }
    }
}

// A page that fails over an existing file leaves its old bytes, and no
// file of the failed page stays in the folder; a page that succeeds
// replaces it.
TEST_P(VyrscanTargets, AnOldFileStaysWholeUntilTheNewPageIsComplete) {
    const std::string named = Out("sheet001" + Ext());
    for (const Naming naming : {Naming::kFixed, Naming::kBatchOverwrite}) {
        SCOPED_TRACE(naming == Naming::kFixed ? "fixed name" : "batch entry");
        WriteText(named, "the old page");
        // A page of eight blocks that fails in its fourth.
        Config("[Source]\nSheets=1\nSeed=5\n[Faults]\nFailAfterBlocks=3\n");
        const Outcome failed = Scan(naming, "--size A0 --resolution 200");
        EXPECT_EQ(failed.status, 4) << failed.err;  // the device failed the page
        EXPECT_TRUE(ReadText(named) == "the old page");
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"sheet001" + Ext()});

        Config("[Source]\nSheets=1\nSeed=5\n");
        const Outcome written = Scan(naming);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_TRUE(IsPage(named));
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"sheet001" + Ext()});
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, VyrscanTargets, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& param) {
                             std::string name = param.param.option;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A second user flips a link at the next numbered name in and out of the
// shared folder while root scans numbered pages: the link never wins, the
// file it points to never changes.
TEST_F(VyrscanScan, ANumberedNameIsNeverWrittenThroughALinkFlippedInAndOut) {
    fs::create_directories(Out());
    ::chmod(Out().c_str(), 01777);
    ::chmod(m_dir.path().c_str(), 0711);  // nobody reaches the shared folder
    const std::string victim = m_dir.File("victim");
    WriteText(victim, "the victim's bytes");
    const pid_t flipper = ::fork();
    if (flipper == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
        // The links stand half of the time, so that a name looked at free
        // is often a link a moment later.
        std::vector<std::string> names;
        for (int i = 1; i <= 9; ++i) names.push_back(Out("Data00" + std::to_string(i) + ".tif"));
        for (;;) {
            for (const std::string& name : names) ::symlink(victim.c_str(), name.c_str());
            for (const std::string& name : names) ::unlink(name.c_str());
        }
    }
    Config("[Source]\nSheets=5\nSeed=5\n");
    for (int run = 0; run < 8; ++run) {
        const Outcome r = Vyrscan("--pages 5 --size A4 --resolution 100", kHangGuard);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& page : r.paths) {
            struct stat st {};
            EXPECT_EQ(::lstat(page.c_str(), &st), 0) << page;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << page;
            EXPECT_EQ(st.st_uid, 0u) << page;
        }
        for (const auto& e : fs::directory_iterator(Out()))
            if (!e.is_symlink() && e.is_regular_file()) fs::remove(e.path());
    }
    ::kill(flipper, SIGKILL);
    ::waitpid(flipper, nullptr, 0);
    EXPECT_TRUE(ReadText(victim) == "the victim's bytes");
}

// A batch list that never ends, /dev/zero or a FIFO fed for ever, is
// refused with the reason within seconds, and nothing is scanned.
TEST_F(VyrscanScan, ABatchListThatNeverEndsIsRefusedWithTheReason) {
    const std::string fifo = m_dir.File("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t feeder = ::fork();
    if (feeder == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        while (::write(fd, "1,A\n", 4) > 0) {
        }
        ::_exit(0);
    }
    for (const std::string& list : {std::string("/dev/zero"), fifo}) {
        SCOPED_TRACE(list);
        const Outcome r = Vyrscan("--batch '" + list + "'", kHangGuard);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("--batch: cannot read " + list + ": longer than 1 MiB"), std::string::npos) << r.err;
        EXPECT_TRUE(r.paths.empty());
    }
    ::kill(feeder, SIGKILL);
    ::waitpid(feeder, nullptr, 0);
    EXPECT_FALSE(fs::exists(Out("A.tif")));
}

}  // namespace
