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

void Trace(const std::string& token) { OutputDebugString(("WinMain : token : " + token + "\n").c_str()); }

// A value that does not fit its buffer is refused whole: a shorter one
// names another file or folder.
void Take(CommandLine& result, std::string& field, const std::string& value) {
    if (value.size() <= kMaxValue)
        field = value;
    else if (result.refused.empty())
        result.refused = value;
}

}  // namespace

CommandLine ParseCommandLine(const char* line) {
    CommandLine result;
    if (line == nullptr) return result;
    if (strnlen(line, kMaxCommandLine + 1) > kMaxCommandLine) {
        result.refused = line;
        return result;
    }
    const std::vector<std::string> tokens = SplitAtSpaces(line);
    for (const std::string& token : tokens) Trace(token);
    const std::vector<Value> values = JoinQuoted(tokens);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The switch is a bare token; a quoted "-d" is a file name.
        const bool isSwitch = !values[i].quoted && values[i].text == "-d";
        if (isSwitch && i + 1 < values.size())
            Take(result, result.directory, values[++i].text);
        else if (!isSwitch)
            Take(result, result.filePath, values[i].text);
    }
    return result;
}

CommandLine ParseArguments(int argc, const char* const* argv) {
    CommandLine result;
    for (int i = 1; i < argc; ++i) Trace(argv[i]);
    for (int i = 1; i < argc; ++i) {
        const bool isSwitch = std::strcmp(argv[i], "-d") == 0;
        if (isSwitch && i + 1 < argc)
            Take(result, result.directory, argv[++i]);
        else if (!isSwitch)
            Take(result, result.filePath, argv[i]);
    }
    return result;
}
