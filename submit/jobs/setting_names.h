// The names a settings file gives: the data files of its "[File…=…]"
// headers, the setting files and stamp images its keys name, the priority
// user, and the stamp images of the stamp setting files it names. Each has
// a field of the design; a longer one would send, copy or delete another
// file, so it is refused whole, never cut, before the job writes, sends or
// deletes anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kSettingNameLimit = 255;
inline constexpr std::size_t kPriorityUserLimit = 128;

// Whether value has at most limit characters; else the refusal on standard
// error: "FILE: KEY takes at most N characters; nothing was sent, written or
// deleted: VALUE".
bool SettingNameFits(const char* file, std::string_view key, std::string_view value, std::size_t limit);

// Whether every name in the settings file at path (its bytes) fits its
// field; false after the refusal of the first one that does not. Every
// line is judged whole, wherever it stands: "-del" removes what any of
// them names.
bool SettingNamesFit(const char* path, const std::string& bytes);

// The text after "=" up to "]" (or the line end) of a "[File…=…]" header;
// false when the line has no "=" before its "]".
bool FileHeaderPath(std::string_view line, std::string& path);

// The keys of the lines that name a setting file ("-del" removes it too).
inline constexpr const char* kSettingFileNameKeys[] = {
    "Stamp_FileName=", "ImagePlacement_FileName=", "Image_FileName=", "HPGL_FileName=", "Calcomp_FileName="};
