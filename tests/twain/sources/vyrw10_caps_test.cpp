// The W-10 scanner's identity and capability negotiation: containers and
// power-on values, refused values, states, resets and the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "twain/sources/vyrw10/vyrw10_sizes.h"
#include "twain/w10_capabilities.h"
#include "source_harness.h"

namespace {

using namespace vyrw10;

constexpr char kModule[] = "vyrw10.ds";
constexpr char kEnv[] = "VYR_W10_CONFIG";

TW_UINT32 Word(TW_UINT16 itemType, double v) {
    return itemType == TWTY_FIX32 ? FixWord(v) : static_cast<TW_UINT32>(static_cast<std::int32_t>(v));
}

struct PowerOn {
    TW_UINT16 cap;
    TW_UINT16 conType;
    TW_UINT16 itemType;
    double current;
    std::vector<double> items = {};     // enumerations
    double min = 0, max = 0, step = 0;  // ranges
};

std::vector<PowerOn> PowerOnTable(int sizeMode) {
    const std::vector<double> sheets{0, 1, 2, 3, 4, 6, 7, 8, 9, 14};
    const std::vector<double> widths{14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    std::vector<double> sizes = sizeMode == 0 ? sheets : widths;
    std::vector<double> sizesOrNone = sizes;
    sizesOrNone.push_back(255);
    std::vector<double> lengths;
    for (int l = 11; l <= 27; ++l) lengths.push_back(l);
    const double zoomDefault = sizeMode == 0 ? 0 : 14;
    return {
        {CAP_XFERCOUNT, TWON_ONEVALUE, TWTY_INT16, -1},
        {ICAP_PIXELTYPE, TWON_ENUMERATION, TWTY_UINT16, TWPT_BW, {TWPT_BW}},
        {ICAP_UNITS, TWON_ENUMERATION, TWTY_UINT16, TWUN_INCHES, {TWUN_INCHES}},
        {ICAP_XFERMECH, TWON_ENUMERATION, TWTY_UINT16, TWSX_NATIVE, {TWSX_NATIVE, TWSX_MEMORY}},
        {ICAP_PIXELFLAVOR, TWON_ONEVALUE, TWTY_UINT16, TWPF_CHOCOLATE},
        {ICAP_BITDEPTH, TWON_ONEVALUE, TWTY_UINT16, 1},
        {ICAP_UNDEFINEDIMAGESIZE, TWON_ONEVALUE, TWTY_BOOL, 0},
        {ICAP_AUTOBRIGHT, TWON_ONEVALUE, TWTY_BOOL, 0},
        {ICAP_BRIGHTNESS, TWON_RANGE, TWTY_FIX32, 0, {}, -1000, 1000, 125},
        {ICAP_XRESOLUTION, TWON_RANGE, TWTY_FIX32, 400, {}, 100, 800, 1},
        {ICAP_YRESOLUTION, TWON_RANGE, TWTY_FIX32, 400, {}, 100, 800, 1},
        {CAP_SIZEMODE, TWON_ONEVALUE, TWTY_UINT16, static_cast<double>(sizeMode)},
        {ICAP_BWMODE, TWON_ENUMERATION, TWTY_UINT16, 0, {0, 1, 2}},
        {ICAP_BACKGROUNDCLEAR, TWON_ONEVALUE, TWTY_BOOL, 0},
        {ICAP_SHARPNESS, TWON_ENUMERATION, TWTY_UINT16, 0, {0, 1, 2, 3, 4}},
        {ICAP_MIRROR, TWON_ONEVALUE, TWTY_BOOL, 0},
        {ICAP_REVERSE, TWON_ONEVALUE, TWTY_BOOL, 0},
        {ICAP_LENGTHCONTROL, TWON_ONEVALUE, TWTY_BOOL, 1},
        {ICAP_IMAGESIZE, TWON_ENUMERATION, TWTY_UINT16, 255, sizesOrNone},
        {ICAP_IMAGELENGTH, TWON_ENUMERATION, TWTY_UINT16, 21, lengths},
        {ICAP_LANDSCAPE, TWON_ONEVALUE, TWTY_BOOL, 0},
        {CAP_AUTOSTART, TWON_ONEVALUE, TWTY_BOOL, 0},
        {CAP_AUTOSTARTTIME, TWON_ONEVALUE, TWTY_UINT16, 3},
        {CAP_SCANWAITTIME, TWON_ONEVALUE, TWTY_UINT16, 60},
        {ICAP_DESPECKLE, TWON_ONEVALUE, TWTY_INT16, 0},
        {CAP_SCANPANELOPE, TWON_ONEVALUE, TWTY_BOOL, 0},
        {ICAP_ZOOMSELECT, TWON_ONEVALUE, TWTY_BOOL, 0},
        {ICAP_ZOOMMODE, TWON_ENUMERATION, TWTY_UINT16, 0, {0, 1}},
        {ICAP_ZOOMPERCENT, TWON_RANGE, TWTY_INT16, 1000, {}, 250, 4000, 1},
        {ICAP_ZOOMDOCSRC, TWON_ENUMERATION, TWTY_UINT16, zoomDefault, sizes},
        {ICAP_ZOOMDOCDST, TWON_ENUMERATION, TWTY_UINT16, zoomDefault, sizes},
    };
}

TEST(W10Identity, AnswersBeforeAndAfterTheOpen) {
    SourceSession s(kModule, kEnv, "");
    TW_IDENTITY before = s.Identity();
    EXPECT_STREQ(before.ProductName, "VYR W-10 Scanner");
    EXPECT_STREQ(before.Manufacturer, "VYR");
    EXPECT_STREQ(before.ProductFamily, "W-10");
    EXPECT_STREQ(before.Version.Info, "W-10 simulated 1.0");
    EXPECT_EQ(V(before.Version.MajorNum), 1);
    EXPECT_EQ(V(before.Version.MinorNum), 0);
    EXPECT_EQ(V(before.ProtocolMajor), 1);
    EXPECT_EQ(V(before.ProtocolMinor), 7);
    EXPECT_EQ(V(before.SupportedGroups), DG_CONTROL | DG_IMAGE);

    TW_IDENTITY opened{};
    opened.Id = 1234;
    ASSERT_EQ(s.Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &opened), kOk);
    EXPECT_EQ(V(opened.Id), 1234u) << "the manager's id stays";
    EXPECT_STREQ(opened.ProductName, "VYR W-10 Scanner");
    TW_IDENTITY after{};
    after.Id = 9;
    ASSERT_EQ(s.Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &after), kOk);
    EXPECT_EQ(V(after.Id), 1234u);
    EXPECT_EQ(s.Open(), Failed(TWCC_MAXCONNECTIONS)) << "one application at a time";
}

TEST(W10Identity, ProductNameFromTheConfiguration) {
    for (const char* name : {"Kelvora", "kelvora"}) {
        SourceSession s(kModule, kEnv, std::string("[Source]\nProductName=") + name + "\n");
        EXPECT_STREQ(s.Identity().ProductName, name);
        ASSERT_EQ(s.Open(), kOk);
        EXPECT_STREQ(s.Identity().ProductName, name);
    }
    SourceSession s(kModule, kEnv, "[Source]\nProductName=" + std::string(40, 'x') + "\n");
    EXPECT_EQ(std::string(s.Identity().ProductName), std::string(32, 'x')) << "cut to the 32 characters of a TW_STR32";
}

void ExpectPowerOn(int sizeMode) {
    SCOPED_TRACE("size mode " + std::to_string(sizeMode));
    SourceSession s(kModule, kEnv, "[Source]\nSizeMode=" + std::to_string(sizeMode) + "\n");
    ASSERT_EQ(s.Open(), kOk);
    std::vector<TW_UINT32> listed;
    for (const PowerOn& p : PowerOnTable(sizeMode)) {
        SCOPED_TRACE("capability 0x" + [&] {
            std::ostringstream os;
            os << std::hex << p.cap;
            return os.str();
        }());
        listed.push_back(p.cap);
        for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT}) {
            Container c;
            ASSERT_EQ(s.Get(p.cap, &c, msg), kOk);
            EXPECT_EQ(c.conType, p.conType);
            EXPECT_EQ(c.itemType, p.itemType);
            EXPECT_EQ(c.current, Word(p.itemType, p.current));
            if (p.conType == TWON_ENUMERATION) {
                std::vector<TW_UINT32> items;
                for (double v : p.items) items.push_back(Word(p.itemType, v));
                EXPECT_EQ(c.items, items);
                EXPECT_EQ(c.defaultValue, Word(p.itemType, p.current));
            }
            if (p.conType == TWON_RANGE) {
                EXPECT_EQ(c.min, Word(p.itemType, p.min));
                EXPECT_EQ(c.max, Word(p.itemType, p.max));
                EXPECT_EQ(c.step, Word(p.itemType, p.step));
                EXPECT_EQ(c.defaultValue, Word(p.itemType, p.current));
            }
        }
    }
    Container supported;
    ASSERT_EQ(s.Get(CAP_SUPPORTEDCAPS, &supported), kOk);
    EXPECT_EQ(supported.conType, TWON_ARRAY);
    EXPECT_EQ(supported.itemType, TWTY_UINT16);
    listed.push_back(CAP_SUPPORTEDCAPS);
    std::sort(listed.begin(), listed.end());
    std::sort(supported.items.begin(), supported.items.end());
    EXPECT_EQ(supported.items, listed);
}

TEST(W10Capabilities, PowerOnContainersInBothSizeModes) {
    ExpectPowerOn(0);
    ExpectPowerOn(1);
}

TEST(W10Capabilities, SetTakesValuesOfTheListOrRangeOnly) {
    SourceSession s(kModule, kEnv, "");
    ASSERT_EQ(s.Open(), kOk);
    const Result bad = Failed(TWCC_BADVALUE);
    const Result badCap = Failed(TWCC_BADCAP);
    const struct {
        TW_UINT16 cap;
        TW_UINT16 itemType;
        TW_UINT32 word;
        Result expected;
        TW_UINT32 after = 0;  // the current value then, as the container holds it
    } cases[] = {
        // The library's own item types for pixel type and bit depth.
        {ICAP_PIXELTYPE, TWTY_FIX32, FixWord(0), kOk, TWPT_BW},
        {ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW, kOk, TWPT_BW},
        {ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY, bad},
        {ICAP_BITDEPTH, TWTY_UINT32, 1, kOk, 1},
        {ICAP_BITDEPTH, TWTY_UINT16, 8, bad},
        {ICAP_XRESOLUTION, TWTY_FIX32, FixWord(300), kOk, FixWord(300)},
        {ICAP_XRESOLUTION, TWTY_FIX32, FixWord(800), kOk, FixWord(800)},
        {ICAP_XRESOLUTION, TWTY_FIX32, FixWord(801), bad},
        {ICAP_XRESOLUTION, TWTY_FIX32, FixWord(99), bad},
        {ICAP_XRESOLUTION, TWTY_FIX32, FixWord(300.5), bad},
        {ICAP_BRIGHTNESS, TWTY_FIX32, FixWord(-125), kOk, FixWord(-125)},
        {ICAP_BRIGHTNESS, TWTY_FIX32, FixWord(130), bad},
        {ICAP_BWMODE, TWTY_UINT16, 2, kOk, 2},
        {ICAP_BWMODE, TWTY_UINT16, 3, bad},
        {ICAP_SHARPNESS, TWTY_UINT16, 4, kOk, 4},
        {ICAP_SHARPNESS, TWTY_UINT16, 5, bad},
        {ICAP_IMAGESIZE, TWTY_UINT16, 6, kOk, 6},
        {ICAP_IMAGESIZE, TWTY_UINT16, 5, bad},
        {ICAP_IMAGESIZE, TWTY_UINT16, 15, bad},  // a width of size mode 1
        {ICAP_IMAGELENGTH, TWTY_UINT16, 27, kOk, 27},
        {ICAP_IMAGELENGTH, TWTY_UINT16, 10, bad},
        {ICAP_ZOOMPERCENT, TWTY_INT16, 500, kOk, 500},
        {ICAP_ZOOMPERCENT, TWTY_INT16, 100, bad},
        {ICAP_DESPECKLE, TWTY_INT16, 3, kOk, 3},
        {ICAP_DESPECKLE, TWTY_INT16, 0xFFFF, bad},
        {CAP_AUTOSTARTTIME, TWTY_UINT16, 61, bad},
        {CAP_SCANWAITTIME, TWTY_UINT16, 600, kOk, 600},
        {CAP_XFERCOUNT, TWTY_INT16, 1, kOk, 1},
        {CAP_XFERCOUNT, TWTY_INT16, 0xFFFF, kOk, 0xFFFFFFFF},  // -1: as many as there are
        {CAP_XFERCOUNT, TWTY_INT16, 0, bad},
        {ICAP_MIRROR, TWTY_BOOL, 1, kOk, 1},
        {ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE, bad},
        {ICAP_LENGTHCONTROL, TWTY_STR32, 0, bad},
        {CAP_SIZEMODE, TWTY_UINT16, 1, badCap},
        {CAP_SUPPORTEDCAPS, TWTY_UINT16, 1, badCap},
        {0x8100, TWTY_UINT16, 1, badCap},
        {ICAP_CONTRAST, TWTY_FIX32, 0, badCap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("capability " + std::to_string(c.cap) + " item type " + std::to_string(c.itemType) + " word " +
                     std::to_string(c.word));
        const TW_UINT32 before = c.expected == bad ? s.Current(c.cap) : 0;
        EXPECT_EQ(s.Set(c.cap, c.itemType, c.word), c.expected);
        if (c.expected == kOk) {
            EXPECT_EQ(s.Current(c.cap), c.after);
        } else if (c.expected == bad) {
            EXPECT_EQ(s.Current(c.cap), before) << "a refused value changes nothing";
        }
    }
    EXPECT_EQ(s.Set(ICAP_MIRROR, TWTY_BOOL, 1, TWON_ENUMERATION), Failed(TWCC_BADVALUE)) << "one values only";
    EXPECT_EQ(s.Get(0x8100), Failed(TWCC_BADCAP));
}

TEST(W10Capabilities, ResolutionsMoveTogether) {
    SourceSession s(kModule, kEnv, "");
    ASSERT_EQ(s.Open(), kOk);
    ASSERT_EQ(s.Set(ICAP_XRESOLUTION, TWTY_FIX32, FixWord(250)), kOk);
    EXPECT_EQ(s.Current(ICAP_YRESOLUTION), FixWord(250));
    ASSERT_EQ(s.Set(ICAP_YRESOLUTION, TWTY_UINT16, 600), kOk) << "an integer for a real capability";
    EXPECT_EQ(s.Current(ICAP_XRESOLUTION), FixWord(600));
    ASSERT_EQ(s.Reset(ICAP_XRESOLUTION), kOk);
    EXPECT_EQ(s.Current(ICAP_YRESOLUTION), FixWord(400));
}

TEST(W10Capabilities, ResetAnswersThePowerOnValue) {
    SourceSession s(kModule, kEnv, "");
    ASSERT_EQ(s.Open(), kOk);
    const struct {
        TW_UINT16 cap;
        TW_UINT16 itemType;
        TW_UINT32 set;
        TW_UINT16 conType;
        TW_UINT32 powerOn;
    } cases[] = {
        {ICAP_LANDSCAPE, TWTY_BOOL, 1, TWON_ONEVALUE, 0},
        {ICAP_BACKGROUNDCLEAR, TWTY_BOOL, 1, TWON_ONEVALUE, 0},
        {ICAP_DESPECKLE, TWTY_INT16, 4, TWON_ONEVALUE, 0},
        {ICAP_BRIGHTNESS, TWTY_FIX32, FixWord(500), TWON_RANGE, FixWord(0)},
        {ICAP_IMAGESIZE, TWTY_UINT16, 2, TWON_ENUMERATION, 255},
        {ICAP_LENGTHCONTROL, TWTY_BOOL, 0, TWON_ONEVALUE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        ASSERT_EQ(s.Set(c.cap, c.itemType, c.set), kOk);
        Container reset;
        ASSERT_EQ(s.Reset(c.cap, &reset), kOk);
        EXPECT_EQ(reset.conType, c.conType);
        EXPECT_EQ(reset.current, c.powerOn);
        EXPECT_EQ(s.Current(c.cap), c.powerOn);
    }
    EXPECT_EQ(s.Reset(CAP_SIZEMODE), Failed(TWCC_BADCAP)) << "read-only";
    EXPECT_EQ(s.Reset(0x8100), Failed(TWCC_BADCAP));
}

TEST(W10Capabilities, SettingsOnlyInStateFourReadingsUpToSeven) {
    SourceSession s(kModule, kEnv, "");
    EXPECT_EQ(s.Get(ICAP_MIRROR), Failed(TWCC_SEQERROR)) << "not open yet";
    ASSERT_EQ(s.Open(), kOk);
    s.SetUpTransfer();
    ASSERT_EQ(s.Set(ICAP_XRESOLUTION, TWTY_FIX32, FixWord(100)), kOk);
    ASSERT_EQ(s.Set(ICAP_IMAGESIZE, TWTY_UINT16, 4), kOk);
    ASSERT_EQ(s.Enable(), kOk);
    const auto checkState = [&](const char* state) {
        SCOPED_TRACE(state);
        EXPECT_EQ(s.Set(ICAP_MIRROR, TWTY_BOOL, 1), Failed(TWCC_SEQERROR));
        EXPECT_EQ(s.Reset(ICAP_LANDSCAPE), Failed(TWCC_SEQERROR));
        EXPECT_EQ(s.Current(ICAP_MIRROR), 0u);
        EXPECT_EQ(s.Set(0x8100, TWTY_BOOL, 1), Failed(TWCC_BADCAP)) << "an unknown capability is unknown in any state";
    };
    checkState("5");
    s.ExpectXferReady();
    checkState("6");
    std::vector<std::uint8_t> buffer(104 * 10);
    TW_IMAGEMEMXFER xfer{};
    ASSERT_EQ(s.Block(buffer, &xfer), kOk);
    checkState("7");
}

// The lines a source writes for one short negotiation and one page.
TEST(W10Trace, LinesOfAShortNegotiation) {
    TempDir traceDir;
    const std::string traceFile = traceDir.File("trace.txt");
    SourceSession s(kModule, kEnv, "[Faults]\nRefuseCap=ICAP_BWMODE\n[Trace]\nFile=" + traceFile + "\n");
    s.Identity();  // before the open: not traced
    ASSERT_EQ(s.Open(), kOk);
    s.Get(CAP_SIZEMODE);
    s.Set(ICAP_PIXELTYPE, TWTY_FIX32, FixWord(0));
    s.Set(ICAP_BITDEPTH, TWTY_UINT32, 1);
    s.Set(ICAP_BWMODE, TWTY_UINT16, 2);
    s.Set(ICAP_XRESOLUTION, TWTY_FIX32, FixWord(100));
    s.Set(ICAP_BRIGHTNESS, TWTY_FIX32, FixWord(-1000));
    s.Set(ICAP_BRIGHTNESS, TWTY_FIX32, FixWord(132.25));
    s.Set(ICAP_DESPECKLE, TWTY_INT16, 0xFFFF);
    s.Reset(ICAP_LANDSCAPE);
    s.Set(0x8100, TWTY_UINT16, 1);
    s.Set(ICAP_IMAGESIZE, TWTY_UINT16, 4);
    s.Set(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY);
    s.Set(ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_VANILLA);
    s.Set(CAP_XFERCOUNT, TWTY_INT16, 1);
    PostMessage(s.Window(), WM_USER + 5, 0, 0);  // not the source's: not traced
    s.Enable();
    s.ExpectXferReady();
    TW_IMAGEINFO info{};
    s.ImageInfo(&info);
    std::vector<std::uint8_t> buffer(1 << 20);
    TW_IMAGEMEMXFER xfer{};
    s.Block(buffer, &xfer);
    s.EndXfer();
    s.Disable();
    s.Close();
    EXPECT_EQ(
        ReadText(traceFile),
        "DG_CONTROL DAT_IDENTITY MSG_OPENDS -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_GET CAP_SIZEMODE -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_SET ICAP_PIXELTYPE TWON_ONEVALUE TWTY_FIX32 0 -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_SET ICAP_BITDEPTH TWON_ONEVALUE TWTY_UINT32 1 -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_SET ICAP_BWMODE TWON_ONEVALUE TWTY_UINT16 2 -> TWRC_FAILURE TWCC_BADVALUE\n"
        "DG_CONTROL DAT_STATUS MSG_GET -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_SET ICAP_XRESOLUTION TWON_ONEVALUE TWTY_FIX32 100 -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_SET ICAP_BRIGHTNESS TWON_ONEVALUE TWTY_FIX32 -1000 -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_SET ICAP_BRIGHTNESS TWON_ONEVALUE TWTY_FIX32 132.25 -> TWRC_FAILURE "
        "TWCC_BADVALUE\n"
        "DG_CONTROL DAT_STATUS MSG_GET -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_SET ICAP_DESPECKLE TWON_ONEVALUE TWTY_INT16 -1 -> TWRC_FAILURE "
        "TWCC_BADVALUE\n"
        "DG_CONTROL DAT_STATUS MSG_GET -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_RESET ICAP_LANDSCAPE -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_SET 0x8100 TWON_ONEVALUE TWTY_UINT16 1 -> TWRC_FAILURE TWCC_BADCAP\n"
        "DG_CONTROL DAT_STATUS MSG_GET -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_SET ICAP_IMAGESIZE TWON_ONEVALUE TWTY_UINT16 4 -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_SET ICAP_XFERMECH TWON_ONEVALUE TWTY_UINT16 2 -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_SET ICAP_PIXELFLAVOR TWON_ONEVALUE TWTY_UINT16 1 -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_CAPABILITY MSG_SET CAP_XFERCOUNT TWON_ONEVALUE TWTY_INT16 1 -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_USERINTERFACE MSG_ENABLEDS -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_EVENT MSG_PROCESSEVENT -> TWRC_DSEVENT\n"
        "DG_IMAGE DAT_IMAGEINFO MSG_GET -> TWRC_SUCCESS\n"
        "DG_IMAGE DAT_IMAGEMEMXFER MSG_GET -> TWRC_XFERDONE\n"
        "DG_CONTROL DAT_PENDINGXFERS MSG_ENDXFER -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_USERINTERFACE MSG_DISABLEDS -> TWRC_SUCCESS\n"
        "DG_CONTROL DAT_IDENTITY MSG_CLOSEDS -> TWRC_SUCCESS\n");
}

TEST(W10Trace, RelativeTracePathBesideTheConfiguration) {
    SourceSession s(kModule, kEnv, "[Trace]\nFile=sub.trace\n");
    ASSERT_EQ(s.Open(), kOk);
    s.Get(0x9000);
    ASSERT_EQ(s.Close(), kOk);
    EXPECT_EQ(ReadText(s.Dir().File("sub.trace")),
              "DG_CONTROL DAT_IDENTITY MSG_OPENDS -> TWRC_SUCCESS\n"
              "DG_CONTROL DAT_CAPABILITY MSG_GET 0x9000 -> TWRC_FAILURE TWCC_BADCAP\n"
              "DG_CONTROL DAT_STATUS MSG_GET -> TWRC_SUCCESS\n"
              "DG_CONTROL DAT_IDENTITY MSG_CLOSEDS -> TWRC_SUCCESS\n");
}

}  // namespace
