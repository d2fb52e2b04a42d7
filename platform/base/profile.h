// Private-profile (ini) files with the Windows semantics: sections and keys
// match without regard to case, values are trimmed and lose one pair of
// surrounding quotes, and a write keeps every other line and comment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/win_types.h"

class IniFile {
public:
    enum class LoadResult { Loaded, Missing, Unreadable };

    // A missing file gives an empty profile; an unreadable one (no access,
    // not a regular file, absurdly large) gives an empty profile that
    // refuses to be saved over the original.
    static IniFile Load(const std::string& path, LoadResult* result = nullptr);
    static IniFile Parse(std::string_view text);

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    void Set(std::string_view section, std::string_view key, std::string_view value);
    void Remove(std::string_view section, std::string_view key);
    void RemoveSection(std::string_view section);

    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;

    // Every section in file order with its entries, in one pass (readers of
    // large or untrusted files). A repeated section appears again; entries
    // before the first section are left out.
    struct SectionEntries {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;  // key, value
    };
    std::vector<SectionEntries> Outline() const;

    std::string Text() const;
    // Replaces the file as a whole (write to a sibling, then rename), so a
    // failed write never leaves half a file behind.
    bool Save(const std::string& path) const;

private:
    enum class Kind { Section, Entry, Other };
    struct Line {
        Kind kind = Kind::Other;
        std::string text;   // the line as it stands in the file
        std::string name;   // section name or key
        std::string value;  // entry value, trimmed and unquoted
    };

    static Line ParseLine(std::string_view text);
    // Index of the section's header line, or npos.
    std::size_t FindSection(std::string_view section) const;
    // One past the section's last line.
    std::size_t SectionEnd(std::size_t header) const;

    std::vector<Line> m_lines;
    std::string m_eol = "\n";
    bool m_unreadable = false;
};

// Win32 shape over IniFile; file is a path.
UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);
// section or key null: the names of the sections, or of the section's keys,
// each with a terminator and one more at the end.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* out, DWORD size, const char* file);
// key null removes the section, value null removes the key.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// The integer reader: optional sign, then leading decimal digits; anything
// else gives the default. Wraps to 32 bits like the Windows reader.
int ParseProfileInt(std::string_view text, int defaultValue);
