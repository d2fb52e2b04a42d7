/*
 * Looks up the account name of a file's owner by the user ID in its directory entry.
 */
#include "submit/jobs/file_owner.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/accounts.h"
#include "platform/base/last_error.h"

namespace {
constexpr DWORD kOwnerNameSize = 129;  // 128 characters
}

unsigned int FileOwnerName(const char* path, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return ERROR_INSUFFICIENT_BUFFER;
    struct stat st {};
    // errno is read only after stat has failed; a null path never reaches stat and reports EINVAL.
    if (path == nullptr || ::stat(path, &st) != 0) return Win32ErrorFromErrno(path ? errno : EINVAL);
    char name[kOwnerNameSize];
    AccountNameOfUid(st.st_uid, name, sizeof name);
    // An owner without an account has no name to give.
    if (name[0] == '\0') return ERROR_INVALID_DATA;
    // A short buffer cuts the name but still ends it with a zero.
    std::snprintf(buffer, size, "%s", name);
    return ERROR_SUCCESS;
}
