// Which platform runs, in the terms of the Windows version record, and disk
// space. Linux reports itself as the NT family.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/base/win_types.h"

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

BOOL GetVersionEx(OSVERSIONINFO* info);
// For tests of the paths that depend on the family (nullopt: the real one).
void SetVersionForTest(std::optional<OSVERSIONINFO> info);

// Bytes of the volume that holds path. Returns 0 when it cannot be read.
BOOL GetDiskFreeSpaceEx(const char* path, std::uint64_t* freeToCaller, std::uint64_t* totalBytes,
                        std::uint64_t* totalFree);
