/*
 * Feeds whole command lines to ParseCommandLine and checks the directory and file path it returns,
 * the trace it sends for each token, and the lengths at which it cuts.
 */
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

TEST(CommandLine, EveryTokenIsTracedAndLongValuesAreCut) {
    std::vector<std::string> traces;
    SetDebugOutputSink([&](const char* text) { traces.emplace_back(text); });
    const std::string longName(400, 'n');
    const CommandLine cl = ParseCommandLine(("-d  \"a b\" " + longName).c_str());
    // The sink writes to a local vector, so it is removed before that vector goes away and before
    // the second parse below.
    SetDebugOutputSink(nullptr);
    // Tokens are traced as split at blanks, so a quoted value appears in two pieces, and the long
    // name is traced in full although the stored path is cut to 259 characters.
    EXPECT_EQ(traces, (std::vector<std::string>{"WinMain : token : -d\n", "WinMain : token : \"a\n",
                                                  "WinMain : token : b\"\n",
                                                  "WinMain : token : " + longName + "\n"}));
    EXPECT_EQ(cl.filePath, std::string(259, 'n'));
    // Only the first 1023 characters of the line count.
    const CommandLine cut = ParseCommandLine((std::string(1020, ' ') + "abcdef").c_str());
    EXPECT_EQ(cut.filePath, "abc");
}

}  // namespace
