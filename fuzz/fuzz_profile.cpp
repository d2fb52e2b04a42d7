// Private-profile parser: any bytes give a profile, and reading it back
// never fails.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/profile.h"

// Parses the bytes, looks up each listed key, then edits the profile and checks that the edit
// outlives being written as text and parsed again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniFile ini = IniFile::Parse(text);
    for (const auto& section : ini.Sections())
        for (const auto& key : ini.Keys(section)) (void)ini.Get(section, key);
    (void)ParseProfileInt(text, 7);
    ini.Set("THREAD_INI", "AllocSize", "36");
    ini.Remove("DEBUG", "Debug");
    IniFile again = IniFile::Parse(ini.Text());
    // This must hold even when the input already has that section or key; a lost key fails the
    // comparison too.
    if (again.Get("THREAD_INI", "AllocSize") != std::optional<std::string>("36")) __builtin_trap();
    return 0;
}
