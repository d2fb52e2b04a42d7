// The registry stand-in: keys and values read from a registry file.
//
// The file is VYR_REGISTRY (none set: an empty registry), read when a key
// under a predefined root is opened. It is an ini file whose sections are
// full key paths and whose entries are the key's values:
//
//   [HKEY_LOCAL_MACHINE\SYSTEM\...\Ports\IP_10.1.2.3]
//   IPAddress=10.1.2.3          ; a string value (REG_SZ)
//   PortNumber=dword:00002390   ; a 32-bit value (REG_DWORD), hexadecimal
//
// Paths and value names match without regard to case, as on Windows. A
// section implies every key above it; the subkeys of a key are enumerated
// in the order their first section appears. Lines that are neither sections
// nor entries are ignored. Read only: nothing here writes the file.
#pragma once

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"

struct RegistryKey;
using HKEY = RegistryKey*;
using REGSAM = DWORD;

// The predefined roots.
extern HKEY const HKEY_LOCAL_MACHINE;
extern HKEY const HKEY_CURRENT_USER;

inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;

// ERROR_SUCCESS with *result, or ERROR_FILE_NOT_FOUND (no such key),
// ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED / ERROR_INVALID_DATA (the
// registry file cannot be read). subKey null or empty opens parent again.
LONG RegOpenKeyEx(HKEY parent, const char* subKey, DWORD options, REGSAM access, HKEY* result);
// The name of subkey index (from 0): ERROR_SUCCESS, ERROR_NO_MORE_ITEMS past
// the last, ERROR_MORE_DATA when the name does not fit *nameSize (with its
// terminator). On success *nameSize is the length without terminator.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize);
// One value. data null asks for the size. A string is copied with its
// terminator; *size is in bytes on entry and on return. ERROR_MORE_DATA
// when it does not fit, ERROR_FILE_NOT_FOUND when there is no such value.
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* size);
LONG RegCloseKey(HKEY key);
