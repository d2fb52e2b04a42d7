#include "platform/base/write_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/base/paths.h"

namespace {

// The kernel follows at most this many links in one lookup.
constexpr int kMaxLinks = 40;
// A name that is taken between the lookup and the exclusive create (or a
// link swapped in before the open) is looked up again this often.
constexpr int kOpenAttempts = 4;

WriteTargetStatus Failure(WriteTargetError error, const std::string& path, int err = 0) {
    WriteTargetStatus status;
    status.error = error;
    status.errnoValue = err;
    status.path = path;
    return status;
}

std::deque<std::string> Components(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t end = path.find('/', pos);
        const std::string part = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return parts;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// dirPath holds only real folders (links are replaced by what they name),
// so a ".." may drop the folder before it.
std::string Descend(const std::string& dirPath, const std::string& name) {
    if (name != "..") return Join(dirPath, name);
    if (dirPath == "/") return dirPath;
    const std::size_t slash = dirPath.find_last_of('/');
    const std::string lastPart = slash == std::string::npos ? dirPath : dirPath.substr(slash + 1);
    if (dirPath.empty() || lastPart == "..") return Join(dirPath, name);
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : dirPath.substr(0, slash);
}

// The protected_symlinks rule: in a sticky, world-writable folder only the
// folder's owner's links and our own are followed.
bool MayFollow(const struct stat& folder, const struct stat& link) {
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == folder.st_uid || link.st_uid == ::geteuid();
}

bool ReadLinkAt(int dirFd, const std::string& name, std::string* out) {
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = ::readlinkat(dirFd, name.c_str(), buf.data(), buf.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < buf.size()) {
            out->assign(buf.data(), static_cast<std::size_t>(n));
            return true;
        }
        if (buf.size() >= 65536) {
            errno = ENAMETOOLONG;
            return false;
        }
        buf.resize(buf.size() * 2);
    }
}

// Walks path one component at a time through folder descriptors, following
// links under the rule above. On success *dirFd is the final name's folder
// (O_PATH) and out says what the name is.
WriteTargetStatus Walk(const std::string& path, ResolvedTarget* out, UniqueFd* dirFd) {
    *out = ResolvedTarget{};
    if (path.empty()) return Failure(WriteTargetError::kEmptyPath, path);

    std::string dirPath = path.front() == '/' ? "/" : "";
    UniqueFd dir(::open(dirPath.empty() ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return Failure(WriteTargetError::kSystem, path, errno);
    std::deque<std::string> rest = Components(path);
    // A trailing '/' (or a path of only folders) names a folder.
    bool wantFolder = path.back() == '/' || rest.empty() || rest.back() == "..";
    int links = 0;
    // Failures name the path as given until a link takes us elsewhere.
    auto reached = [&](const std::string& name) { return links == 0 ? path : Join(dirPath, name); };

    while (!rest.empty()) {
        const std::string name = rest.front();
        rest.pop_front();
        const bool last = rest.empty() && !wantFolder;
        struct stat st {};
        if (::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) {
                out->dir = dirPath.empty() ? "." : dirPath;
                if (out->dir.size() > 1 && out->dir.back() == '/') out->dir.pop_back();
                out->name = name;
                out->path = Join(out->dir, name);
                *dirFd = std::move(dir);
                return {};
            }
            return Failure(WriteTargetError::kSystem, reached(name), errno);
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat folder {};
            if (::fstat(dir.Get(), &folder) != 0) return Failure(WriteTargetError::kSystem, reached(name), errno);
            if (!MayFollow(folder, st)) return Failure(WriteTargetError::kPlantedLink, Join(dirPath, name));
            if (++links > kMaxLinks) return Failure(WriteTargetError::kTooManyLinks, path, ELOOP);
            std::string target;
            if (!ReadLinkAt(dir.Get(), name, &target) || target.empty())
                return Failure(WriteTargetError::kSystem, Join(dirPath, name), target.empty() ? ENOENT : errno);
            if (target.front() == '/') {
                dir = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!dir) return Failure(WriteTargetError::kSystem, target, errno);
                dirPath = "/";
            }
            std::deque<std::string> parts = Components(target);
            // A link to "x/" or ".." names a folder, whatever comes after it.
            if (last && (target.back() == '/' || parts.empty() || parts.back() == "..")) wantFolder = true;
            rest.insert(rest.begin(), parts.begin(), parts.end());
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (last) return Failure(WriteTargetError::kIsFolder, reached(name));
            UniqueFd next(::openat(dir.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) return Failure(WriteTargetError::kSystem, reached(name), errno);
            dir = std::move(next);
            dirPath = Descend(dirPath, name);
            continue;
        }
        if (!last) return Failure(WriteTargetError::kSystem, reached(name), ENOTDIR);
        if (!S_ISREG(st.st_mode)) return Failure(WriteTargetError::kNotRegular, reached(name));
        out->dir = dirPath.empty() ? "." : dirPath;
        if (out->dir.size() > 1 && out->dir.back() == '/') out->dir.pop_back();
        out->name = name;
        out->path = Join(out->dir, name);
        out->exists = true;
        out->st = st;
        *dirFd = std::move(dir);
        return {};
    }
    return Failure(WriteTargetError::kIsFolder, links == 0 ? path : (dirPath.empty() ? "." : dirPath));
}

// The walk, with the path as named kept in a failure about where its links led.
WriteTargetStatus Resolve(const std::string& path, ResolvedTarget* out, UniqueFd* dirFd) {
    WriteTargetStatus status = Walk(path, out, dirFd);
    if (!status && status.path != path) status.named = path;
    return status;
}

// Opens an existing name found regular by Resolve without following a link
// and without blocking, and checks what it opened before anything changes.
UniqueFd OpenExisting(int dirFd, const ResolvedTarget& target, WriteTargetStatus* status, bool* retry) {
    UniqueFd fd(::openat(dirFd, target.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        // Swapped for a link, a FIFO without reader or removed: look again.
        if (errno == ELOOP || errno == ENXIO || errno == ENOENT)
            *retry = true;
        else if (errno == EISDIR)
            *status = Failure(WriteTargetError::kIsFolder, target.path);
        else
            *status = Failure(WriteTargetError::kSystem, target.path, errno);
        return {};
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        *status = Failure(WriteTargetError::kSystem, target.path, errno);
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        *status =
            Failure(S_ISDIR(st.st_mode) ? WriteTargetError::kIsFolder : WriteTargetError::kNotRegular, target.path);
        return {};
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *status = Failure(WriteTargetError::kSystem, target.path, errno);
        return {};
    }
    return fd;
}

}  // namespace

std::string WriteTargetMessage(const WriteTargetStatus& status) {
    std::string path = status.path.empty() ? std::string("\"\"") : status.path;
    if (!status.named.empty() && status.named != status.path) path = status.named + " (" + path + ")";
    switch (status.error) {
        case WriteTargetError::kNone:
            return path + ": no error";
        case WriteTargetError::kEmptyPath:
            return "an empty file name names no file";
        case WriteTargetError::kIsFolder:
            return path + ": is a folder";
        case WriteTargetError::kNotRegular:
            return path + ": not a regular file (a device, FIFO or socket)";
        case WriteTargetError::kPlantedLink:
            return path + ": a link in a shared folder that belongs to another user";
        case WriteTargetError::kTooManyLinks:
            return path + ": too many levels of links";
        case WriteTargetError::kExists:
            return path + ": already exists";
        case WriteTargetError::kChanged:
            return path + ": was replaced by another file during the save";
        case WriteTargetError::kPartial:
            return path + ": the copy into the file failed midway (" +
                   std::strerror(status.errnoValue != 0 ? status.errnoValue : EIO) +
                   "): it holds part of the new content";
        case WriteTargetError::kSystem:
            break;
    }
    return path + ": " + std::strerror(status.errnoValue != 0 ? status.errnoValue : EIO);
}

WriteTargetStatus ResolveWriteTarget(const std::string& path, ResolvedTarget* out) {
    UniqueFd dir;
    return Resolve(path, out, &dir);
}

UniqueFd OpenWriteTarget(const std::string& path, WriteOpen how, WriteTargetStatus* status, ResolvedTarget* resolved) {
    WriteTargetStatus local;
    if (status == nullptr) status = &local;
    ResolvedTarget target;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        UniqueFd dir;
        *status = Resolve(path, &target, &dir);
        if (!*status) return {};
        UniqueFd fd;
        bool retry = false;
        if (!target.exists) {
            fd = UniqueFd(
                ::openat(dir.Get(), target.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (!fd && errno == EEXIST && how != WriteOpen::kCreateNew)
                retry = true;
            else if (!fd && errno == EEXIST)
                *status = Failure(WriteTargetError::kExists, target.path);
            else if (!fd)
                *status = Failure(WriteTargetError::kSystem, target.path, errno);
        } else if (how == WriteOpen::kCreateNew) {
            *status = Failure(WriteTargetError::kExists, target.path);
        } else {
            fd = OpenExisting(dir.Get(), target, status, &retry);
            if (fd && how == WriteOpen::kCreateOrTruncate && ::ftruncate(fd.Get(), 0) != 0) {
                *status = Failure(WriteTargetError::kSystem, target.path, errno);
                fd.Reset();
            }
        }
        if (retry) continue;
        if (!fd) return {};
        // exists keeps saying whether the file was there before.
        if (::fstat(fd.Get(), &target.st) != 0) {
            *status = Failure(WriteTargetError::kSystem, target.path, errno);
            return {};
        }
        if (resolved) *resolved = target;
        *status = {};
        return fd;
    }
    *status = Failure(WriteTargetError::kSystem, target.path.empty() ? path : target.path, EAGAIN);
    return {};
}

UniqueFd OpenAppendTarget(const std::string& path, WriteTargetStatus* status) {
    UniqueFd fd = OpenWriteTarget(path, WriteOpen::kCreateOrKeep, status);
    if (fd && ::fcntl(fd.Get(), F_SETFL, O_APPEND) != 0) {
        if (status) *status = Failure(WriteTargetError::kSystem, path, errno);
        fd.Reset();
    }
    return fd;
}

namespace {

UniqueFile StreamOn(UniqueFd fd, const char* mode, const std::string& path, WriteTargetStatus* status) {
    if (!fd) return {};
    UniqueFile file(::fdopen(fd.Get(), mode));
    if (!file) {
        if (status) *status = Failure(WriteTargetError::kSystem, path, errno);
        return {};
    }
    fd.Release();  // the stream owns it now
    return file;
}

}  // namespace

UniqueFile OpenWriteStream(const std::string& path, WriteOpen how, WriteTargetStatus* status) {
    WriteTargetStatus local;
    if (status == nullptr) status = &local;
    return StreamOn(OpenWriteTarget(path, how, status), "wb", path, status);
}

UniqueFile OpenAppendStream(const std::string& path, WriteTargetStatus* status) {
    WriteTargetStatus local;
    if (status == nullptr) status = &local;
    return StreamOn(OpenAppendTarget(path, status), "ab", path, status);
}

namespace {

constexpr char kTempMark[] = ".~save.";
constexpr std::size_t kTempRandom = 6;
constexpr int kTempAttempts = 100;
constexpr std::size_t kCopyPiece = 1 << 20;

std::string TempPrefix(const std::string& name) { return "." + name + kTempMark; }

std::string RandomSuffix() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kTempRandom] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        for (auto& b : bytes) b = static_cast<unsigned char>(std::rand());
    std::string out;
    for (unsigned char b : bytes) out += kChars[b % (sizeof kChars - 1)];
    return out;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

mode_t DefaultNewMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A temporary file of ours that no running save holds.
bool IsStaleTemp(int dirFd, const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + kTempRandom || entry.compare(0, prefix.size(), prefix) != 0) return false;
    UniqueFd fd(::openat(dirFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) return false;
    return ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
}

void RemoveStaleTemps(int dirFd, const std::string& prefix) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir))
        if (IsStaleTemp(dirFd, e->d_name, prefix)) stale.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : stale) ::unlinkat(dirFd, name.c_str(), 0);
}

// Links an unnamed file (O_TMPFILE) under name: without privilege through
// /proc, with it (or without /proc) through AT_EMPTY_PATH.
bool LinkUnnamed(int fd, int dirFd, const std::string& name) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    return ::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0;
}

// The temporary file, locked before anyone can see its name, so that a
// concurrent save never takes it for a killed save's remains.
UniqueFd CreateLockedTemp(int dirFd, const std::string& prefix, std::string* nameOut) {
    UniqueFd unnamed(::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (unnamed && ::flock(unnamed.Get(), LOCK_EX) == 0) {
        for (int i = 0; i < kTempAttempts; ++i) {
            const std::string name = prefix + RandomSuffix();
            if (LinkUnnamed(unnamed.Get(), dirFd, name)) {
                *nameOut = name;
                return unnamed;
            }
            if (errno != EEXIST) break;
        }
    }
    // No O_TMPFILE here (or no way to name it): an exclusive create, locked
    // at once.
    for (int i = 0; i < kTempAttempts; ++i) {
        const std::string name = prefix + RandomSuffix();
        UniqueFd fd(::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) {
            ::flock(fd.Get(), LOCK_EX);
            *nameOut = name;
            return fd;
        }
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

// The names of fd's extended attributes; false when they cannot be listed.
bool XattrNames(int fd, std::vector<std::string>* out) {
    std::vector<char> buf(1024);
    ssize_t n;
    while ((n = ::flistxattr(fd, buf.data(), buf.size())) < 0 && errno == ERANGE) buf.resize(buf.size() * 4);
    if (n < 0) return errno == ENOTSUP;  // a file system without them
    for (ssize_t pos = 0; pos < n; pos += static_cast<ssize_t>(std::strlen(buf.data() + pos)) + 1)
        out->emplace_back(buf.data() + pos);
    return true;
}

// Gives the new file exactly the extended attributes (ACLs included) of
// the old one: it may have inherited others, such as a folder's default
// ACL. False when one cannot be read, set or removed.
bool CopyXattrs(int from, int to) {
    std::vector<std::string> wanted, inherited;
    if (!XattrNames(from, &wanted) || !XattrNames(to, &inherited)) return false;
    for (const std::string& name : inherited)
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && ::fremovexattr(to, name.c_str()) != 0 &&
            errno != ENODATA)
            return false;
    std::vector<char> value(256);
    for (const std::string& name : wanted) {
        ssize_t len;
        while ((len = ::fgetxattr(from, name.c_str(), value.data(), value.size())) < 0 && errno == ERANGE)
            value.resize(value.size() * 4);
        if (len < 0 || ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(len), 0) != 0) return false;
    }
    return true;
}

bool FsyncFolder(int dirFd) {
    UniqueFd fd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && (::fsync(fd.Get()) == 0 || errno == EINVAL);
}

}  // namespace

FileReplacement::~FileReplacement() { Discard(); }

void FileReplacement::Discard() {
    if (m_fd && !m_tempName.empty()) {
        // Only the name that is still our file.
        struct stat mine {
        }, named{};
        if (::fstat(m_fd.Get(), &mine) == 0 &&
            ::fstatat(m_tempDirFd.Get(), m_tempName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mine, named))
            ::unlinkat(m_tempDirFd.Get(), m_tempName.c_str(), 0);
    }
    m_fd.Reset();
    m_tempName.clear();
    m_tempPath.clear();
    m_openPath.clear();
}

WriteTargetStatus FileReplacement::Open(const std::string& target, int newMode) {
    Discard();
    m_newMode = newMode;
    WriteTargetStatus status = Resolve(target, &m_target, &m_dirFd);
    if (!status) return status;
    const int dirFd = m_dirFd.Get();
    if (m_target.exists && ::faccessat(dirFd, m_target.name.c_str(), W_OK, AT_EACCESS) != 0)
        return Failure(WriteTargetError::kSystem, m_target.path, errno);
    m_sibling = ::faccessat(dirFd, ".", W_OK, AT_EACCESS) == 0;
    if (!m_sibling && !m_target.exists) return Failure(WriteTargetError::kSystem, m_target.path, errno);
    std::string tempDir = m_target.dir;
    if (m_sibling) {
        m_tempDirFd = UniqueFd(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    } else {
        tempDir = GetTempDirectory();
        m_tempDirFd = UniqueFd(::open(tempDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!m_tempDirFd) return Failure(WriteTargetError::kSystem, tempDir, errno);
    const std::string prefix = TempPrefix(m_target.name);
    RemoveStaleTemps(m_tempDirFd.Get(), prefix);
    m_fd = CreateLockedTemp(m_tempDirFd.Get(), prefix, &m_tempName);
    if (!m_fd) return Failure(WriteTargetError::kSystem, JoinPath(tempDir, prefix + "XXXXXX"), errno);
    m_tempPath = JoinPath(tempDir, m_tempName);
    const std::string proc = "/proc/self/fd/" + std::to_string(m_fd.Get());
    struct stat viaProc {
    }, mine{};
    const bool procWorks =
        ::stat(proc.c_str(), &viaProc) == 0 && ::fstat(m_fd.Get(), &mine) == 0 && SameFile(viaProc, mine);
    m_openPath = procWorks ? proc : m_tempPath;
    return {};
}

WriteTargetStatus FileReplacement::Commit(mode_t addBits) {
    WriteTargetStatus status = Failure(WriteTargetError::kSystem, m_target.path, EBADF);
    struct stat temp {
    }, named{}, now{};
    if (!m_fd) return status;
    if (::fsync(m_fd.Get()) != 0 || ::fstat(m_fd.Get(), &temp) != 0) {
        status = Failure(WriteTargetError::kSystem, m_tempPath, errno);
    } else if (::fstatat(m_tempDirFd.Get(), m_tempName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
               !SameFile(temp, named)) {
        // A writer that opened by name must have written our file.
        status = Failure(WriteTargetError::kChanged, m_tempPath);
    } else if (!m_target.exists) {
        status = CommitNew(temp, addBits);
    } else if (::fstatat(m_dirFd.Get(), m_target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
               !SameFile(now, m_target.st) || !S_ISREG(now.st_mode)) {
        status = Failure(WriteTargetError::kChanged, m_target.path);
    } else {
        bool tried = false;
        status = CommitByRename(now, addBits, &tried);
        if (!tried) status = CommitInPlace(temp, now, addBits);
    }
    Discard();
    return status;
}

WriteTargetStatus FileReplacement::CommitNew(const struct stat& temp, mode_t addBits) {
    const mode_t mode = ((m_newMode < 0 ? DefaultNewMode() : static_cast<mode_t>(m_newMode)) | addBits) & 07777;
    if ((temp.st_mode & 07777) != mode && ::fchmod(m_fd.Get(), mode) != 0)
        return Failure(WriteTargetError::kSystem, m_tempPath, errno);
    const int dirFd = m_dirFd.Get();
    const char* name = m_target.name.c_str();
    if (::renameat2(m_tempDirFd.Get(), m_tempName.c_str(), dirFd, name, RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return Failure(WriteTargetError::kExists, m_target.path);
        if (errno != EINVAL && errno != ENOSYS) return Failure(WriteTargetError::kSystem, m_target.path, errno);
        // A file system without RENAME_NOREPLACE: a link never replaces either.
        if (::linkat(m_tempDirFd.Get(), m_tempName.c_str(), dirFd, name, 0) != 0)
            return Failure(errno == EEXIST ? WriteTargetError::kExists : WriteTargetError::kSystem, m_target.path,
                           errno);
        ::unlinkat(m_tempDirFd.Get(), m_tempName.c_str(), 0);
    }
    m_tempName.clear();
    if (!FsyncFolder(dirFd)) return Failure(WriteTargetError::kSystem, m_target.dir, errno);
    return {};
}

WriteTargetStatus FileReplacement::CommitByRename(const struct stat& now, mode_t addBits, bool* tried) {
    *tried = false;
    if (!m_sibling || now.st_nlink != 1) return {};
    const int fd = m_fd.Get();
    UniqueFd old(::openat(m_dirFd.Get(), m_target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat oldSt {};
    if (!old || ::fstat(old.Get(), &oldSt) != 0 || !SameFile(oldSt, now)) return {};
    // chown clears set-id bits, so it goes first; an attribute that cannot be
    // given to the new file means the old one is written in place instead.
    if (::fchown(fd, now.st_uid, now.st_gid) != 0) return {};
    if (::fchmod(fd, (now.st_mode | addBits) & 07777) != 0) return {};
    if (!CopyXattrs(old.Get(), fd)) return {};
    *tried = true;
    if (::renameat(m_tempDirFd.Get(), m_tempName.c_str(), m_dirFd.Get(), m_target.name.c_str()) != 0)
        return Failure(WriteTargetError::kSystem, m_target.path, errno);
    m_tempName.clear();
    if (!FsyncFolder(m_dirFd.Get())) return Failure(WriteTargetError::kSystem, m_target.dir, errno);
    return {};
}

WriteTargetStatus FileReplacement::CommitInPlace(const struct stat& temp, const struct stat& now, mode_t addBits) {
    const std::string& path = m_target.path;
    UniqueFd out(::openat(m_dirFd.Get(), m_target.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat outSt {};
    if (!out || ::fstat(out.Get(), &outSt) != 0) return Failure(WriteTargetError::kSystem, path, errno);
    if (!SameFile(outSt, now) || !S_ISREG(outSt.st_mode)) return Failure(WriteTargetError::kChanged, path);
    const int flags = ::fcntl(out.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(out.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Failure(WriteTargetError::kSystem, path, errno);
    // Another user's file keeps the mode its owner gave it.
    const mode_t mode = (outSt.st_mode | addBits) & 07777;
    if (mode != (outSt.st_mode & 07777) && ::fchmod(out.Get(), mode) != 0 && errno != EPERM)
        return Failure(WriteTargetError::kSystem, path, errno);
    // Reserve the space first, so that a full disk fails before any old byte
    // changes.
    if (temp.st_size > outSt.st_size && ::fallocate(out.Get(), FALLOC_FL_KEEP_SIZE, 0, temp.st_size) != 0 &&
        errno != EOPNOTSUPP)
        return Failure(WriteTargetError::kSystem, path, errno);
    std::vector<char> piece(kCopyPiece);
    off_t pos = 0;
    while (pos < temp.st_size) {
        const ssize_t n = ::pread(m_fd.Get(), piece.data(), piece.size(), pos);
        if (n <= 0) return Failure(WriteTargetError::kPartial, path, n == 0 ? EIO : errno);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(out.Get(), piece.data() + done, static_cast<std::size_t>(n - done), pos + done);
            if (w <= 0) return Failure(WriteTargetError::kPartial, path, w == 0 ? EIO : errno);
            done += w;
        }
        pos += n;
    }
    if (::ftruncate(out.Get(), temp.st_size) != 0 || ::fsync(out.Get()) != 0)
        return Failure(WriteTargetError::kPartial, path, errno);
    return {};
}
