#include "platform/base/last_error.h"

#include <cerrno>

namespace {
// Thread-local, so a failure on one thread can't overwrite the code another is about to read.
thread_local DWORD g_lastError = ERROR_SUCCESS;

struct ErrorText {
    DWORD code;
    const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed.\n"},
    {ERROR_FILE_NOT_FOUND, "The file was not found.\n"},
    {ERROR_PATH_NOT_FOUND, "The path was not found.\n"},
    {ERROR_ACCESS_DENIED, "Access was denied.\n"},
    {ERROR_INVALID_HANDLE, "The handle is not valid.\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory.\n"},
    {ERROR_INVALID_DATA, "The data are not valid.\n"},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid.\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small.\n"},
    {ERROR_INVALID_LEVEL, "The information level is not supported.\n"},
    {ERROR_MORE_DATA, "More data are available.\n"},
    {ERROR_NO_MORE_ITEMS, "No more items.\n"},
};
}  // namespace

DWORD GetLastError() { return g_lastError; }
void SetLastError(DWORD code) { g_lastError = code; }

DWORD Win32ErrorFromErrno(int err) {
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // Both permission errors fold into one code, so the errno value can't be recovered from the
    // result.
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_INVALID_DATA;
    }
}

const char* SystemErrorText(DWORD code) {
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code) return e.text;
    return "Unknown error.\n";
}
