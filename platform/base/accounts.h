// The names of this user and this computer: the account of the effective
// user, and the host name.
#pragma once

#include "platform/base/win_types.h"

// Win32 shape: *size is the buffer's size on entry; on success the name is
// copied with its terminator and *size is its length + 1. A buffer too small
// (or no name) fails with 0 and *size the size needed (0 when no name).
BOOL GetUserName(char* buffer, DWORD* size);
BOOL GetComputerName(char* buffer, DWORD* size);

// The account name of a user id ("" when it has none).
const char* AccountNameOfUid(unsigned int uid, char* buffer, DWORD size);
