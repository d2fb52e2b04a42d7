// The session through our manager and data sources.
#include <cstring>

#include "platform/base/local_time.h"
#include "tests/scanlib/twain/twain_fixture.h"

namespace {

using Session = TwainTest;

// The three session flags taken together, so that one comparison checks a whole state.
struct Flags {
    int dsm, ds, enabled;
    bool operator==(const Flags&) const = default;
};
Flags FlagsOf(const CVyrTw& tw) { return {tw.TWIsDSMOpen(), tw.TWIsDSOpen(), tw.TWIsDSEnabled()}; }
// GoogleTest finds this by argument-dependent lookup and prints a mismatch as, say, {1,1,0}
// instead of raw bytes.
void PrintTo(const Flags& f, std::ostream* os) { *os << "{" << f.dsm << "," << f.ds << "," << f.enabled << "}"; }

TEST_F(Session, OpensTheExpectedScannerWhereverItIsListed) {
    Install({"generic", "vyrw10"});
    CVyrTw tw;
    // A member of the class, not the Windows call: it names the directory where the object looks
    // for files such as makeshift.ini, here the test's own.
    tw.SetCurrentDirectoryA(m_dir.path().c_str());
    CVyrTwTestPeer p(tw);
    ASSERT_EQ(p.TWOpenDSM(m_hwnd), 1);
    ASSERT_EQ(p.TWOpenDS(m_hwnd), 1);
    EXPECT_STREQ(tw.SourceID.ProductName, "VYR W-10 Scanner");
    EXPECT_EQ(tw.bOwnScanner, 1);
    EXPECT_EQ(p.TWCloseDS(m_hwnd), 1);
    // Closing the source also empties its product name, so a stale name can't be mistaken for an
    // open source.
    EXPECT_EQ(tw.SourceID.ProductName[0], '\0');

    // Neither matches: the manager's default, and not our own scanner. The
    // manager learns the names when it opens.
    tw.CloseConnection(m_hwnd);
    ConfigureW10("[Source]\nProductName=Other Scanner\n");
    ASSERT_EQ(p.TWOpenDSM(m_hwnd), 1);
    ASSERT_EQ(p.TWOpenDS(m_hwnd), 1);
    EXPECT_STREQ(tw.SourceID.ProductName, "Generic Sheet Scanner");
    EXPECT_EQ(tw.bOwnScanner, 0);
    tw.CloseConnection(m_hwnd);
    EXPECT_EQ(FlagsOf(tw), (Flags{0, 0, 0}));
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

TEST_F(Session, AnotherEditionExpectsItsNameExactly) {
    Install({"generic", "vyrw10"});
    WritePref("[OEM]\nOEM=KEL\n");
    struct Case {
        const char* productName;
        int own;
        const char* opened;
    };
    // In this edition the comparison is exact: a name that differs only in the case of one letter
    // isn't our own, nor is the one the default edition expects. The manager's default source is
    // opened instead, and the open still succeeds.
    const Case cases[] = {
        {"Kelvora", 1, "Kelvora"},
        {"kelvora", 0, "Generic Sheet Scanner"},
        {"VYR W-10 Scanner", 0, "Generic Sheet Scanner"},
    };
    for (const Case& c : cases) {
        // Must precede TWOpenDSM, because the manager learns the product names as it opens.
        ConfigureW10(std::string("[Source]\nProductName=") + c.productName + "\n");
        CVyrTw tw;
        tw.SetCurrentDirectoryA(m_dir.path().c_str());
        CVyrTwTestPeer p(tw);
        ASSERT_EQ(p.TWOpenDSM(m_hwnd), 1);
        ASSERT_EQ(p.TWOpenDS(m_hwnd), 1) << c.productName;
        EXPECT_EQ(tw.bOwnScanner, c.own) << c.productName;
        EXPECT_STREQ(tw.SourceID.ProductName, c.opened);
        tw.CloseConnection(m_hwnd);
    }
}

TEST_F(Session, EnumerationEndsWhenTheManagerNeverEndsItsList) {
    Install({"generic"});
    for (const char* fault : {"never", "repeat"}) {
        WriteText(m_windir.File("dsm.ini"), std::string("[Faults]\nEndOfList=") + fault + "\n");
        // Declared before tw and so destroyed after it: the fault setting holds for the object's
        // whole life.
        ScopedEnv dsm("VYR_DSM_CONFIG", m_windir.File("dsm.ini").c_str());
        CVyrTw tw;
        tw.SetCurrentDirectoryA(m_dir.path().c_str());
        CVyrTwTestPeer p(tw);
        ASSERT_EQ(p.TWOpenDSM(m_hwnd), 1);
        EXPECT_EQ(p.TWOpenDS(m_hwnd), 1) << fault;  // the default source, after a bounded search
        EXPECT_EQ(tw.bOwnScanner, 0);
        tw.CloseConnection(m_hwnd);
    }
}

TEST_F(Session, WrongOrderShowsItsBoxAndKeepsTheState) {
    Install({"vyrw10"});
    CVyrTw tw;
    tw.SetCurrentDirectoryA(m_dir.path().c_str());
    CVyrTwTestPeer p(tw);
    // A null caption stands for the text with id 5024, which refuse looks up.
    struct Step {
        int (*call)(CVyrTwTestPeer&, HWND);
        const char* caption;
        UINT textId;
    };
    const Step closed[] = {
        {[](CVyrTwTestPeer& q, HWND h) { return q.TWCloseDSM(h); }, nullptr, 4044},
        {[](CVyrTwTestPeer& q, HWND h) { return q.TWOpenDS(h); }, "TWAIN Error", 4052},
        {[](CVyrTwTestPeer& q, HWND h) { return q.TWCloseDS(h); }, nullptr, 4057},
        {[](CVyrTwTestPeer& q, HWND h) { return q.TWEnableDS(h, 0); }, "TWAIN Error", 4049},
        {[](CVyrTwTestPeer& q, HWND h) { return q.TWDisableDS(h); }, nullptr, 4047},
    };
    // Each refused step shows one OK box with the stop icon and changes nothing.
    auto refuse = [&](const Step& s, Flags state) {
        EXPECT_EQ(s.call(p, m_hwnd), 0) << s.textId;
        const auto boxes = TakeShownMessageBoxes();
        // Inside the lambda a failed ASSERT leaves only the lambda, so the remaining steps still
        // run.
        ASSERT_EQ(boxes.size(), 1u) << s.textId;
        EXPECT_EQ(boxes[0].request.text, Text(s.textId));
        EXPECT_EQ(boxes[0].request.caption, s.caption != nullptr ? s.caption : Text(5024));
        EXPECT_EQ(boxes[0].request.type, MB_OK | MB_ICONSTOP);
        EXPECT_EQ(boxes[0].request.owner, m_hwnd);
        EXPECT_EQ(FlagsOf(tw), state);
    };
    for (const Step& s : closed) refuse(s, Flags{0, 0, 0});

    // The second table needs a source that is open and enabled. There, opening or enabling again
    // is refused, and so is closing before disabling.
    ASSERT_EQ(p.TWOpenDSM(m_hwnd), 1);
    ASSERT_EQ(p.TWOpenDS(m_hwnd), 1);
    ASSERT_EQ(p.TWEnableDS(m_hwnd, 0), 1);
    const Step enabled[] = {
        {[](CVyrTwTestPeer& q, HWND h) { return q.TWOpenDSM(h); }, "DG_CONTROL/DAT_PARENT/MSG_OPENDSM", 4043},
        {[](CVyrTwTestPeer& q, HWND h) { return q.TWOpenDS(h); }, "TWAIN Information", 4053},
        {[](CVyrTwTestPeer& q, HWND h) { return q.TWEnableDS(h, 0); }, "TWAIN Error", 4050},
        {[](CVyrTwTestPeer& q, HWND h) { return q.TWCloseDS(h); }, nullptr, 4058},
        {[](CVyrTwTestPeer& q, HWND h) { return q.TWCloseDSM(h); }, nullptr, 4045},
    };
    for (const Step& s : enabled) refuse(s, Flags{1, 1, 1});
    tw.CloseConnection(m_hwnd);
    EXPECT_EQ(FlagsOf(tw), (Flags{0, 0, 0}));
}

TEST_F(Session, CloseConnectionFromEveryState) {
    Install({"vyrw10"});
    // The numbers are TWAIN's session states: 3 has the manager open, 4 the source open, 5 the
    // source enabled. State 2 is here a new object on which nothing was opened, and closing it
    // must send and show nothing.
    for (int state = 2; state <= 5; ++state) {
        CVyrTw tw;
        tw.SetCurrentDirectoryA(m_dir.path().c_str());
        CVyrTwTestPeer p(tw);
        if (state >= 3) {
            ASSERT_EQ(p.TWOpenDSM(m_hwnd), 1);
        }
        if (state >= 4) {
            ASSERT_EQ(p.TWOpenDS(m_hwnd), 1);
        }
        if (state >= 5) {
            ASSERT_EQ(p.TWEnableDS(m_hwnd, 0), 1);
        }
        // From here the trace holds only what closing sends.
        ClearTrace();
        tw.CloseConnection(m_hwnd);
        EXPECT_EQ(FlagsOf(tw), (Flags{0, 0, 0})) << state;
        EXPECT_EQ(tw.hDSMLib, nullptr);
        EXPECT_TRUE(TakeShownMessageBoxes().empty()) << state;
        EXPECT_EQ(Trace("MSG_DISABLEDS").size(), state >= 5 ? 1u : 0u);
        // The blank at the end keeps MSG_CLOSEDSM from matching.
        EXPECT_EQ(Trace("MSG_CLOSEDS ").size(), state >= 4 ? 1u : 0u);
    }
}

TEST_F(Session, SettleTimeComesFromTheFirstLineThatIsNotAComment) {
    struct Case {
        const char* text;
        int wait;
    };
    // A file without a usable line gives -1, yet -20 shows that negative numbers are passed on.
    // Blanks before a number or a comment are skipped and text after the number is ignored, so the
    // line with 1500 and its comment gives 1500, and the 2000 below it doesn't count.
    const Case cases[] = {
        {nullptr, -1},
        {"", -1},
        {"// only a comment\n   // and another\n", -1},
        {"// settle time\n  1500 // milliseconds\n2000\n", 1500},
        {"\t250\n", 250},
        {"abc\n300\n", 0},  // the first line decides, even when it isn't a number
        {"-20\n", -20},
    };
    for (const Case& c : cases) {
        // Each case starts without the previous case's file; removing one that doesn't exist is no
        // error.
        std::filesystem::remove(m_dir.File("makeshift.ini"));
        if (c.text != nullptr) WriteText(m_dir.File("makeshift.ini"), c.text);
        CVyrTw tw;
        tw.SetCurrentDirectoryA(m_dir.path().c_str());
        EXPECT_EQ(CVyrTwTestPeer(tw).GetWaitTime(), c.wait) << (c.text ? c.text : "(no file)");
    }
}

TEST_F(Session, ClosingAnEnabledSourceWaitsTheSettleTime) {
    Install({"vyrw10"});
    WriteText(m_dir.File("makeshift.ini"), "// wait after disabling\n1500 // ms\n");
    CVyrTw tw;
    tw.SetCurrentDirectoryA(m_dir.path().c_str());
    CVyrTwTestPeer p(tw);
    ASSERT_EQ(p.TWOpenDSM(m_hwnd), 1);
    ASSERT_EQ(p.TWOpenDS(m_hwnd), 1);
    ASSERT_EQ(p.TWEnableDS(m_hwnd, 0), 1);
    const DWORD start = GetTickCount();
    tw.CloseConnection(m_hwnd);
    // Only a lower limit, so a slow machine can't fail the test. The unsigned difference stays
    // right if the tick count wraps to 0 between the two calls.
    EXPECT_GE(GetTickCount() - start, 1500u);
    EXPECT_EQ(FlagsOf(tw), (Flags{0, 0, 0}));
}

TEST_F(Session, SelectSourceOpensAndClosesTheManager) {
    Install({"generic", "vyrw10"});
    CVyrTw tw;
    tw.SetCurrentDirectoryA(m_dir.path().c_str());
    EXPECT_EQ(tw.SelectSource(m_hwnd), 1);
    EXPECT_EQ(FlagsOf(tw), (Flags{0, 0, 0}));
    EXPECT_TRUE(TakeShownMessageBoxes().empty());

    CVyrTwTestPeer p(tw);
    ASSERT_EQ(p.TWOpenDSM(m_hwnd), 1);
    // With the manager already open, SelectSource is refused with the same box as a second
    // TWOpenDSM, and must leave the existing session open.
    EXPECT_EQ(tw.SelectSource(m_hwnd), 0);
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, Text(4043));
    EXPECT_EQ(boxes[0].request.caption, "DG_CONTROL/DAT_PARENT/MSG_OPENDSM");
    EXPECT_EQ(tw.TWIsDSMOpen(), 1);
    tw.CloseConnection(m_hwnd);
}

TEST_F(Session, TwainVersionInATemporarySession) {
    Install({"vyrw10"});
    CVyrTw tw;
    tw.SetCurrentDirectoryA(m_dir.path().c_str());
    int major = -5, minor = -5;
    char info[34];
    // Filled without a terminator, so the string comparison holds only if the call writes its own.
    std::memset(info, 'x', sizeof info);
    // Success is 0 here and failure -1, unlike the open and close calls, where 1 is success and 0
    // a refusal.
    EXPECT_EQ(tw.GetTwainVersion(m_hwnd, &major, &minor, info), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_STREQ(info, "W-10 simulated 1.0");
    EXPECT_EQ(FlagsOf(tw), (Flags{0, 0, 0}));
    // What was found out about the scanner outlives the session, which is closed again by now.
    EXPECT_EQ(tw.bOwnScanner, 1);
}

TEST_F(Session, MissingManagerOrSourceFailsQuietlyOrWithItsBox) {
    CVyrTw tw;
    tw.SetCurrentDirectoryA(m_dir.path().c_str());
    int major = 0, minor = 0;
    char info[34] = "";
    // No source installed: the manager opens, the source doesn't.
    EXPECT_EQ(tw.GetTwainVersion(m_hwnd, &major, &minor, info), -1);
    EXPECT_EQ(FlagsOf(tw), (Flags{0, 0, 0}));
    EXPECT_FALSE(TakeShownMessageBoxes().empty());
    // No manager: nothing is shown.
    std::filesystem::remove(m_windir.File("Twain_32.dll"));
    // The result is -1 in both cases; only the box tells a missing source from a missing manager.
    EXPECT_EQ(tw.GetTwainVersion(m_hwnd, &major, &minor, info), -1);
    EXPECT_EQ(tw.SelectSource(m_hwnd), 0);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

}  // namespace
