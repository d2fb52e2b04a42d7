#include "scanlib/output/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::size_t kCopyBlock = 65536;

// write may take fewer bytes than asked, so the loop goes on after the part accepted: if 40000 of
// 65536 bytes are taken, 25536 are left for the next call.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

UniqueFd OpenOwnFile(const std::string& path, bool readToo) {
    const int access = readToo ? O_RDWR : O_WRONLY;
    UniqueFd fd(::open(path.c_str(), access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) return fd;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return UniqueFd();
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return UniqueFd();
    }
    if (::ftruncate(fd.Get(), 0) != 0 || ::fcntl(fd.Get(), F_SETFL, access) != 0) return UniqueFd();
    return fd;
}

bool CopyFileInBlocks(const std::string& from, const std::string& to, bool replace) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return false;
    UniqueFd out =
        replace ? OpenOwnFile(to) : UniqueFd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out) return false;
    char block[kCopyBlock];
    for (;;) {
        const ssize_t n = ::read(in.Get(), block, sizeof block);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            out.Reset();
            ::unlink(to.c_str());
            return false;
        }
        if (!WriteAll(out.Get(), block, static_cast<std::size_t>(n))) {
            out.Reset();
            ::unlink(to.c_str());
            return false;
        }
    }
    // Some file systems report a full disk only when the file is closed.
    if (::close(out.Release()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}
