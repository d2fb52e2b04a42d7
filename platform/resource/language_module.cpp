/*
 * Turns two settings of a directory's Pref.ini into the path of its language resource module and
 * passes that path to the resource loader. The settings are read anew at each call.
 */
#include "platform/resource/language_module.h"

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/base/paths.h"
#include "platform/base/profile.h"
#include "platform/resource/resource.h"

namespace {

constexpr const char* kPrefIni = "Pref.ini";

std::string Setting(const char* dir, const char* section, const char* key, const char* fallback) {
    char value[256] = "";
    const std::string ini = JoinPath(dir != nullptr ? dir : "", kPrefIni);
    GetPrivateProfileString(section, key, fallback, value, sizeof value, ini.c_str());
    return value;
}

// A settings value that names a file in the directory must not lead out of it.
bool IsPlainNamePart(const std::string& s) {
    return s.find('/') == std::string::npos && s.find('\\') == std::string::npos && s.find("..") == std::string::npos;
}

}  // namespace

std::string LanguageCodeOf(const char* dir) { return Setting(dir, "LANGUAGE", "Language", "en"); }

std::string OemWordOf(const char* dir) {
    std::string oem = Setting(dir, "OEM", "OEM", "");
    return strcasecmp(oem.c_str(), "VYR") == 0 ? std::string() : oem;
}

std::string LanguageModulePath(const char* dir) {
    std::string base = dir != nullptr ? dir : "";
    if (base.empty() || base.back() != '/') base += '/';
    const std::string language = LanguageCodeOf(dir);
    const std::string oem = OemWordOf(dir);
    // Both values become part of a file name, so a separator or ".." gives an empty path, for
    // which LoadLanguageModule returns null without calling the loader.
    if (!IsPlainNamePart(language) || !IsPlainNamePart(oem)) return {};
    // OEM "ABC" with language "ja" gives "ABCTollangja.dll". The test for "en" is case-sensitive,
    // so "EN" gives "TollangEN.dll".
    return base + oem + "Tollang" + (language == "en" ? std::string() : language) + ".dll";
}

HINSTANCE LoadLanguageModule(const char* dir) {
    const std::string path = LanguageModulePath(dir);
    return path.empty() ? nullptr : LoadResourceModule(path.c_str());
}

std::string InstalledLanguageModuleDir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // Two steps up drop the program's name and its folder: /opt/x/bin/prog gives /opt/x/share/vyr.
    return (exe.parent_path().parent_path() / "share" / "vyr").string();
}
