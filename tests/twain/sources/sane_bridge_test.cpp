// sane.ds driven as the manager drives it, with SANE's test backend: what
// a page says of itself in state 6, while the device scans and refuses to
// be asked, is what it was scanned with.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "source_harness.h"
#include "twain/sources/sane/sane_settings_triplet.h"

// The test backend runs in this process: its reader threads' buffers, lost
// when it cancels them, are its own (the leak checker of a sanitized build
// asks for this list by name).
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace {

constexpr char kModule[] = "sane.ds";
constexpr char kEnv[] = "VYR_SANE_CONFIG";

double Inches(const TW_FIX32& f) { return f.Whole + f.Frac / 65536.0; }

// SANE starts once per process and reads its configuration then: every
// test of this program gets the same one.
class SaneBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string dir = s_dir.File("sane.d");
        std::filesystem::create_directories(dir);
        WriteText(dir + "/dll.conf", "test\n");
        WriteText(dir + "/test.conf",
                  "number_of_devices 1\nmode Gray\ndepth 8\nresolution_min 1.0\nresolution_max 1200.0\n"
                  "resolution_quant 1.0\nresolution 50.0\ngeometry_min 0.0\ngeometry_max 200.0\n"
                  "geometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n");
        ::setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
    }

    static TempDir s_dir;
};

TempDir SaneBridge::s_dir;

TEST_F(SaneBridge, APageInTransferTellsItsResolutionAndFrame) {
    for (const char* source : {"Flatbed", "Automatic Document Feeder"}) {
        SCOPED_TRACE(source);
        SourceSession s(kModule, kEnv,
                        std::string("[Device]\nsource=") + source +
                            "\nresolution=100\ntl-x=10\ntl-y=20\nbr-x=60\nbr-y=50\n"
                            // read once the backend's reader sends (see vyrscan_sane_test.cpp)
                            "select-fd=yes\n");
        ASSERT_EQ(s.Open(), kOk);
        s.SetUpTransfer();
        ASSERT_EQ(s.Set(CAP_XFERCOUNT, TWTY_INT16, 2), kOk);
        ASSERT_EQ(s.Enable(), kOk);
        for (int sheet = 1; sheet <= (std::string(source) == "Flatbed" ? 1 : 2); ++sheet) {
            SCOPED_TRACE(sheet);
            if (sheet == 1) s.ExpectXferReady();
            TW_IMAGEINFO info{};
            ASSERT_EQ(s.ImageInfo(&info), kOk);
            EXPECT_EQ(V(info.XResolution.Whole), 100);
            EXPECT_EQ(V(info.YResolution.Whole), 100);
            EXPECT_NEAR(V(info.ImageWidth), 50 / 25.4 * 100, 1.0);
            TW_IMAGELAYOUT layout{};
            ASSERT_EQ(s.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), kOk);
            EXPECT_NEAR(Inches(layout.Frame.Left), 10 / 25.4, 0.001);
            EXPECT_NEAR(Inches(layout.Frame.Top), 20 / 25.4, 0.001);
            EXPECT_NEAR(Inches(layout.Frame.Right), 60 / 25.4, 0.001);
            EXPECT_NEAR(Inches(layout.Frame.Bottom), 50 / 25.4, 0.001);
            const Page page = s.ReceivePage();
            EXPECT_EQ(page.lastRc, TWRC_XFERDONE);
            ASSERT_EQ(s.EndXfer(), kOk);
        }
    }
}

}  // namespace

namespace {

// The bridge's own triplet: the listing and the run's settings, in state 4.
TEST_F(SaneBridge, ItsOwnTripletListsAndSetsTheDevicesOptionsWhileItIsIdle) {
    SourceSession s(kModule, kEnv, "[Device]\nresolution=100\n");
    ASSERT_EQ(s.Open(), kOk);
    // With too little room the source says how much it needs and writes nothing.
    char small[8] = "unset";
    TW_SANESETTINGS request;
    request.pText = small;
    request.TextSize = sizeof small;
    ASSERT_EQ(s.Call(DG_CONTROL, DAT_SANESETTINGS, MSG_GET, &request), kOk);
    EXPECT_GT(request.TextLength, 1000u);
    EXPECT_STREQ(small, "unset");
    std::vector<char> room(request.TextLength + 1, 'x');
    request.pText = room.data();
    request.TextSize = static_cast<TW_UINT32>(room.size());
    ASSERT_EQ(s.Call(DG_CONTROL, DAT_SANESETTINGS, MSG_GET, &request), kOk);
    const std::string listing(room.data());
    EXPECT_EQ(listing.size(), request.TextLength);
    EXPECT_NE(listing.find("    --resolution 1..1200dpi (in steps of 1) [100]\n"), std::string::npos) << listing;

    struct Case {
        const char* settings;
        Result result;
        const char* reason;
        double dpi;  // ICAP_XRESOLUTION afterwards
    };
    for (const Case& c :
         {Case{"[Device]\nresolution=5000\n", Failed(TWCC_BADVALUE), "option resolution: 5000 is out of range 1..1200",
               100},
          Case{"[Source]\nResolution=300\n", kOk, "", 300},
          Case{"[Source]\nWidth=0\n", Failed(TWCC_BADVALUE), "Width: 0 is not more than 0 millimetres", 300}}) {
        SCOPED_TRACE(c.settings);
        request.pSettings = c.settings;
        EXPECT_EQ(s.Call(DG_CONTROL, DAT_SANESETTINGS, MSG_SET, &request), c.result);
        EXPECT_EQ(std::string(room.data(), request.TextLength), c.reason);
        EXPECT_EQ(s.Current(ICAP_XRESOLUTION), FixWord(c.dpi));
    }
    // A device that scans is not asked.
    s.SetUpTransfer();
    ASSERT_EQ(s.Enable(), kOk);
    EXPECT_EQ(s.Call(DG_CONTROL, DAT_SANESETTINGS, MSG_GET, &request), Failed(TWCC_SEQERROR));
}

}  // namespace
