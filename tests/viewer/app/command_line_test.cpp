#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/app/app.h"

namespace {

struct LineCase {
    const char* line;
    const char* directory;
    const char* file;
};

TEST(CommandLine, TokensQuotesAndTheDirectorySwitch) {
    // A later file name replaces an earlier one, so "a.tif b.tif" gives b.tif. The switch counts
    // only as a bare lower-case -d: -D is taken as a file name, which /app then replaces.
    const LineCase cases[] = {
        {R"(-d "/home/a b/app dir" "/scans/page one.tif")", "/home/a b/app dir", "/scans/page one.tif"},
        {R"("/scans/page one.tif" -d "/home/a b")", "/home/a b", "/scans/page one.tif"},
        {"-d", "", ""},
        {"", "", ""},
        {"   a.tif    b.tif  ", "", "b.tif"},
        {"-d   /app   a.tif", "/app", "a.tif"},
        {R"("/unclosed quote to the end)", "", "/unclosed quote to the en"},
        {R"(a.tif ")", "", ""},
        {R"("-d" x)", "", "x"},
        {"-D /app", "", "/app"},
        {R"(-d "" a.tif)", "", "a.tif"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandLine cl = ParseCommandLine(c.line);
        EXPECT_EQ(cl.directory, c.directory);
        EXPECT_EQ(cl.filePath, c.file);
    }
}

TEST(CommandLine, EveryTokenIsTracedAndLongValuesAreRefusedWhole) {
    std::vector<std::string> traces;
    SetDebugOutputSink([&](const char* text) { traces.emplace_back(text); });
    const std::string longName(400, 'n');
    const CommandLine cl = ParseCommandLine(("-d  \"a b\" " + longName).c_str());
    SetDebugOutputSink(nullptr);
    EXPECT_EQ(traces, (std::vector<std::string>{"WinMain : token : -d\n", "WinMain : token : \"a\n",
                                                  "WinMain : token : b\"\n",
                                                  "WinMain : token : " + longName + "\n"}));
    EXPECT_EQ(cl.directory, "a b");
    EXPECT_EQ(cl.filePath, "");
    EXPECT_EQ(cl.refused, longName);
}

// 259 characters fit the path buffer; one more is refused, never cut to
// the name of another file. A line past 1023 characters is refused whole.
TEST(CommandLine, ValuesAndLinesPastTheirLimitsAreRefused) {
    struct Case {
        std::string line;
        std::string directory, file, refused;
    };
    const std::string fits(259, 'f'), over(260, 'o');
    const std::string longLine = std::string(1020, ' ') + "abcdef";
    const Case cases[] = {
        {fits, "", fits, ""},
        {over, "", "", over},
        {"-d " + over + " a.tif", "", "a.tif", over},
        {"\"" + over.substr(0, 100) + " " + over.substr(100) + "\"", "", "",
         over.substr(0, 100) + " " + over.substr(100)},
        {"a.tif " + over + " b.tif", "", "b.tif", over},
        {longLine, "", "", longLine},
        {std::string(1023 - 5, ' ') + "a.tif", "", "a.tif", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        const CommandLine cl = ParseCommandLine(c.line.c_str());
        EXPECT_EQ(cl.directory, c.directory);
        EXPECT_EQ(cl.filePath, c.file);
        EXPECT_EQ(cl.refused, c.refused);
    }
}

// Arguments a Linux program gets are already split: each is one value as
// given, with its runs of spaces, its quotes and its leading dash.
TEST(CommandLine, ArgumentsAreTakenAsGiven) {
    struct Case {
        std::vector<const char*> args;
        std::string directory, file, refused;
    };
    const std::string over(260, 'o');
    const Case cases[] = {
        {{"-d", "/app  dir", "/scans/a  b.tif"}, "/app  dir", "/scans/a  b.tif", ""},
        {{"\"quoted\".tif"}, "", "\"quoted\".tif", ""},
        {{"\"/scans/open"}, "", "\"/scans/open", ""},
        {{"-scan.tif", "-d", "-d"}, "-d", "-scan.tif", ""},
        {{"-D", "a.tif"}, "", "a.tif", ""},
        {{" leading and trailing "}, "", " leading and trailing ", ""},
        {{"a.tif", "-d"}, "", "a.tif", ""},
        {{"-d", over.c_str(), "a.tif"}, "", "a.tif", over},
        {{over.c_str()}, "", "", over},
        {{}, "", "", ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"Pelorin"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::vector<std::string> traces;
        SetDebugOutputSink([&](const char* text) { traces.emplace_back(text); });
        const CommandLine cl = ParseArguments(static_cast<int>(argv.size()), argv.data());
        SetDebugOutputSink(nullptr);
        SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
        EXPECT_EQ(cl.directory, c.directory);
        EXPECT_EQ(cl.filePath, c.file);
        EXPECT_EQ(cl.refused, c.refused);
        ASSERT_EQ(traces.size(), c.args.size());
        for (std::size_t i = 0; i < c.args.size(); ++i)
            EXPECT_EQ(traces[i], std::string("WinMain : token : ") + c.args[i] + "\n");
    }
}

}  // namespace
