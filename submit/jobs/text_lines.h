// Lines of a settings file, each read whole (a settings file is at most
// kSettingsFileLimit bytes, so is its longest line): the rest of a long
// line is never taken for a line of its own, which could start a section
// or name a file. A CR LF line end arrives as a single line feed. A line
// read too far can be put back for the next reader.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/file.h"

class TextLines {
public:
    explicit TextLines(std::FILE* file) : m_file(file) {}
    // The next line with its line feed (when it had one); false at the end
    // of the file or after a read error.
    bool Next(std::string& line);
    void PutBack(std::string line) { m_back = std::move(line); }

private:
    std::FILE* m_file;
    std::optional<std::string> m_back;
};

inline bool StartsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// The line without its line feed.
inline std::string_view WithoutLineEnd(std::string_view line) {
    return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

// Every settings file (the job's, a vyrf2 job's, and the stamp, placement,
// HP-GL and CalComp files it names) is read whole first: the largest the
// host application writes is a few KiB, so 16 MiB is already absurd, and a
// device or a pipe that never ends is no settings file.
inline constexpr std::size_t kSettingsFileLimit = std::size_t{16} << 20;

// A settings file's bytes and a stream of them for TextLines.
struct SettingsFile {
    std::string bytes;
    UniqueFile stream;
};

// Reads path (a regular file of at most kSettingsFileLimit bytes) into out.
// False when it cannot be read; a file refused for its kind or its size is
// named on standard error with what it is ("settings file", …).
bool LoadSettingsFile(const char* path, const char* what, SettingsFile& out);
