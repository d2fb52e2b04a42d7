#include "platform/base/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string LimitText(std::size_t limit) {
    constexpr std::size_t kKiB = 1024;
    constexpr std::size_t kMiB = kKiB * kKiB;
    if (limit >= kMiB && limit % kMiB == 0) return std::to_string(limit / kMiB) + " MiB";
    if (limit >= kKiB && limit % kKiB == 0) return std::to_string(limit / kKiB) + " KiB";
    return std::to_string(limit) + " bytes";
}

InputStatus Fault(InputFault fault, int err = 0) { return InputStatus{fault, err}; }

}  // namespace

std::string InputFileMessage(const char* path, const char* what, const InputStatus& status, std::size_t limit) {
    const std::string name = std::string(path ? path : "") + ": ";
    switch (status.fault) {
        case InputFault::kNone:
            return {};
        case InputFault::kOpen:
            return name + std::strerror(status.errnoValue);
        case InputFault::kNotRegular:
            return name + "a " + what + " must be a regular file";
        case InputFault::kTooLarge:
            return name + "a " + what + " is at most " + LimitText(limit);
        case InputFault::kRead:
            return name + "cannot read: " + std::strerror(status.errnoValue);
    }
    return {};
}

UniqueFile OpenInputFile(const char* path, InputStatus* status) {
    InputStatus ignored;
    if (status == nullptr) status = &ignored;
    // Non-blocking so that a FIFO without a writer does not hold the open.
    const int fd = path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        *status = Fault(InputFault::kOpen, path ? errno : EINVAL);
        return UniqueFile();
    }
    UniqueFd owner(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *status = Fault(InputFault::kOpen, errno);
        return UniqueFile();
    }
    if (!S_ISREG(st.st_mode)) {
        *status = Fault(InputFault::kNotRegular);
        errno = EINVAL;
        return UniqueFile();
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        *status = Fault(InputFault::kOpen, errno);
        return UniqueFile();
    }
    owner.Release();
    *status = InputStatus{};
    return UniqueFile(file);
}

InputStatus ReadInputFile(const char* path, std::size_t limit, std::string* out) {
    out->clear();
    InputStatus status;
    UniqueFile file = OpenInputFile(path, &status);
    if (!file) return status;
    struct stat st {};
    if (::fstat(::fileno(file.get()), &st) == 0 && static_cast<unsigned long long>(st.st_size) > limit)
        return Fault(InputFault::kTooLarge);
    // A file that grows past the limit while it is read is refused too.
    char piece[8192];
    std::size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, file.get())) > 0) {
        if (n > limit - out->size()) {
            out->clear();
            return Fault(InputFault::kTooLarge);
        }
        out->append(piece, n);
    }
    if (std::ferror(file.get())) {
        const int err = errno;
        out->clear();
        return Fault(InputFault::kRead, err);
    }
    return status;
}
