// CCommonFunc: the static helpers that the library and its host share —
// platform family, the language and OEM settings, the language resource
// module, message boxes with resource texts, file-name checks, disk space,
// the temporary directory, directory and file-name helpers, section names,
// and the debug log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/win_types.h"
#include "scanlib/vyrtwain_api.h"

class VYRTWAIN_API CCommonFunc {
public:
    CCommonFunc() = default;

    static int IsWindowsNT();
    static int IsWindows9x();

    // path → the next numbered name: a.007 → a.008, a.999 → a.000,
    // a.tif → a.001. The buffer form fails (0) and keeps the path when
    // the longer name does not fit in size bytes.
    static int RenameRedirectFile(char* path, std::size_t size);
    static int RenameRedirectFile(std::string& path);

    // dir with a separator appended when it does not end in one.
    static std::string MakeDirName(const std::string& dir);
    static void MakeDirName(char* dir, std::size_t size);

    // Section name for kind 0..5; other kinds leave out unchanged.
    static void GetCnvAppName(int kind, char* out, std::size_t size);

    // Loads the language resource module named by the Pref.ini of dir.
    static HINSTANCE SelectResource(const char* dir);
    // Its path: dir, then the OEM word, "Tollang", the language code unless
    // it is "en", and ".dll". Empty when a setting would lead out of dir.
    static std::string ResourceModulePath(const char* dir);

    static int VyrMessageBox(HWND owner, UINT textId, UINT captionId, UINT style);
    static int VyrMessageBox(HWND owner, const char* text, UINT captionId, UINT style);

    // 1 = acceptable; 0 = refused after a message box.
    static int CheckFileName(HWND owner, const char* name, UINT captionId, int kind, int notEmpty,
                             const char* dir);

    static void GetDiskFree(const std::string& path, std::int64_t* freeBytes, std::int64_t* totalBytes,
                            std::int64_t* usedBytes);

    // The temporary directory without a trailing separator.
    static void GetTmpDir(char* out, std::size_t size);

    // [LANGUAGE] Language of dir's Pref.ini, default "en".
    static void GetLanguageStr(char* out, DWORD size, const char* dir);
    // [OEM] OEM of dir's Pref.ini, default empty; "VYR" in any case is empty.
    static void GetOEMStr(char* out, DWORD size, const char* dir);

    // Appends one entry to the debug log: the local time, then the text.
    static void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Path of dir's Pref.ini.
    static std::string PrefIniPath(const char* dir);
    // Path of the debug log.
    static std::string LogFilePath();
};

// Message-box results and styles used with VyrMessageBox and TwainMsg come
// from platform/win/message_box.h.
