/*
 * Answers questions about the platform, the disk and the settings of a directory, and builds names
 * and paths, with no state kept between calls. The settings functions start from the Pref.ini path
 * of the directory they are given. The file-name check reads the language there to decide how to
 * step through the name, and reports a refusal through the message box functions, which take their
 * texts from resources. Selecting a resource module only loads it and hands it back; the caller
 * has to make it current, as DllMain does.
 */
#include "scanlib/frame/common_func.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/base/paths.h"
#include "platform/base/profile.h"
#include "platform/base/system_info.h"
#include "platform/nls/nls.h"
#include "platform/resource/language_module.h"
#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "scanlib/frame/resource_ids.h"
#include "scanlib/frame/resource_text.h"

namespace {

constexpr char kPrefIni[] = "Pref.ini";

DWORD PlatformId(DWORD* minor = nullptr, DWORD* build = nullptr) {
    OSVERSIONINFO v{};
    // GetVersionEx needs the structure's size filled in before the call.
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionEx(&v);
    if (minor != nullptr) *minor = v.dwMinorVersion;
    if (build != nullptr) *build = v.dwBuildNumber;
    return v.dwPlatformId;
}

}  // namespace

int CCommonFunc::IsWindowsNT() { return PlatformId() == VER_PLATFORM_WIN32_NT ? 1 : 0; }

int CCommonFunc::IsWindows9x() {
    DWORD minor = 0;
    // Only minor version 0 counts, so within this platform family Windows 95 gives 1, while 98
    // with minor version 10 and Me with 90 give 0.
    return PlatformId(&minor) == VER_PLATFORM_WIN32_WINDOWS && minor == 0 ? 1 : 0;
}

int CCommonFunc::RenameRedirectFile(std::string& path) {
    const PathParts parts = SplitPath(path);
    // The extension still has its dot, which is skipped. atoi gives 0 for text such as "tif" and
    // stops at the first non-digit, so ".12b" becomes ".013".
    int n = parts.ext.size() > 1 ? std::atoi(parts.ext.c_str() + 1) : 0;
    ++n;
    if (n >= 1000) n = 0;
    char number[16];
    std::snprintf(number, sizeof number, ".%03d", n);
    path = parts.drive + parts.dir + parts.fname + number;
    return 1;
}

int CCommonFunc::RenameRedirectFile(char* path, std::size_t size) {
    if (path == nullptr) return 0;
    std::string s = path;
    RenameRedirectFile(s);
    // The terminator needs a byte too: "a.9" becomes "a.010", which takes 6 bytes. The work is
    // done on a copy, so a refusal leaves path untouched.
    if (s.size() + 1 > size) return 0;
    std::memcpy(path, s.c_str(), s.size() + 1);
    return 1;
}

std::string CCommonFunc::MakeDirName(const std::string& dir) {
    // An empty dir becomes "/", the root, and not the current directory.
    return (!dir.empty() && dir.back() == '/') ? dir : dir + '/';
}

void CCommonFunc::MakeDirName(char* dir, std::size_t size) {
    if (dir == nullptr) return;
    const std::size_t len = strnlen(dir, size);
    if (len == size) return;  // not terminated within its buffer
    if (len > 0 && dir[len - 1] == '/') return;
    // Room is needed for the separator and the terminator: "/tmp" needs 6 bytes and stays as it is
    // in a buffer of 5.
    if (len + 2 > size) return;
    dir[len] = '/';
    dir[len + 1] = '\0';
}

void CCommonFunc::GetCnvAppName(int kind, char* out, std::size_t size) {
    static const char* const kNames[] = {"General",     "Default Setting", "Header Setting",
                                         "Job Setting", "Stamp Setting",   "Scan Setting"};
    // kind is the index into kNames, so the order of the names must not change.
    if (out == nullptr || size == 0 || kind < 0 || kind > 5) return;
    std::snprintf(out, size, "%s", kNames[kind]);
}

std::string CCommonFunc::PrefIniPath(const char* dir) { return JoinPath(dir != nullptr ? dir : "", kPrefIni); }

std::string CCommonFunc::LogFilePath() { return JoinPath(GetSystemDrive(), "VyrScan.log"); }

void CCommonFunc::GetLanguageStr(char* out, DWORD size, const char* dir) {
    GetPrivateProfileString("LANGUAGE", "Language", "en", out, size, PrefIniPath(dir).c_str());
}

void CCommonFunc::GetOEMStr(char* out, DWORD size, const char* dir) {
    GetPrivateProfileString("OEM", "OEM", "", out, size, PrefIniPath(dir).c_str());
    if (out != nullptr && size > 0 && strcasecmp(out, "VYR") == 0) out[0] = '\0';
}

std::string CCommonFunc::ResourceModulePath(const char* dir) { return LanguageModulePath(dir); }

HINSTANCE CCommonFunc::SelectResource(const char* dir) {
    const std::string path = ResourceModulePath(dir);
    return path.empty() ? nullptr : LoadResourceModule(path.c_str());
}

int CCommonFunc::VyrMessageBox(HWND owner, UINT textId, UINT captionId, UINT style) {
    // The temporary string lives until the whole call has returned, so its pointer holds while the
    // box is open.
    return VyrMessageBox(owner, LoadResourceText(textId).c_str(), captionId, style);
}

int CCommonFunc::VyrMessageBox(HWND owner, const char* text, UINT captionId, UINT style) {
    // Caption 0 stands for the application's title.
    const std::string caption = LoadResourceText(captionId != 0 ? captionId : kIdsAppTitle);
    return MessageBox(owner, text != nullptr ? text : "", caption.c_str(), style);
}

// Checks a bare name, not a path, since both separators are forbidden. A null name is treated as
// an empty one, and an empty name is refused only when notEmpty is set.
int CCommonFunc::CheckFileName(HWND owner, const char* name, UINT captionId, int kind, int notEmpty,
                               const char* dir) {
    char language[256] = "";
    GetLanguageStr(language, sizeof language, dir);
    const bool doubleByte = strcasecmp(language, "jp") == 0;
    static constexpr char kForbidden[] = "\\/:;,*?\"<>|";

    const char* s = name != nullptr ? name : "";
    bool invalid = false;
    for (std::size_t i = 0; s[i] != '\0'; ++i) {
        const auto b = static_cast<BYTE>(s[i]);
        // In Japanese text a trail byte can have the value of a forbidden character: 0x83 0x5C is
        // one letter, but its second byte alone is a backslash.
        if (doubleByte && IsDBCSLeadByteEx(kCodePageJapanese, b)) {
            // A lead byte with nothing after it ends the check; skipping a trail byte here would
            // step over the terminator and read past the name.
            if (s[i + 1] == '\0') break;
            ++i;  // the trail byte is part of the character, whatever its value
            continue;
        }
        if (std::strchr(kForbidden, s[i]) != nullptr) {
            invalid = true;
            break;
        }
    }
    if ((notEmpty != 0 && *s == '\0') || invalid) {
        const UINT textId = kind == 1 ? kIdsBadFileNameKind1 : kind == 2 ? kIdsBadFileNameKind2 : kIdsBadFileName;
        VyrMessageBox(owner, textId, captionId, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    return 1;
}

void CCommonFunc::GetDiskFree(const std::string& path, std::int64_t* freeBytes, std::int64_t* totalBytes,
                              std::int64_t* usedBytes) {
    const std::string dir = MakeDirName(path);
    std::uint64_t total = 0, free = 0;
    // On failure the outputs keep their old values, so callers should set them beforehand.
    if (GetDiskFreeSpaceEx(dir.c_str(), nullptr, &total, &free) == 0) return;
    if (freeBytes != nullptr) *freeBytes = static_cast<std::int64_t>(free);
    if (totalBytes != nullptr) *totalBytes = static_cast<std::int64_t>(total);
    if (usedBytes != nullptr) *usedBytes = static_cast<std::int64_t>(total - free);
}

void CCommonFunc::GetTmpDir(char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    // A path longer than the buffer is cut, but still terminated.
    std::snprintf(out, size, "%s", GetTempDirectory().c_str());
}
