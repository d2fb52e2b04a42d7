// plotsrv --inspect on packs whose blocks are whole, and on packs whose
// announced sizes are wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/plotsrv/inspect.h"

namespace {

// Each case hands InspectPack a pack held in memory and checks its return value and a piece of the
// report it prints. The report goes to a memory stream, so no file is needed. A pack whose blocks
// match their announced sizes gives 0, any mismatch in the table gives 1.
struct PackCase {
    const char* name;
    std::string pack;
    int result;
    const char* shows;
};

class Inspect : public ::testing::TestWithParam<PackCase> {};

TEST_P(Inspect, ChecksEveryBlocksSize) {
    const PackCase c = GetParam();
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    const int rc = InspectPack(reinterpret_cast<const unsigned char*>(c.pack.data()), c.pack.size(), out);
    // The stream must be closed before text and size are read, since they are settled only then.
    // The buffer belongs to the caller, hence the free after the copy.
    std::fclose(out);
    const std::string shown(text, size);
    std::free(text);
    EXPECT_EQ(rc, c.result) << shown;
    EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
}

const std::string kHead = "##JobPack2\n##JobSettingStart\nJobName=j\nStartTime=t\nPrintFile=1,0,0,1\n##JobSettingEnd\n"
                          "##FileSettingStart=1\nFileName=a.plt\n##FileSettingEnd=1\n";

// The size counts the bytes after "===", line breaks included: "ab\ncd" is 5. In CutShort, 30 are
// announced but the pack stops after 3.
INSTANTIATE_TEST_SUITE_P(
    Packs, Inspect,
    ::testing::Values(
        PackCase{"Whole", kHead + "##FileBodyStart=1\nBinSize=5\n===ab\ncd##FileBodyEnd=1\n", 0, "FileBody 1: 5 bytes"},
        PackCase{"FontBlock", kHead + "##StampFontStart=1\nStamp_FontT1name=F\nStamp_FontFlags=0\nBinSize=2\n===%!##StampFontEnd=1\n",
                 0, "StampFont 1: 2 bytes, Stamp_FontT1name=F"},
        PackCase{"Longer", kHead + "##FileBodyStart=1\nBinSize=3\n===abcde##FileBodyEnd=1\n", 1, "announced 3 bytes, holds 5"},
        PackCase{"CutShort", kHead + "##FileBodyStart=1\nBinSize=30\n===abc", 1, "the pack ends after 3"},
        PackCase{"NoSize", kHead + "##StampImageStart=1\n===abc##StampImageEnd=1\n", 1, "no BinSize"},
        PackCase{"SettingsNotEnded", "##JobPack2\n##JobSettingStart\nJobName=j\n", 1, "not ended"},
        PackCase{"F2", "##VyrF2 V1.0\nPrinter=P\n\n[Data]\nDATA", 0, "data: 4 bytes"}),
    [](const auto& p) { return p.param.name; });

}  // namespace
