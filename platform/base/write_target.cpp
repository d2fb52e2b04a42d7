#include "platform/base/write_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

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
WriteTargetStatus Resolve(const std::string& path, ResolvedTarget* out, UniqueFd* dirFd) {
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
    const std::string path = status.path.empty() ? std::string("\"\"") : status.path;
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
