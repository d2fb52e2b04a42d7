#include "submit/cli/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/base/file.h"
#include "platform/base/input_file.h"
#include "submit/cli/usage.h"
#include "submit/jobs/process_settings.h"
#include "submit/net/job_document.h"

namespace {

// Counts the command files being parsed at this moment, so a file that names itself with -c is
// stopped instead of recursing without end.
int g_commandFileDepth = 0;

constexpr const char* kVersion = "Ver 1.8 (2000/11/19)";

// What a walk over arguments comes to: go on, end the program ("-help2",
// "-version"), or a value refused, which ends the whole run, command files
// included.
enum class Parsed { kGoOn, kEnd, kRefused };

// A value longer than its field is refused, never cut: a cut name would
// send, delete or name another file, printer, server, user or job.
bool Fits(const char* programName, const char* what, const char* value, std::size_t limit) {
    if (std::strlen(value) <= limit) return true;
    std::fprintf(stderr, "%s: %s takes at most %zu characters; nothing was sent, written or deleted: %s\n",
                 programName ? programName : "vyrprint", what, limit, value);
    return false;
}

template <std::size_t N>
bool Keep(const char* programName, const char* what, char (&field)[N], const char* value) {
    if (!Fits(programName, what, value, N - 1)) return false;
    std::snprintf(field, N, "%s", value);
    return true;
}

struct ModeOption {
    const char* text;
    int mode;
};
constexpr ModeOption kModeOptions[] = {
    {"-vyrp1", kModeVyrp1}, {"-pell", kModePellp}, {"-hvb", kModeHvbprynto}, {"-prynto", kModePrynto}, {"-f2", kModeVyrf2},
};

// The HVB-Header keeps 12 characters of the format name: a longer one would
// reach the printer cut.
constexpr std::size_t kHeaderFormatChars = 12;
static_assert(kHeaderFormatChars < kOptFormatName);

// Options that take the next argument as their value, where it goes, and
// the most characters it may have.
char* ValueField(const char* arg, SubmitOptions* o, std::size_t* limit) {
    struct Field {
        const char* text;
        char* field;
        std::size_t limit;
    };
    const Field fields[] = {
        {"-p", o->printerName, sizeof o->printerName - 1},
        {"-s", o->serverName, sizeof o->serverName - 1},
        {"-out", o->outFile, sizeof o->outFile - 1},
        {"-f", o->settingFile, sizeof o->settingFile - 1},
        {"-tmp", TmpDir, sizeof TmpDir - 1},
        {"-user", o->userName, sizeof o->userName - 1},
        {"-u", o->userName, sizeof o->userName - 1},
        {"-j", o->jobName, sizeof o->jobName - 1},
        {"-h", o->hostName, sizeof o->hostName - 1},
        {"-opt", o->optionString, sizeof o->optionString - 1},
        {"-format", o->formatName, kHeaderFormatChars},
        {"-novyr", o->throughName, sizeof o->throughName - 1},
    };
    for (const Field& f : fields)
        if (std::strcmp(arg, f.text) == 0) {
            *limit = f.limit;
            return f.field;
        }
    return nullptr;
}

// Matches whole words only. Most flags live in the options, but -pause sets the global HoldJob.
int* FlagField(const char* arg, SubmitOptions* o) {
    if (std::strcmp(arg, "-v") == 0) return &o->debug;
    if (std::strcmp(arg, "-verapi") == 0) return &o->verApi;
    if (std::strcmp(arg, "-status") == 0) return &o->showStatus;
    if (std::strcmp(arg, "-spec") == 0) return &o->showSpec;
    if (std::strcmp(arg, "-del") == 0) return &o->deleteAfter;
    if (std::strcmp(arg, "-pause") == 0) return &HoldJob;
    return nullptr;
}

bool StoreValue(const char* programName, const char* arg, const char* value, char* field, std::size_t limit,
                SubmitOptions* o) {
    if (!Fits(programName, arg, value, limit)) return false;
    std::snprintf(field, limit + 1, "%s", value);
    if (field == TmpDir) {
        // One trailing backslash goes: the files are named TmpDir + "\" + name.
        const std::size_t n = std::strlen(TmpDir);
        if (n > 0 && TmpDir[n - 1] == '\\') TmpDir[n - 1] = '\0';
    }
    if (std::strcmp(arg, "-novyr") == 0) o->throughFlag = 1;
    return true;
}

Parsed ReadCommandArgs(const char* programName, const char* path, SubmitOptions* out);

// The name written right after "-p" or "-s", or a data file name.
bool KeepPlain(const char* programName, const char* arg, SubmitOptions* out) {
    if (std::strncmp(arg, "-p", 2) == 0) return Keep(programName, "-p", out->printerName, arg + 2);
    if (std::strncmp(arg, "-s", 2) == 0) return Keep(programName, "-s", out->serverName, arg + 2);
    return Keep(programName, "the data file name", out->dataFile, arg);
}

Parsed ParseArgs(const char* programName, char** args, int count, SubmitOptions* out) {
    for (int i = 1; i < count; ++i) {
        const char* arg = args[i];
        std::size_t limit = 0;
        if (int* flag = FlagField(arg, out)) {
            *flag = 1;
            continue;
        }
        if (char* field = ValueField(arg, out, &limit)) {
            if (i + 1 >= count) return Parsed::kGoOn;  // a value-taking option at the end is ignored
            if (!StoreValue(programName, arg, args[++i], field, limit, out)) return Parsed::kRefused;
            continue;
        }
        if (std::strcmp(arg, "-help2") == 0) {
            PrintUsage(programName);
            return Parsed::kEnd;
        }
        if (std::strcmp(arg, "-version") == 0) {
            std::printf("%s %s\n", args[0], kVersion);
            return Parsed::kEnd;
        }
        bool isMode = false;
        for (const ModeOption& m : kModeOptions)
            if (std::strcmp(arg, m.text) == 0) out->mode = m.mode, isMode = true;
        if (isMode) continue;
        if (std::strcmp(arg, "-c") == 0) {
            if (i + 1 >= count) return Parsed::kGoOn;
            char path[kOptText];
            if (!Keep(programName, "-c", path, args[++i])) return Parsed::kRefused;
            // Its errors leave what it parsed; a refused value ends the run.
            if (ReadCommandArgs(programName, path, out) == Parsed::kRefused) return Parsed::kRefused;
            continue;
        }
        if (!KeepPlain(programName, arg, out)) return Parsed::kRefused;
    }
    return Parsed::kGoOn;
}

}  // namespace

int ParseOptions(const char* programName, char** args, int count, SubmitOptions* out) {
    return ParseArgs(programName, args, count, out) == Parsed::kGoOn ? 0 : 1;
}

// Splits at white space, reads up to the first null byte, and returns false when there are more
// than kMaxCommandArgs arguments; args then holds those already split.
bool SplitCommandText(std::string_view text, std::vector<std::string>* args) {
    args->clear();
    const std::size_t end = std::min(text.find('\0'), text.size());
    auto isSeparator = [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '\n' || c == '\r'; };
    auto isQuote = [](char c) { return c == '"' || c == '\'' || c == '`'; };
    std::size_t i = 0;
    for (;;) {
        while (i < end && isSeparator(text[i])) ++i;
        if (i >= end) return true;
        // Tested only once another argument has begun, so exactly kMaxCommandArgs arguments still
        // pass.
        if (args->size() >= static_cast<std::size_t>(kMaxCommandArgs)) return false;
        std::string arg;
        char quote = 0;
        for (; i < end; ++i) {
            const char c = text[i];
            if (c == '\\') {
                // The backslash itself stays in the argument, so a path such as C:\tmp comes
                // through unchanged.
                arg.push_back(c);
                // The next character is kept as it is; outside quotes a separator still separates.
                if (i + 1 < end && (quote != 0 || !isSeparator(text[i + 1]))) arg.push_back(text[++i]);
                continue;
            }
            if (quote != 0) {
                // Only the kind of quote that opened the section closes it: "it's" in double
                // quotes keeps its apostrophe. Quotes may start in the middle of a word, so -p"my
                // printer" is one argument.
                if (c == quote) quote = 0;
                else arg.push_back(c);
                continue;
            }
            if (isQuote(c)) quote = c;
            else if (isSeparator(c)) break;
            else arg.push_back(c);
        }
        // Also stores an empty argument, which a pair of quotes with nothing between them
        // produces.
        args->push_back(std::move(arg));
    }
}

int ReadCommandFile(const char* programName, const char* path, SubmitOptions* out) {
    return ReadCommandArgs(programName, path, out) == Parsed::kGoOn ? 0 : 1;
}

namespace {

Parsed CommandFileFailed(const char* message) {
    std::printf("%s", message);
    return Parsed::kEnd;
}

Parsed ReadCommandArgs(const char* programName, const char* path, SubmitOptions* out) {
    struct stat st {};
    if (::stat(path, &st) != 0) return CommandFileFailed("cmdfile is not found.\n");
    // 255 arguments of the longest value with their quotes fit many times in
    // 1 MiB; a FIFO or a device would block the open or never end.
    constexpr std::size_t kCommandFileLimit = std::size_t{1} << 20;
    InputStatus kind;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        kind.fault = InputFault::kNotRegular;
    else if (static_cast<unsigned long long>(st.st_size) > kCommandFileLimit)
        kind.fault = InputFault::kTooLarge;
    if (!kind)
        return CommandFileFailed((InputFileMessage(path, "command file", kind, kCommandFileLimit) + "\n").c_str());
    const auto size = static_cast<unsigned long long>(st.st_size);
    std::unique_ptr<char[]> text(size < (1ull << 31) ? new (std::nothrow) char[size + 1] : nullptr);
    if (!text) return CommandFileFailed("cmdfile memory alloc error.\n");
    InputStatus opened;
    UniqueFile file = OpenInputFile(path, &opened);
    // A folder has no text.
    if (!file && opened.fault == InputFault::kNotRegular) return CommandFileFailed("cmdfile read error.\n");
    if (!file) return CommandFileFailed("cmdfile open error.\n");
    const std::size_t got = size > 0 ? std::fread(text.get(), 1, size, file.get()) : 0;
    if (got == 0) return CommandFileFailed("cmdfile read error.\n");
    std::vector<std::string> args;
    if (!SplitCommandText(std::string_view(text.get(), got), &args)) return CommandFileFailed("Too many args\n");
    if (g_commandFileDepth >= kMaxCommandFileDepth) return CommandFileFailed("cmdfile nesting too deep.\n");
    // Slot 0 stands for the program name: "-version" in a file prints it.
    std::vector<char*> argv;
    std::string name = programName ? programName : "";
    argv.push_back(name.data());
    for (auto& a : args) argv.push_back(a.data());
    ++g_commandFileDepth;
    const Parsed result = ParseArgs(programName, argv.data(), static_cast<int>(argv.size()), out);
    --g_commandFileDepth;
    return result;
}

}  // namespace
