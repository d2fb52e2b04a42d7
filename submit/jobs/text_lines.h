// Lines of a settings file read as the C library reads a text file in
// pieces of at most max characters: a line longer than that comes as
// several, and a CR LF line end arrives as a single line feed. A line read
// too far can be put back for the next reader.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

class TextLines {
public:
    TextLines(std::FILE* file, std::size_t max) : m_file(file), m_max(max) {}
    // The next line with its line feed (when it had one within max); false
    // at the end of the file or after a read error.
    bool Next(std::string& line);
    void PutBack(std::string line) { m_back = std::move(line); }
    void SetMax(std::size_t max) { m_max = max; }

private:
    std::FILE* m_file;
    std::size_t m_max;
    std::optional<std::string> m_back;
};

inline bool StartsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// The line without its line feed.
inline std::string_view WithoutLineEnd(std::string_view line) {
    return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}
