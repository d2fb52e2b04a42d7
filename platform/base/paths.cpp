#include "platform/base/paths.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/base/environment.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A lone separator is kept, so "/" stays the root instead of becoming an empty path.
std::string StripTrailingSeparators(std::string s) {
    while (s.size() > 1 && IsSeparator(s.back())) s.pop_back();
    return s;
}

std::string HomeDirectory() {
    if (auto home = GetEnv("HOME"); home && !home->empty()) return *home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return "/";
}

// Folder of the shared object this code is linked into.
std::string PlatformLibraryDirectory() {
    // dladdr maps this function's own address back to the file it was loaded from. A name without
    // a slash tells no folder, so the current directory stands in.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&PlatformLibraryDirectory), &info) == 0 ||
        info.dli_fname == nullptr)
        return GetCurrentDirectory();
    std::string path = info.dli_fname;
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return GetCurrentDirectory();
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

PathParts SplitPath(std::string_view path) {
    PathParts parts;
    std::size_t nameStart = 0;
    // The last separator decides: /a/b.tar.gz gives dir /a/, fname b.tar and ext .gz. A name such
    // as .profile is all extension, with an empty fname.
    for (std::size_t i = 0; i < path.size(); ++i)
        if (IsSeparator(path[i])) nameStart = i + 1;
    parts.dir = std::string(path.substr(0, nameStart));
    const std::string_view name = path.substr(nameStart);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) {
        parts.fname = std::string(name);
    } else {
        parts.fname = std::string(name.substr(0, dot));
        parts.ext = std::string(name.substr(dot));
    }
    return parts;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out(dir);
    if (!IsSeparator(out.back())) out += '/';
    // Leading separators of name are dropped, so an absolute name does not replace dir: a and /b
    // give a/b.
    std::size_t skip = 0;
    while (skip < name.size() && IsSeparator(name[skip])) ++skip;
    out.append(name.substr(skip));
    return out;
}

std::string GetSystemDrive() {
    if (auto v = GetEnv("VYR_SYSTEMDRIVE"); v && !v->empty()) return StripTrailingSeparators(*v);
    return StripTrailingSeparators(HomeDirectory());
}

std::string GetWindowsDirectory() {
    if (auto v = GetEnv("VYR_WINDIR"); v && !v->empty()) return StripTrailingSeparators(FromStartDirectory(*v));
    const std::string lib = PlatformLibraryDirectory();
    const std::string installed = JoinPath(lib, "vyr");
    return DirectoryExists(installed) ? installed : lib;
}

std::string GetTempDirectory() {
    for (const char* name : {"TEMP", "TMPDIR"})
        if (auto v = GetEnv(name); v && !v->empty()) return StripTrailingSeparators(*v);
    return "/tmp";
}

std::string GetCurrentDirectory() {
    std::vector<char> buf(4096);
    // ERANGE means the buffer is too small, so it doubles from 4096 up to 2 MiB; any other error
    // gives ".".
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

namespace {
// Taken while the library is loaded, which is before main for a program.
const std::string g_startDirectory = GetCurrentDirectory();
}  // namespace

std::string StartDirectory() { return g_startDirectory; }

std::string FromStartDirectory(const std::string& path) {
    return path.empty() || path.front() == '/' ? path : JoinPath(g_startDirectory, path);
}

bool FileExists(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file counts and a dangling one does not.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

UniqueFd CreateExclusiveFile(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
}

UniqueFd CreateTempFile(const std::string& dir, std::string_view prefix, std::string* pathOut) {
    std::string pattern = JoinPath(dir, std::string(prefix) + "XXXXXX");
    // mkostemp writes the chosen name over the six X's, so it needs a writable, terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    UniqueFd fd(::mkostemp(buf.data(), O_CLOEXEC));
    // On failure pathOut is left as it was.
    if (fd && pathOut != nullptr) *pathOut = buf.data();
    return fd;
}
