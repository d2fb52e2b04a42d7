// The scan parameter negotiation as the source receives it.
#include <algorithm>

#include "tests/scanlib/twain/twain_fixture.h"

namespace {

// A record with every switch on that a drawing scan uses.
ScanSetInfo Drawing() {
    // The tests change single fields of this record and expect the rest as set here, so a new
    // value here moves the expected lists too.
    ScanSetInfo s;
    s.bAutoStart = 1;
    s.nAutoStartTime = 5;
    s.nResolution = 200;
    s.nLengthControl = 0;
    s.nImageSize = 3;
    s.nImageLength = 1;
    s.nBWMode = 0;
    s.bBackgroundClear = 1;
    s.bAutoBright = 1;
    s.nThreshold = 9;
    s.nSharpness = 2;
    s.bMirror = 0;
    s.bReverse = 1;
    s.nScanWaitTime = 10;
    s.nDespeckle = 3;
    s.nZoomMode = 0;
    // Not 100 although zoom is off, so a test can see whether the negotiation wrote to the record.
    s.fZoomPercent = 50.0f;
    s.nZoomDocSrc = 2;
    s.nZoomDocDst = 4;
    s.bZoomSelect = 0;
    s.bPanelOperation = 1;
    return s;
}

class Negotiation : public TwainTest {
protected:
    // Opens the first installed source and negotiates info with it.
    std::vector<std::string> Negotiate(ScanSetInfo& info, int panelControl = 1) {
        CVyrTwTestPeer p(m_tw);
        // A connection left from an earlier call must go first, since opening the manager twice is
        // refused.
        m_tw.CloseConnection(m_hwnd);
        m_tw.SetCurrentDirectoryA(m_dir.path().c_str());
        EXPECT_EQ(p.TWOpenDSM(m_hwnd), 1);
        EXPECT_EQ(p.TWOpenDS(m_hwnd), 1);
        m_tw.bPanelControl = panelControl;
        // Drops what the opening left in the trace, so that Settings returns the negotiation
        // alone. The source stays open afterwards for tests that read it back.
        ClearTrace();
        p.TWNegotiatio(m_hwnd, &info, ".tif");
        return Settings();
    }
    void TearDown() override {
        // Must come before the base class destroys m_hwnd, the window the session was opened with.
        m_tw.CloseConnection(m_hwnd);
        TwainTest::TearDown();
    }
    static bool Has(const std::vector<std::string>& settings, const std::string& s) {
        return std::find(settings.begin(), settings.end(), s) != settings.end();
    }
    // Matches any part of an entry, so ICAP_ZOOM covers every zoom capability and a reset counts
    // too. CAP_AUTOSTART would also find CAP_AUTOSTARTTIME.
    static bool Mentions(const std::vector<std::string>& settings, const std::string& cap) {
        return std::any_of(settings.begin(), settings.end(),
                           [&](const std::string& s) { return s.find(cap) != std::string::npos; });
    }

    CVyrTw m_tw;
};

TEST_F(Negotiation, TheExpectedScannerGetsEverySettingInOrder) {
    Install({"vyrw10"});
    ScanSetInfo info = Drawing();
    // Sharpness and the zoom positions go out one lower than in the record (2 as 1, 4 as 3), and
    // the zoom percentage in tenths, 100.0 as 1000. The panel capability is set to 0 at the start
    // and to 1 after the scan settings, just before the zoom.
    const std::vector<std::string> expected = {
        "CAP_SCANPANELOPE 0",  "ICAP_PIXELTYPE 0",         "ICAP_BITDEPTH 1",    "ICAP_BWMODE 0",
        "ICAP_BACKGROUNDCLEAR 1", "ICAP_DESPECKLE 3",      "ICAP_XRESOLUTION 200", "ICAP_AUTOBRIGHT 1",
        "ICAP_BRIGHTNESS 0",   "ICAP_SHARPNESS 1",         "ICAP_MIRROR 0",      "ICAP_REVERSE 1",
        "ICAP_UNDEFINEDIMAGESIZE 1", "ICAP_LENGTHCONTROL 0", "ICAP_IMAGESIZE 3", "ICAP_LANDSCAPE 1",
        "CAP_XFERCOUNT 1",     "CAP_AUTOSTART 1",          "CAP_AUTOSTARTTIME 5", "CAP_SCANWAITTIME 10",
        "ICAP_PIXELFLAVOR 1",  "CAP_SCANPANELOPE 1",       "ICAP_ZOOMSELECT 0",  "ICAP_ZOOMMODE 0",
        "ICAP_ZOOMPERCENT 1000", "ICAP_ZOOMDOCSRC 1",      "ICAP_ZOOMDOCDST 3",
    };
    EXPECT_EQ(Negotiate(info), expected);
    // Settings leaves gets out, so the size mode question is looked up in the trace itself.
    EXPECT_EQ(Trace("MSG_GET CAP_SIZEMODE").size(), 1u);
    EXPECT_EQ(info.fZoomPercent, 100.0f);  // zoom off: the record is set to 100 %
    for (const auto& box : TakeShownMessageBoxes()) ADD_FAILURE() << box.request.caption << ": " << box.request.text;
}

TEST_F(Negotiation, AForeignSourceGetsThreeStandardSettings) {
    Install({"generic"});
    ScanSetInfo info = Drawing();
    // The whole list is compared, so a custom capability sent to a foreign source would fail the
    // test even if the source took it.
    EXPECT_EQ(Negotiate(info), (std::vector<std::string>{"ICAP_UNDEFINEDIMAGESIZE 1", "CAP_XFERCOUNT 1",
                                                          "ICAP_PIXELFLAVOR 1"}));
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

TEST_F(Negotiation, SetScanParamSendsEverythingToAnySource) {
    Install({"generic"});
    // A fresh object without an open session: SetScanParam opens one and closes it again, as the
    // last check shows.
    CVyrTw tw;
    tw.SetCurrentDirectoryA(m_dir.path().c_str());
    ScanSetInfo info = Drawing();
    ClearTrace();
    EXPECT_EQ(tw.SetScanParam(m_hwnd, &info, ".pdf"), -1);
    // The 27 settings of the expected scanner, less two for the panel and five for the zoom, make
    // the 20 counted below.
    const auto settings = Settings();
    EXPECT_TRUE(Has(settings, "0x8002 0"));  // ICAP_BWMODE, a name the foreign source doesn't know
    EXPECT_TRUE(Has(settings, "ICAP_XRESOLUTION 200"));
    EXPECT_TRUE(Has(settings, "0x800A 1"));  // ICAP_LANDSCAPE
    EXPECT_EQ(settings.size(), 20u);  // the settings of the expected scanner without the panel's
    // The foreign source refuses the custom ones, one box each, and the negotiation goes on.
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].request.caption, "DSMEntry error");
    EXPECT_EQ(boxes[0].request.text, "DG_CONTROL/DAT_CAPABILITY/MSG_GET/CAP_SIZEMODE\nTWRC_FAILURE\nTWCC_BADCAP");
    EXPECT_EQ(tw.TWIsDSMOpen() + tw.TWIsDSOpen(), 0);
}

TEST_F(Negotiation, Variations) {
    // Installed once, ahead of the loop, because creating a link that already exists throws.
    Install({"vyrw10"});
    struct Case {
        const char* what;
        void (*change)(ScanSetInfo&);
        std::vector<std::string> present;
        std::vector<std::string> absent;  // capabilities neither set nor reset
    };
    // Some expected values differ from the record. Automatic brightness goes out as 0 in
    // black-and-white mode 2 or without background clearing, though bAutoBright is 1. Zoom raises
    // 200 dpi to 400. Image size 5 is sent as 6, threshold 1 as -1000, and zoom position 0 as 14,
    // while 3 becomes 2.
    const Case cases[] = {
        {"black-and-white mode 2", [](ScanSetInfo& s) { s.nBWMode = 2; },
         {"ICAP_BWMODE 2", "ICAP_AUTOBRIGHT 0"}, {"ICAP_BACKGROUNDCLEAR", "ICAP_DESPECKLE"}},
        {"no background clearing, no despeckle",
         [](ScanSetInfo& s) { s.bBackgroundClear = 0, s.nDespeckle = 0; },
         {"reset ICAP_BACKGROUNDCLEAR", "reset ICAP_DESPECKLE", "ICAP_AUTOBRIGHT 0"}, {}},
        {"zoom forces 400 dpi", [](ScanSetInfo& s) { s.bZoomSelect = 1, s.nResolution = 200; },
         {"ICAP_XRESOLUTION 400", "ICAP_ZOOMSELECT 1", "ICAP_ZOOMPERCENT 500", "ICAP_ZOOMDOCDST 3"}, {}},
        {"a size that takes no landscape",
         [](ScanSetInfo& s) { s.nImageSize = 5, s.nLengthControl = 0, s.nImageLength = 1; },
         {"reset ICAP_LANDSCAPE", "ICAP_IMAGESIZE 6"}, {"ICAP_IMAGELENGTH"}},
        {"synchro", [](ScanSetInfo& s) { s.nLengthControl = 1; }, {"ICAP_LENGTHCONTROL 1", "reset ICAP_LANDSCAPE"},
         {}},
        {"zoom positions shift in size mode 0",
         [](ScanSetInfo& s) { s.bZoomSelect = 1, s.nZoomDocSrc = 0, s.nZoomDocDst = 3; },
         {"ICAP_ZOOMDOCSRC 14", "ICAP_ZOOMDOCDST 2"}, {}},
        {"no automatic start", [](ScanSetInfo& s) { s.bAutoStart = 0; }, {"CAP_AUTOSTART 0"}, {"CAP_AUTOSTARTTIME"}},
        {"threshold and sharpness", [](ScanSetInfo& s) { s.nThreshold = 1, s.nSharpness = 1; },
         {"ICAP_BRIGHTNESS -1000", "ICAP_SHARPNESS 0"}, {}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh record, since both the change and the negotiation can
        // write to it.
        ScanSetInfo info = Drawing();
        c.change(info);
        const auto settings = Negotiate(info);
        for (const std::string& s : c.present) EXPECT_TRUE(Has(settings, s)) << c.what << ": " << s;
        for (const std::string& s : c.absent) EXPECT_FALSE(Mentions(settings, s)) << c.what << ": " << s;
        m_tw.CloseConnection(m_hwnd);
    }
    TakeShownMessageBoxes();
}

TEST_F(Negotiation, WithoutPanelControlThePanelAndZoomAreLeftAlone) {
    Install({"vyrw10"});
    ScanSetInfo info = Drawing();
    const auto settings = Negotiate(info, 0);
    EXPECT_FALSE(Mentions(settings, "CAP_SCANPANELOPE"));
    EXPECT_FALSE(Mentions(settings, "ICAP_ZOOM"));
    // The step that sets an unused zoom to 100 % is skipped too.
    EXPECT_EQ(info.fZoomPercent, 50.0f);
}

TEST_F(Negotiation, SizeModeOneSendsTheLength) {
    Install({"vyrw10"});
    ConfigureW10("[Source]\nSizeMode=1\n");
    ScanSetInfo info = Drawing();
    // In size mode 1, size 10 is sent as 23, and the length goes out as a capability of its own,
    // 12 as 24, in place of the landscape switch.
    info.nImageSize = 10;
    info.nImageLength = 12;
    info.bZoomSelect = 1;
    info.nZoomDocSrc = 0;
    info.nZoomDocDst = 11;
    const auto settings = Negotiate(info);
    EXPECT_TRUE(Has(settings, "ICAP_IMAGESIZE 23"));
    EXPECT_TRUE(Has(settings, "ICAP_IMAGELENGTH 24"));
    EXPECT_FALSE(Mentions(settings, "ICAP_LANDSCAPE"));
    EXPECT_TRUE(Has(settings, "ICAP_ZOOMDOCSRC 14"));
    EXPECT_TRUE(Has(settings, "ICAP_ZOOMDOCDST 14"));  // position 11 is "no size", sent as 14
}

TEST_F(Negotiation, ReadBackInvertsTheNegotiation) {
    Install({"vyrw10"});
    ScanSetInfo info = Drawing();
    info.bZoomSelect = 1;
    info.fZoomPercent = 50.0f;
    info.nBWMode = 1;
    Negotiate(info);
    // Cleared so that the values below can only come from the source, which Negotiate left open.
    m_tw.ScanInfo = ScanSetInfo{};
    CVyrTwTestPeer(m_tw).GetScanParam(m_hwnd);
    const ScanSetInfo& r = m_tw.ScanInfo;
    EXPECT_EQ(r.nLengthControl, info.nLengthControl);
    EXPECT_EQ(r.nImageSize, info.nImageSize);
    EXPECT_EQ(r.nImageLength, info.nImageLength);
    EXPECT_EQ(r.nBWMode, 1);
    EXPECT_EQ(r.bBackgroundClear, 1);
    EXPECT_EQ(r.nDespeckle, 3);
    EXPECT_EQ(r.bAutoBright, 1);
    EXPECT_EQ(r.nSharpness, 2);
    EXPECT_EQ(r.bReverse, 1);
    EXPECT_EQ(r.bZoomSelect, 1);
    EXPECT_EQ(r.fZoomPercent, 50.0f);
    EXPECT_EQ(r.nZoomDocSrc, info.nZoomDocSrc);
    EXPECT_EQ(r.nZoomDocDst, info.nZoomDocDst);
    for (const auto& box : TakeShownMessageBoxes()) ADD_FAILURE() << box.request.caption << ": " << box.request.text;

    // A zoom of 100 % reads back as no zoom.
    info.fZoomPercent = 100.0f;
    // bZoomSelect is still 1 in info, and ScanInfo still holds the 50 % from the first read, so
    // both checks need a real second read.
    Negotiate(info);
    CVyrTwTestPeer(m_tw).GetScanParam(m_hwnd);
    EXPECT_EQ(m_tw.ScanInfo.fZoomPercent, 100.0f);
    EXPECT_EQ(m_tw.ScanInfo.bZoomSelect, 0);
}

TEST_F(Negotiation, QuestionsInTemporarySessions) {
    // Each question opens a session and closes it again, so a changed settings file takes effect
    // at the next one. GetSizeMode answers with the mode itself, 0 or 1 here, or with a code: 100
    // without a manager, 200 without a source, 300 when the source refuses the capability.
    CVyrTw tw;
    tw.SetCurrentDirectoryA(m_dir.path().c_str());
    EXPECT_EQ(tw.GetSizeMode(m_hwnd), 200);  // no source
    EXPECT_EQ(tw.IsValidScanPanelControl(m_hwnd), 0);
    TakeShownMessageBoxes();

    Install({"vyrw10"});
    EXPECT_EQ(tw.GetSizeMode(m_hwnd), 0);
    EXPECT_EQ(tw.IsValidScanPanelControl(m_hwnd), 1);
    ConfigureW10("[Source]\nSizeMode=1\n");
    EXPECT_EQ(tw.GetSizeMode(m_hwnd), 1);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());

    ConfigureW10("[Source]\nProductName=Other\n[Faults]\nRefuseCap=CAP_SIZEMODE,CAP_SCANPANELOPE\n");
    EXPECT_EQ(tw.GetSizeMode(m_hwnd), 300);
    EXPECT_EQ(TakeShownMessageBoxes().size(), 1u);
    EXPECT_EQ(tw.IsValidScanPanelControl(m_hwnd), 0);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());  // asked quietly
    EXPECT_EQ(tw.TWIsDSMOpen() + tw.TWIsDSOpen(), 0);

    // Removes the link in the test's Windows directory, not the built library.
    std::filesystem::remove(m_windir.File("Twain_32.dll"));
    EXPECT_EQ(tw.GetSizeMode(m_hwnd), 100);
}

}  // namespace
