/*
 * Fills a SubmitOptions, and the globals TmpDir and HoldJob, from the arguments taken left to
 * right. A -c option passes through ReadCommandFile and SplitCommandText back into ParseOptions
 * with the same SubmitOptions, so a command file acts as if its arguments stood where -c does.
 * When a value is given twice the later one replaces the earlier. Values are copied into
 * fixed-size fields and cut to fit.
 */
#include "submit/cli/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/base/file.h"
#include "submit/cli/usage.h"
#include "submit/jobs/process_settings.h"
#include "submit/net/job_document.h"

namespace {

// Counts the command files being parsed at this moment, so a file that names itself with -c is
// stopped instead of recursing without end.
int g_commandFileDepth = 0;

constexpr const char* kVersion = "Ver 1.8 (2000/11/19)";

// The field's size comes from its array type, so this works for real arrays only, not for a
// pointer to one.
template <std::size_t N>
void Keep(char (&field)[N], const char* value) {
    std::snprintf(field, N, "%s", value);
}

struct ModeOption {
    const char* text;
    int mode;
};
constexpr ModeOption kModeOptions[] = {
    {"-vyrp1", kModeVyrp1}, {"-pell", kModePellp}, {"-hvb", kModeHvbprynto}, {"-prynto", kModePrynto}, {"-f2", kModeVyrf2},
};

// Options that take the next argument as their value, and where it goes.
char* ValueField(const char* arg, SubmitOptions* o, std::size_t* size) {
    struct Field {
        const char* text;
        char* field;
        std::size_t size;
    };
    const Field fields[] = {
        {"-p", o->printerName, sizeof o->printerName},   {"-s", o->serverName, sizeof o->serverName},
        {"-out", o->outFile, sizeof o->outFile},         {"-f", o->settingFile, sizeof o->settingFile},
        {"-tmp", TmpDir, sizeof TmpDir},                 {"-user", o->userName, sizeof o->userName},
        {"-u", o->userName, sizeof o->userName},         {"-j", o->jobName, sizeof o->jobName},
        {"-h", o->hostName, sizeof o->hostName},         {"-opt", o->optionString, sizeof o->optionString},
        {"-format", o->formatName, sizeof o->formatName}, {"-novyr", o->throughName, sizeof o->throughName},
    };
    for (const Field& f : fields)
        if (std::strcmp(arg, f.text) == 0) {
            *size = f.size;
            // Field and size are handed back together because the fields differ in length and the
            // pointer no longer carries its own.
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

void StoreValue(const char* arg, const char* value, char* field, std::size_t size, SubmitOptions* o) {
    std::snprintf(field, size, "%s", value);
    if (field == TmpDir) {
        // One trailing backslash goes: the files are named TmpDir + "\" + name.
        const std::size_t n = std::strlen(TmpDir);
        if (n > 0 && TmpDir[n - 1] == '\\') TmpDir[n - 1] = '\0';
    }
    // -novyr both names its target and switches the mode on; the other value options only store
    // text.
    if (std::strcmp(arg, "-novyr") == 0) o->throughFlag = 1;
}

}  // namespace

// Returns 0 to go on and 1 when the usage or version was printed and the run should stop. Slot 0
// is the program name and is skipped.
int ParseOptions(const char* programName, char** args, int count, SubmitOptions* out) {
    for (int i = 1; i < count; ++i) {
        const char* arg = args[i];
        std::size_t size = 0;
        // Whole-word matches must come before the prefix tests at the end of the loop: "-pause"
        // would otherwise name a printer "ause", and "-status" a server "tatus".
        if (int* flag = FlagField(arg, out)) {
            *flag = 1;
            continue;
        }
        if (char* field = ValueField(arg, out, &size)) {
            if (i + 1 >= count) return 0;  // a value-taking option at the end is ignored
            // The next argument is taken whatever it looks like: "-p -v" names a printer "-v" and
            // does not switch on the flag.
            StoreValue(arg, args[++i], field, size, out);
            continue;
        }
        if (std::strcmp(arg, "-help2") == 0) {
            PrintUsage(programName);
            return 1;
        }
        if (std::strcmp(arg, "-version") == 0) {
            std::printf("%s %s\n", args[0], kVersion);
            return 1;
        }
        bool isMode = false;
        for (const ModeOption& m : kModeOptions)
            if (std::strcmp(arg, m.text) == 0) out->mode = m.mode, isMode = true;
        if (isMode) continue;
        if (std::strcmp(arg, "-c") == 0) {
            if (i + 1 >= count) return 0;
            char path[kOptText];
            Keep(path, args[++i]);
            // The result is dropped, so -version inside a file ends that file only, and the
            // arguments after -c are still read.
            ReadCommandFile(programName, path, out);  // its errors leave what it parsed
            continue;
        }
        // Joined forms: "-plp1" names the printer "lp1". What matches nothing at all, including an
        // unknown option, becomes the data file.
        if (std::strncmp(arg, "-p", 2) == 0) Keep(out->printerName, arg + 2);
        else if (std::strncmp(arg, "-s", 2) == 0) Keep(out->serverName, arg + 2);
        else Keep(out->dataFile, arg);
    }
    return 0;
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

// Returns 1 after a message when the file can't be used, otherwise the result of parsing it. All
// failures are found before parsing starts, so they leave the options untouched.
int ReadCommandFile(const char* programName, const char* path, SubmitOptions* out) {
    struct stat st {};
    if (::stat(path, &st) != 0) {
        std::printf("cmdfile is not found.\n");
        return 1;
    }
    const auto size = static_cast<unsigned long long>(st.st_size);
    // Sizes of 2 GB and more are refused without trying; the non-throwing new turns a failed
    // allocation into the same message.
    std::unique_ptr<char[]> text(size < (1ull << 31) ? new (std::nothrow) char[size + 1] : nullptr);
    if (!text) {
        std::printf("cmdfile memory alloc error.\n");
        return 1;
    }
    UniqueFile file = OpenFile(path, "r");
    if (!file) {
        std::printf("cmdfile open error.\n");
        return 1;
    }
    const std::size_t got = size > 0 ? std::fread(text.get(), 1, size, file.get()) : 0;
    // An empty file ends here too and is reported as a read error.
    if (got == 0) {
        std::printf("cmdfile read error.\n");
        return 1;
    }
    std::vector<std::string> args;
    // The view carries the count really read, since the buffer has no terminator.
    if (!SplitCommandText(std::string_view(text.get(), got), &args)) {
        std::printf("Too many args\n");
        return 1;
    }
    if (g_commandFileDepth >= kMaxCommandFileDepth) {
        std::printf("cmdfile nesting too deep.\n");
        return 1;
    }
    // Slot 0 stands for the program name: "-version" in a file prints it.
    std::vector<char*> argv;
    std::string name = programName ? programName : "";
    argv.push_back(name.data());
    // These pointers reach into name and args, so neither may change until ParseOptions returns.
    // It copies the values it keeps, so nothing points here afterwards.
    for (auto& a : args) argv.push_back(a.data());
    ++g_commandFileDepth;
    const int result = ParseOptions(programName, argv.data(), static_cast<int>(argv.size()), out);
    --g_commandFileDepth;
    return result;
}
