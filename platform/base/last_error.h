// The calling thread's last error in Win32 numbering, for the stand-ins that
// report failures the Windows way (GetLastError after a FALSE result), and
// the message text of a code.
#pragma once

#include "platform/base/win_types.h"

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;

DWORD GetLastError();
void SetLastError(DWORD code);

// Win32 code for an errno value (unknown ones give ERROR_INVALID_DATA).
DWORD Win32ErrorFromErrno(int err);

// A short English text for a code, ending with its line end as the
// system's message texts do (a log record made of one is a whole line);
// never null.
const char* SystemErrorText(DWORD code);
