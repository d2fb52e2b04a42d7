/*
 * Copies a file through a fixed stack buffer with plain POSIX calls, resuming after interruptions
 * and short writes. Success is reported only once the target has also closed without error.
 */
#include "scanlib/output/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/file.h"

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

bool CopyFileInBlocks(const std::string& from, const std::string& to, bool replace) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return false;
    // O_EXCL refuses an existing target in the same step that would create it, so there is no gap
    // between a test and the creation.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    UniqueFd out(::open(to.c_str(), flags, 0666));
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
