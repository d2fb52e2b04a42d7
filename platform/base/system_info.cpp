/*
 * Fills the Windows version record from uname and reports disk space from statvfs. A version set
 * for tests is kept under a mutex and, while present, is returned whole in place of the real one.
 */
#include "platform/base/system_info.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
std::mutex g_versionMutex;
std::optional<OSVERSIONINFO> g_versionOverride;
}  // namespace

BOOL GetVersionEx(OSVERSIONINFO* info) {
    if (info == nullptr) return 0;
    {
        std::lock_guard lock(g_versionMutex);
        if (g_versionOverride) {
            *info = *g_versionOverride;
            return 1;
        }
    }
    // Cleared first, so a failed uname leaves zero version numbers and an empty szCSDVersion.
    std::memset(info, 0, sizeof *info);
    info->dwOSVersionInfoSize = sizeof *info;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    utsname u{};
    unsigned major = 0, minor = 0, patch = 0;
    if (::uname(&u) == 0) {
        // Parts that do not parse stay 0; 6.8.0-45-generic gives 6, 8 and 0.
        std::sscanf(u.release, "%u.%u.%u", &major, &minor, &patch);
        // At most 60 + 1 + 60 characters, which fits the 128 bytes.
        std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "%.60s %.60s", u.sysname, u.release);
    }
    info->dwMajorVersion = major;
    info->dwMinorVersion = minor;
    info->dwBuildNumber = patch;
    return 1;
}

void SetVersionForTest(std::optional<OSVERSIONINFO> info) {
    std::lock_guard lock(g_versionMutex);
    g_versionOverride = info;
}

BOOL GetDiskFreeSpaceEx(const char* path, std::uint64_t* freeToCaller, std::uint64_t* totalBytes,
                        std::uint64_t* totalFree) {
    struct statvfs sv {};
    if (path == nullptr || ::statvfs(path, &sv) != 0) return 0;
    const std::uint64_t unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
    // f_bavail leaves out blocks reserved for privileged users, which f_bfree includes.
    if (freeToCaller != nullptr) *freeToCaller = unit * sv.f_bavail;
    if (totalBytes != nullptr) *totalBytes = unit * sv.f_blocks;
    if (totalFree != nullptr) *totalFree = unit * sv.f_bfree;
    return 1;
}
