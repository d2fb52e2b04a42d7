// The foreign "Generic Sheet Scanner": standard capabilities only, one
// fixed page size and resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "source_harness.h"
#include "drawgen/drawgen.h"

namespace {

constexpr char kModule[] = "generic.ds";
constexpr char kEnv[] = "VYR_GENERIC_CONFIG";

TEST(GenericSource, Identity) {
    SourceSession s(kModule, kEnv, "");
    const TW_IDENTITY id = s.Identity();
    EXPECT_STREQ(id.ProductName, "Generic Sheet Scanner");
    EXPECT_STREQ(id.Manufacturer, "Generic");
    EXPECT_EQ(V(id.SupportedGroups), DG_CONTROL | DG_IMAGE);
}

TEST(GenericSource, KnowsNoCustomCapability) {
    TempDir traceDir;
    SourceSession s(kModule, kEnv, "[Trace]\nFile=" + traceDir.File("t") + "\n");
    ASSERT_EQ(s.Open(), kOk);
    for (TW_UINT16 cap = 0x8001; cap <= 0x8014; ++cap) {
        SCOPED_TRACE(cap);
        EXPECT_EQ(s.Get(cap), Failed(TWCC_BADCAP));
        EXPECT_EQ(s.Set(cap, TWTY_UINT16, 0), Failed(TWCC_BADCAP));
    }
    Container supported;
    ASSERT_EQ(s.Get(CAP_SUPPORTEDCAPS, &supported), kOk);
    std::vector<TW_UINT32> caps = supported.items;
    std::sort(caps.begin(), caps.end());
    const std::vector<TW_UINT32> standard{CAP_XFERCOUNT,    ICAP_PIXELTYPE,    ICAP_UNITS,
                                          ICAP_XFERMECH,    CAP_SUPPORTEDCAPS, ICAP_AUTOBRIGHT,
                                          ICAP_BRIGHTNESS,  ICAP_XRESOLUTION,  ICAP_YRESOLUTION,
                                          ICAP_PIXELFLAVOR, ICAP_BITDEPTH,     ICAP_UNDEFINEDIMAGESIZE};
    std::vector<TW_UINT32> sorted = standard;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(caps, sorted);
    ASSERT_EQ(s.Close(), kOk);
    const std::string trace = ReadText(traceDir.File("t"));
    EXPECT_NE(trace.find("DG_CONTROL DAT_CAPABILITY MSG_SET 0x8002 TWON_ONEVALUE TWTY_UINT16 0 -> TWRC_FAILURE "
                         "TWCC_BADCAP\n"),
              std::string::npos)
        << trace;
}

TEST(GenericSource, StandardNegotiationOfTheLibrary) {
    SourceSession s(kModule, kEnv, "");
    ASSERT_EQ(s.Open(), kOk);
    EXPECT_EQ(s.Set(ICAP_UNDEFINEDIMAGESIZE, TWTY_BOOL, 1), kOk);
    EXPECT_EQ(s.Set(CAP_XFERCOUNT, TWTY_INT16, 1), kOk);
    EXPECT_EQ(s.Set(ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_VANILLA), kOk);
    EXPECT_EQ(s.Set(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), kOk);
    EXPECT_EQ(s.Set(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), kOk);
    Container res;
    ASSERT_EQ(s.Get(ICAP_XRESOLUTION, &res), kOk);
    EXPECT_EQ(res.conType, TWON_RANGE);
    EXPECT_EQ(res.current, FixWord(200));
    EXPECT_EQ(res.min, FixWord(200));
    EXPECT_EQ(res.max, FixWord(200));
    EXPECT_EQ(s.Set(ICAP_XRESOLUTION, TWTY_FIX32, FixWord(400)), Failed(TWCC_BADVALUE)) << "one resolution only";
}

TEST(GenericSource, PagesAtItsOwnSizeWithTheirLength) {
    const struct {
        std::string config;
        int width, height, dpi;
    } cases[] = {
        {"", 1654, 2339, 200},  // A4 at 200 dpi
        {"[Source]\nPageSize=A3-L\nResolution=100\nSeed=9\n", 1654, 1169, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        SourceSession s(kModule, kEnv, c.config);
        ASSERT_EQ(s.Open(), kOk);
        s.SetUpTransfer();
        ASSERT_EQ(s.Enable(), kOk);  // the library enables a foreign source with its interface shown
        s.ExpectXferReady();
        const Page page = s.ReceivePage();
        EXPECT_EQ(V(page.infoBefore.ImageWidth), c.width);
        EXPECT_EQ(V(page.infoBefore.ImageLength), c.height) << "the length is known beforehand";
        EXPECT_EQ(V(page.infoBefore.XResolution.Whole), c.dpi);
        const std::uint32_t seed = c.config.empty() ? 1 : 9;
        EXPECT_EQ(page.rows, drawgen::GeneratePage(drawgen::PageSpec{c.width, c.height, c.dpi, seed}));
        TW_UINT16 count = 0;
        ASSERT_EQ(s.EndXfer(&count), kOk);
        EXPECT_EQ(count, 0xFFFF) << "the transfer count stays at its power-on -1";
    }
}

TEST(GenericSource, RefusesABadConfiguration) {
    for (const char* config : {"[Source]\nPageSize=Letterish\n", "[Source]\nResolution=5000\n"}) {
        SourceSession s(kModule, kEnv, config);
        EXPECT_EQ(s.Open(), Failed(TWCC_OPERATIONERROR)) << config;
    }
}

}  // namespace
