/*
 * Fills PlotsrvSettings with defaults and then overrides them from an ini file, if a path is
 * given. Text, Number and ReadNumbered fetch values and leave a fallback or an empty list where a
 * key is missing. The order in LoadSettings matters, because several counts default to values read
 * just before them.
 */
#include "tools/plotsrv/settings.h"

#include <cstdlib>
#include <string_view>

#include "platform/base/profile.h"

namespace {

// "\n" in a value stands for a line end.
std::string Unescape(std::string_view v) {
    // A backslash before any other character is kept as it is.
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(v[i]);
        }
    }
    return out;
}

std::string Text(const IniFile& ini, const char* section, const std::string& key, const std::string& fallback) {
    const auto v = ini.Get(section, key);
    return v ? Unescape(*v) : fallback;
}

// Base 0 accepts hexadecimal as well, so "0x105" gives 261, but a leading 0 means octal: "010"
// gives 8. Trailing text, as in "3 rolls", gives the fallback.
long Number(const IniFile& ini, const char* section, const char* key, long fallback) {
    const auto v = ini.Get(section, key);
    if (!v || v->empty()) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 0);
    return *end == '\0' ? n : fallback;
}

template <typename Make>
void ReadNumbered(const IniFile& ini, const char* section, const char* prefix, Make make) {
    // Counts up from 1 and stops at the first gap: with Roll1 and Roll3 present, Roll3 is not
    // read.
    for (int i = 1;; ++i) {
        const auto v = ini.Get(section, prefix + std::to_string(i));
        if (!v) break;
        make(Unescape(*v));
    }
}

}  // namespace

bool LoadSettings(const std::string& path, PlotsrvSettings* out, std::string* error) {
    *out = PlotsrvSettings{};
    out->rolls = {{"A0 Plain", "914mm"}, {"A1 Bond", "594mm"}};
    out->trayCount = 2;
    out->specRollCount = 2;
    out->folderPages = {"Folder=FOLDER-X\nFolderMode1=Fan fold\nFolderMode2=Roll\n"};
    if (path.empty()) return true;
    IniFile::LoadResult result;
    const IniFile ini = IniFile::Load(path, &result);
    if (result != IniFile::LoadResult::Loaded) {
        *error = "cannot read " + path;
        return false;
    }
    PlotsrvSettings& s = *out;
    s.statusText = Text(ini, "Status", "Text", s.statusText);
    // Rolls from the file replace the two defaults as a whole; without Roll1 the defaults stay.
    if (ini.Get("Status", "Roll1")) {
        s.rolls.clear();
        ReadNumbered(ini, "Status", "Roll", [&](const std::string& v) {
            // "A0 Plain|914mm" splits at the bar. Without one, find returns npos, so substr takes
            // the whole value as text1 and text2 stays empty.
            const auto bar = v.find('|');
            s.rolls.push_back({v.substr(0, bar), bar == std::string::npos ? std::string() : v.substr(bar + 1)});
        });
    }
    // Must follow the rolls, whose number is the default; specRollCount below defaults to this
    // count in turn. Three rolls and no counts give 3 and 3.
    s.trayCount = static_cast<int>(Number(ini, "Status", "Trays", static_cast<long>(s.rolls.size())));
    s.modelName = Text(ini, "Spec", "Model", s.modelName);
    s.specRollCount = static_cast<int>(Number(ini, "Spec", "Rolls", s.trayCount));
    s.manualFeed = Number(ini, "Spec", "ManualFeed", 1) != 0;
    // The presence of NoFolder counts, not its value. With it and no Page1, the default page goes
    // and no page remains.
    if (ini.Get("Spec", "Page1") || ini.Get("Spec", "NoFolder")) s.folderPages.clear();
    ReadNumbered(ini, "Spec", "Page", [&](const std::string& v) { s.folderPages.push_back(v); });
    s.modelCode = static_cast<unsigned int>(Number(ini, "Spec", "ModelCode", s.modelCode));
    s.folderType = static_cast<int>(Number(ini, "Spec", "FolderType", 0));
    ReadNumbered(ini, "Spec", "Program", [&](const std::string& v) { s.folderPrograms.push_back(v); });
    s.programCount = static_cast<int>(Number(ini, "Spec", "Programs", static_cast<long>(s.folderPrograms.size())));
    return true;
}
