#include "platform/spool/spool_file.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/input_file.h"
#include "platform/base/last_error.h"

namespace {

bool IsNullDevice(const struct stat& st) { return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3); }

}  // namespace

bool ReadSpoolFile(const char* variable, const char* what, const std::string& path, std::size_t limit,
                   std::string* text, DWORD* error) {
    text->clear();
    *error = ERROR_SUCCESS;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return true;
        *error = Win32ErrorFromErrno(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    if (IsNullDevice(st)) return true;
    const InputStatus status = ReadInputFile(path.c_str(), limit, text);
    switch (status.fault) {
        case InputFault::kNone:
            return true;
        case InputFault::kNotRegular:
        case InputFault::kTooLarge:
            std::fprintf(stderr, "%s: %s; it is taken as empty\n", variable,
                         InputFileMessage(path.c_str(), what, status, limit).c_str());
            return true;
        case InputFault::kOpen:
        case InputFault::kRead:
            if (status.errnoValue == ENOENT) return true;
            *error = Win32ErrorFromErrno(status.errnoValue);
            if (*error == ERROR_INVALID_DATA) *error = ERROR_ACCESS_DENIED;
            return false;
    }
    return true;
}
