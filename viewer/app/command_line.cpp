#include <cstdio>
#include <cstring>
#include <vector>

#include "viewer/app/app.h"

namespace {

constexpr std::size_t kMaxCommandLine = 1023;
constexpr std::size_t kMaxValue = MAX_PATH - 1;

std::vector<std::string> SplitAtSpaces(const std::string& line) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

bool EndsWithQuote(const std::string& s) { return !s.empty() && s.back() == '"'; }

// A token that opens a quote takes the following ones up to the one that
// closes it (or to the last), one space between them; the value drops the
// first and the last character.
struct Value {
    std::string text;
    bool quoted;
};

std::vector<Value> JoinQuoted(const std::vector<std::string>& tokens) {
    std::vector<Value> values;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::string token = tokens[i];
        if (token.front() != '"') {
            values.push_back({token, false});
            continue;
        }
        while (!EndsWithQuote(token) && i + 1 < tokens.size()) token += " " + tokens[++i];
        values.push_back({token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string(), true});
    }
    return values;
}

}  // namespace

CommandLine ParseCommandLine(const char* line) {
    std::string text = line != nullptr ? std::string(line, strnlen(line, kMaxCommandLine)) : std::string();
    const std::vector<std::string> tokens = SplitAtSpaces(text);
    for (const std::string& token : tokens) {
        char trace[kMaxCommandLine + 32];
        std::snprintf(trace, sizeof trace, "WinMain : token : %s\n", token.c_str());
        OutputDebugString(trace);
    }
    CommandLine result;
    const std::vector<Value> values = JoinQuoted(tokens);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The switch is a bare token; a quoted "-d" is a file name.
        const bool isSwitch = !values[i].quoted && values[i].text == "-d";
        if (isSwitch && i + 1 < values.size()) {
            result.directory = values[++i].text.substr(0, kMaxValue);
        } else if (!isSwitch) {
            result.filePath = values[i].text.substr(0, kMaxValue);
        }
    }
    return result;
}
