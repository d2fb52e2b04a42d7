#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "submit/cli/main_flow.h"
#include "submit/cli/options.h"
#include "submit/jobs/process_settings.h"
#include "submit/net/job_document.h"
#include "test_fs.h"

namespace {

struct Parsed {
    int result = 0;
    SubmitOptions options{};
    std::string out, err;
};

Parsed Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "./vyrprint");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    Parsed p;
    HoldJob = 0;
    std::snprintf(TmpDir, sizeof TmpDir, ".");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    p.result = ParseOptions("vyrprint", argv.data(), static_cast<int>(argv.size()), &p.options);
    p.err = ::testing::internal::GetCapturedStderr();
    p.out = ::testing::internal::GetCapturedStdout();
    return p;
}

// Which operation a program name and command line come to; "usage" when
// the checks refuse them.
struct ModeCase {
    const char* program;
    std::vector<std::string> args;
    Operation expected;
};

// Turns the enum into text so that a failed comparison shows words such as "vyrp1" instead of a
// raw value.
const char* Name(Operation op) {
    switch (op) {
    case Operation::kNothing: return "nothing";
    case Operation::kStatus: return "status";
    case Operation::kSpec: return "spec";
    case Operation::kThrough: return "through";
    case Operation::kVyrp1: return "vyrp1";
    case Operation::kPellp: return "pellp";
    case Operation::kHvbprynto: return "hvbprynto";
    case Operation::kPrynto: return "prynto";
    case Operation::kVyrf2: return "vyrf2";
    case Operation::kJobPack2: return "jobpack2";
    }
    return "?";
}

TEST(ModeSelection, ByProgramNameAndOption) {
    // Fills the expected field of refused rows, where it is never compared. In accepted rows
    // kNothing is a real outcome: the checks pass but no operation runs, as with -status and only
    // -out.
    const Operation usage = Operation::kNothing;  // with refused = true below
    struct Row {
        ModeCase c;
        bool refused;
    };
    // The checks see the name as typed, the selection sees it in lower case. VYRF2.EXE with -p and
    // d.plt is therefore refused for want of a settings file, although vyrf2 accepts a data file
    // alone with -out. Options can also override the name: -vyrp1 wins under vyrf2.exe, and -novyr
    // wins under prynto, but an empty -novyr name does not count.
    const Row rows[] = {
        {{"vyrprint", {"-p", "P", "-f", "s.txt"}, Operation::kJobPack2}, false},
        {{"vyrp1", {"-p", "P", "-f", "s.txt"}, Operation::kVyrp1}, false},
        {{"vyrp1.exe", {"-p", "P", "-f", "s.txt"}, Operation::kVyrp1}, false},
        {{"pellp", {"-p", "P", "-f", "s.txt"}, Operation::kPellp}, false},
        {{"hvbprynto", {"-p", "P", "d.plt"}, Operation::kHvbprynto}, false},
        {{"prynto.exe", {"-p", "P", "d.plt"}, Operation::kPrynto}, false},
        {{"vyrf2", {"d.plt"}, usage}, true},                                // the name alone does not waive the destination
        {{"vyrf2", {"-out", "o", "d.plt"}, Operation::kVyrf2}, false},
        {{"vyrf2", {"-f", "s.txt"}, usage}, true},                          // … but a data file
        {{"VYRF2.EXE", {"-p", "P", "-f", "s.txt"}, Operation::kVyrf2}, false},  // checked as typed, run lower-cased
        {{"VYRF2.EXE", {"-p", "P", "d.plt"}, usage}, true},
        {{"vyrf2.exe", {"-vyrp1", "-p", "P", "d.plt"}, Operation::kVyrp1}, false},  // vyrp1 is tested first
        {{"vyrprint", {"-prynto", "-p", "P", "d.plt"}, Operation::kPrynto}, false},
        {{"vyrprint", {"-hvb", "-out", "o", "d.plt"}, Operation::kHvbprynto}, false},
        {{"vyrprint", {"-f2", "d.plt"}, Operation::kVyrf2}, false},
        {{"vyrprint", {"-pell", "-p", "P", "-f", "s"}, Operation::kPellp}, false},
        {{"vyrprint", {"-p", "P"}, usage}, true},                          // nothing to do
        {{"vyrprint", {"-f", "s.txt"}, usage}, true},                      // nowhere to send it
        {{"vyrprint", {"-p", "P", "-s", "h", "-status"}, usage}, true},    // both printer and server
        {{"vyrprint", {"-status", "-s", "10.0.0.5"}, Operation::kStatus}, false},
        {{"vyrprint", {"-spec", "-p", "P"}, Operation::kSpec}, false},
        {{"vyrprint", {"-status", "-spec", "-p", "P"}, Operation::kStatus}, false},
        {{"vyrprint", {"-status", "-out", "o"}, Operation::kNothing}, false},   // no printer or server: 0
        {{"vyrprint", {"-spec", "-novyr", "x", "-p", "P"}, Operation::kNothing}, false},
        {{"vyrprint", {"-novyr", "x", "-p", "P"}, Operation::kThrough}, false},
        {{"prynto", {"-novyr", "x", "-p", "P", "d"}, Operation::kThrough}, false},
        {{"vyrprint", {"-novyr", "", "-p", "P"}, usage}, true},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.c.args;
        const Parsed p = Parse(args);
        // Parsing succeeds for each row, so a refusal comes from CheckArguments and not from
        // ParseOptions.
        ASSERT_EQ(p.result, 0);
        ::testing::internal::CaptureStdout();
        const bool ok = CheckArguments(row.c.program, p.options);
        const std::string shown = ::testing::internal::GetCapturedStdout();
        std::string lower = row.c.program;
        // The cast keeps tolower defined, since it must not receive a negative char.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string line = row.c.program;
        for (const auto& a : row.c.args) line += " " + a;
        EXPECT_EQ(!ok, row.refused) << line;
        if (row.refused) {
            EXPECT_NE(shown.find("USAGE: "), std::string::npos) << line;
            // A refused command line never reaches SelectOperation, just as the row's expected
            // value has no meaning.
            continue;
        }
        EXPECT_STREQ(Name(SelectOperation(lower.c_str(), p.options)), Name(row.c.expected)) << line;
    }
}

TEST(ParseOptions, AttachedNamesFlagsAndDataFiles) {
    // Longer options must be matched before the attached forms: -pause sets HoldJob instead of
    // naming a printer "ause", and -verapi sets its own flag beside -v. An unknown word such as -x
    // is taken as the data file.
    const Parsed p = Parse({"-pMyPlotter", "-sHost", "-pause", "-x", "-v", "-del", "-verapi", "last.plt"});
    EXPECT_EQ(p.result, 0);
    EXPECT_STREQ(p.options.printerName, "MyPlotter");
    EXPECT_STREQ(p.options.serverName, "Host");
    EXPECT_EQ(HoldJob, 1);
    EXPECT_STREQ(p.options.dataFile, "last.plt");  // a later one replaces -x
    EXPECT_EQ(p.options.debug, 1);
    EXPECT_EQ(p.options.deleteAfter, 1);
    EXPECT_EQ(p.options.verApi, 1);

    // Because -p consumes -spec as its value, showSpec stays 0, while the following -status is
    // read as an option again.
    const Parsed words = Parse({"-p", "-spec", "-status", "-user", "-", "-u", "bob", "-novyr", "t.bin", "-x"});
    EXPECT_STREQ(words.options.printerName, "-spec");  // a value is taken whatever it looks like
    EXPECT_EQ(words.options.showSpec, 0);
    EXPECT_EQ(words.options.showStatus, 1);
    EXPECT_STREQ(words.options.userName, "bob");
    EXPECT_EQ(words.options.throughFlag, 1);
    EXPECT_STREQ(words.options.throughName, "t.bin");
    EXPECT_STREQ(words.options.dataFile, "-x");
}

// Each value fits its field whole or is refused by name: cut, it would
// send, delete or name another file, printer, user or job.
TEST(ParseOptions, ValuesLongerThanTheirFieldsAreRefusedNeverCut) {
    struct Case {
        std::string option;  // "" for a data file name; "-p" and "-s" also written attached
        std::size_t limit;
        const char* (*field)(const Parsed&);
    };
    const Case cases[] = {
        {"-p", 255, [](const Parsed& p) -> const char* { return p.options.printerName; }},
        {"-s", 255, [](const Parsed& p) -> const char* { return p.options.serverName; }},
        {"-out", 255, [](const Parsed& p) -> const char* { return p.options.outFile; }},
        {"-f", 255, [](const Parsed& p) -> const char* { return p.options.settingFile; }},
        {"-tmp", 255, [](const Parsed&) -> const char* { return TmpDir; }},
        {"-user", 255, [](const Parsed& p) -> const char* { return p.options.userName; }},
        {"-u", 255, [](const Parsed& p) -> const char* { return p.options.userName; }},
        {"-j", 255, [](const Parsed& p) -> const char* { return p.options.jobName; }},
        {"-h", 255, [](const Parsed& p) -> const char* { return p.options.hostName; }},
        {"-opt", 1023, [](const Parsed& p) -> const char* { return p.options.optionString; }},
        {"-format", 12, [](const Parsed& p) -> const char* { return p.options.formatName; }},
        {"-novyr", 255, [](const Parsed& p) -> const char* { return p.options.throughName; }},
        {"", 255, [](const Parsed& p) -> const char* { return p.options.dataFile; }},
    };
    for (const Case& c : cases) {
        for (const bool attached : {false, true}) {
            if (attached && c.option != "-p" && c.option != "-s") continue;
            SCOPED_TRACE(c.option + (attached ? " attached" : ""));
            const auto args = [&](const std::string& value) {
                if (attached) return std::vector<std::string>{"-del", c.option + value, "-v"};
                if (c.option.empty()) return std::vector<std::string>{"-del", value, "-v"};
                return std::vector<std::string>{"-del", c.option, value, "-v"};
            };
            const std::string fits(c.limit, 'a');
            const Parsed ok = Parse(args(fits));
            EXPECT_EQ(ok.result, 0);
            EXPECT_EQ(ok.err, "");
            EXPECT_EQ(c.field(ok), fits);
            EXPECT_EQ(ok.options.debug, 1);

            const std::string over = fits + "b";
            const Parsed refused = Parse(args(over));
            EXPECT_EQ(refused.result, 1);
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(refused.err, "vyrprint: " + (c.option.empty() ? std::string("the data file name") : c.option) +
                                       " takes at most " + std::to_string(c.limit) +
                                       " characters; nothing was sent, written or deleted: " + over + "\n");
            EXPECT_EQ(c.field(refused), std::string(c.option == "-tmp" ? "." : ""));
            EXPECT_EQ(refused.options.debug, 0);  // parsing stopped there
        }
    }
    // A command file's name is not cut to another file's either.
    const Parsed command = Parse({"-c", std::string(256, 'c'), "-v"});
    EXPECT_EQ(command.result, 1);
    EXPECT_EQ(command.out, "");  // not looked for
    EXPECT_NE(command.err.find("-c takes at most 255 characters"), std::string::npos) << command.err;
    EXPECT_EQ(command.options.debug, 0);
}

TEST(ParseOptions, TheLastValueOptionIsIgnored) {
    const Parsed p = Parse({"-p", "P", "-s"});
    EXPECT_EQ(p.result, 0);
    EXPECT_STREQ(p.options.printerName, "P");
    EXPECT_STREQ(p.options.serverName, "");
}

// Just one backslash goes, so a path ending in two keeps one, and a lone backslash becomes empty.
// Parse presets TmpDir to ".", so the empty result must come from the option.
TEST(ParseOptions, TmpDirLosesOneTrailingBackslash) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\temp\\", "C:\\temp"}, {"C:\\temp\\\\", "C:\\temp\\"}, {"/var/tmp", "/var/tmp"}, {"\\", ""},
        {"C:\\temp", "C:\\temp"},
    };
    for (const auto& [given, kept] : cases) {
        Parse({"-tmp", given});
        EXPECT_STREQ(TmpDir, kept) << given;
    }
}

TEST(ParseOptions, Help2AndVersionEndTheProgram) {
    const Parsed version = Parse({"-p", "P", "-version", "-s", "S"});
    EXPECT_EQ(version.result, 1);
    // The version line shows argv[0] with its path, whereas the help text below shows the name
    // passed as first argument.
    EXPECT_EQ(version.out, "./vyrprint Ver 1.8 (2000/11/19)\n");
    EXPECT_STREQ(version.options.serverName, "");  // parsing stopped there
    const Parsed help = Parse({"-help2"});
    EXPECT_EQ(help.result, 1);
    // rfind with position 0 can match at the start only, which makes this a prefix check.
    EXPECT_EQ(help.out.rfind("USAGE: vyrprint [options] filename\n   options:\n", 0), 0u);
}

// Both separators count on every platform. Case and extension are kept, so lower-casing is left to
// the caller, and a path ending in a separator yields an empty name.
TEST(ProgramName, AfterTheLastSeparatorOfEitherKind) {
    EXPECT_STREQ(ProgramNameOf("/usr/bin/vyrf2"), "vyrf2");
    EXPECT_STREQ(ProgramNameOf("C:\\tools\\VYRF2.EXE"), "VYRF2.EXE");
    EXPECT_STREQ(ProgramNameOf("prynto"), "prynto");
    EXPECT_STREQ(ProgramNameOf("dir/"), "");
}

}  // namespace
