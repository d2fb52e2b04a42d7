#include "viewer/io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

bool DescribeRegularFile(int fd, RegularFileInfo& info) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

UniqueFd OpenRegularFile(const char* path, RegularFileInfo* info) {
    if (path == nullptr || *path == '\0') return UniqueFd();
    // Non-blocking only for the open itself: opening a FIFO without a writer
    // would wait for one.
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return fd;
    RegularFileInfo seen;
    if (!DescribeRegularFile(fd.Get(), seen)) return UniqueFd();
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return UniqueFd();
    if (info != nullptr) *info = seen;
    return fd;
}

UniqueFile OpenRegularStream(const char* path, RegularFileInfo* info) {
    UniqueFd fd = OpenRegularFile(path, info);
    if (!fd) return nullptr;
    UniqueFile file(::fdopen(fd.Get(), "rb"));
    if (file) fd.Release();
    return file;
}

bool FileStartsWith(const char* path, std::initializer_list<std::string_view> signatures) {
    UniqueFd fd = OpenRegularFile(path);
    if (!fd) return false;
    char head[16];
    const ssize_t got = ::pread(fd.Get(), head, sizeof head, 0);
    if (got <= 0) return false;
    const std::string_view start(head, static_cast<std::size_t>(got));
    return std::any_of(signatures.begin(), signatures.end(), [&](std::string_view s) {
        return !s.empty() && s.size() <= sizeof head && start.starts_with(s);
    });
}
