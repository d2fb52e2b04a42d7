// The link cases every program that writes a file the user named is tried
// with, as root with a second user's links in sticky shared folders: a
// planted link, a dangling one, links to a device, a FIFO and a folder,
// and the links the user named on purpose. After each case nothing but
// the named target (or what its followed link names) may have changed.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/write_target.h"
#include "test_fs.h"

namespace link_cases {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
inline const std::string kPrecious = "precious bytes";

// A root-owned sticky 1777 folder "shared", one that belongs to nobody
// ("shared-nobody"), a plain 0755 folder, and a file "victim.tif" no case
// names. Every name ends in .tif, for writers that append an extension.
class Layout {
public:
    Layout() {
        MakeDir("shared", 01777, 0);
        MakeDir("shared-nobody", 01777, kNobody);
        MakeDir("plain", 0755, 0);
        WriteText(At("victim.tif"), kPrecious);
    }
    const std::string& Root() const { return m_dir.path(); }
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

// What the tree holds: each name's kind, and the bytes of regular files
// and the text of links.
inline std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        const fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st))
            out[rel] = "link " + fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(st))
            out[rel] = "file " + ReadText(it->path().string());
        else if (fs::is_directory(st))
            out[rel] = "folder";
        else
            out[rel] = "other";
    }
    return out;
}

// The temporary files a save left in dir (a FileReplacement's ".NAME.~save.*").
inline std::vector<std::string> Temporaries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find(".~save.") != std::string::npos) out.push_back(e.path().string());
    return out;
}

struct LinkCase {
    const char* name;
    std::function<void(const Layout&)> setup;
    std::string target;      // the path named, relative to the layout
    WriteTargetError error;  // why OpenWriteTarget refuses it (kNone: the write is done)
    std::string written;     // the file that holds the new bytes when it is done
    bool Writes() const { return error == WriteTargetError::kNone; }
};

inline void Fifo(const Layout& l, const std::string& rel) { ASSERT_EQ(::mkfifo(l.At(rel).c_str(), 0666), 0); }

inline const std::vector<LinkCase>& Cases() {
    static const std::vector<LinkCase> cases = {
        {"new file", [](const Layout&) {}, "plain/new.tif", WriteTargetError::kNone, "plain/new.tif"},
        {"existing file", [](const Layout& l) { WriteText(l.At("plain/old.tif"), std::string(100000, 'x')); },
         "plain/old.tif", WriteTargetError::kNone, "plain/old.tif"},
        {"planted link in a sticky folder", [](const Layout& l) { l.Link("../victim.tif", "shared/out.tif", kNobody); },
         "shared/out.tif", WriteTargetError::kPlantedLink, ""},
        {"planted dangling link", [](const Layout& l) { l.Link("../created.tif", "shared/out.tif", kNobody); },
         "shared/out.tif", WriteTargetError::kPlantedLink, ""},
        {"planted link to a folder on the path", [](const Layout& l) { l.Link("..", "shared/up", kNobody); },
         "shared/up/victim.tif", WriteTargetError::kPlantedLink, ""},
        {"chain through a planted link",
         [](const Layout& l) {
             l.Link("../shared/b.tif", "plain/a.tif");
             l.Link("../victim.tif", "shared/b.tif", kNobody);
         },
         "plain/a.tif", WriteTargetError::kPlantedLink, ""},
        {"planted link to a device", [](const Layout& l) { l.Link("/dev/null", "shared/out.tif", kNobody); },
         "shared/out.tif", WriteTargetError::kPlantedLink, ""},
        {"the user's link in a sticky folder", [](const Layout& l) { l.Link("../victim.tif", "shared/out.tif"); },
         "shared/out.tif", WriteTargetError::kNone, "victim.tif"},
        {"the folder owner's link", [](const Layout& l) { l.Link("../victim.tif", "shared-nobody/out.tif", kNobody); },
         "shared-nobody/out.tif", WriteTargetError::kNone, "victim.tif"},
        {"another user's link in a plain folder",
         [](const Layout& l) { l.Link("../victim.tif", "plain/out.tif", kNobody); }, "plain/out.tif",
         WriteTargetError::kNone, "victim.tif"},
        {"dangling link the user named", [](const Layout& l) { l.Link("../created.tif", "plain/out.tif"); },
         "plain/out.tif", WriteTargetError::kNone, "created.tif"},
        {"relative link from its own folder",
         [](const Layout& l) {
             l.MakeDir("plain/sub", 0755, 0);
             WriteText(l.At("plain/sub/file.tif"), "old");
             l.Link("sub/file.tif", "plain/out.tif");
         },
         "plain/out.tif", WriteTargetError::kNone, "plain/sub/file.tif"},
        {"link to /dev/null", [](const Layout& l) { l.Link("/dev/null", "plain/out.tif"); }, "plain/out.tif",
         WriteTargetError::kNotRegular, ""},
        {"character device",
         [](const Layout& l) { ASSERT_EQ(::mknod(l.At("plain/null.tif").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
         "plain/null.tif", WriteTargetError::kNotRegular, ""},
        {"FIFO", [](const Layout& l) { Fifo(l, "plain/fifo.tif"); }, "plain/fifo.tif", WriteTargetError::kNotRegular,
         ""},
        {"link to a FIFO",
         [](const Layout& l) {
             Fifo(l, "plain/fifo.tif");
             l.Link("fifo.tif", "plain/out.tif");
         },
         "plain/out.tif", WriteTargetError::kNotRegular, ""},
        {"socket",
         [](const Layout& l) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", l.At("plain/sock.tif").c_str());
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::close(s);
         },
         "plain/sock.tif", WriteTargetError::kNotRegular, ""},
        {"folder", [](const Layout& l) { l.MakeDir("plain/dir.tif", 0755, 0); }, "plain/dir.tif",
         WriteTargetError::kIsFolder, ""},
        {"folder with a trailing slash", [](const Layout& l) { l.MakeDir("plain/dir.tif", 0755, 0); }, "plain/dir.tif/",
         WriteTargetError::kIsFolder, ""},
        {"link to a folder", [](const Layout& l) { l.Link("../shared", "plain/out.tif"); }, "plain/out.tif",
         WriteTargetError::kIsFolder, ""},
        {"link loop",
         [](const Layout& l) {
             l.Link("b.tif", "plain/a.tif");
             l.Link("a.tif", "plain/b.tif");
         },
         "plain/a.tif", WriteTargetError::kTooManyLinks, ""},
        {"missing folder", [](const Layout&) {}, "missing/out.tif", WriteTargetError::kSystem, ""},
    };
    return cases;
}

// Runs write(path) for every case; it returns whether it reported success.
// A done write changes only the written file (which must then exist and
// differ from before); a refused one changes nothing.
inline void ExpectOnlyTheNamedFileChanges(const std::function<bool(const std::string&)>& write) {
    if (::geteuid() != 0) GTEST_SKIP() << "the link cases need root (links owned by another user)";
    // A FIFO opened for writing would block forever: the alarm ends the test.
    ::alarm(120);
    for (const LinkCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        Layout layout;
        c.setup(layout);
        const auto before = Snapshot(layout.Root());
        const bool done = write(layout.At(c.target));
        EXPECT_EQ(done, c.Writes());
        auto after = Snapshot(layout.Root());
        if (c.Writes()) {
            ASSERT_TRUE(after.count(c.written)) << c.written;
            EXPECT_NE(after[c.written], before.count(c.written) ? before.at(c.written) : "");
            EXPECT_EQ(after[c.written].rfind("file ", 0), 0u);
            after.erase(c.written);
        }
        auto expected = before;
        expected.erase(c.written);
        EXPECT_EQ(after, expected);
    }
    ::alarm(0);
}

}  // namespace link_cases
