// The capability routines against a scripted manager: what they send, how
// they read each container, and the failure box.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scanlib/frame/frame_fixture.h"
#include "tests/scanlib/twain/vyrtw_test_peer.h"

namespace {

// Runs the capability routines of CVyrTw, reached through its test peer, with a function in place
// of the TWAIN manager. A test fills the global g_script with a return code, a condition code and
// the bytes of a container, then makes a call. ScriptedEntry answers from that script and records
// each capability operation in its calls list. The test then compares the returned value, the
// recorded calls and the message boxes shown.
struct Call {
    TW_UINT16 dat, msg, cap, conType;
    TW_UINT16 itemType;
    TW_UINT32 item;
};

// What the scripted manager answers next, and what it was asked.
struct Script {
    TW_UINT16 rc = TWRC_SUCCESS;
    TW_UINT16 conditionCode = TWCC_SUCCESS;
    std::vector<BYTE> container;  // handed back on a successful get
    std::vector<Call> calls;
} g_script;

// Status questions are answered apart and aren't recorded, so calls holds capability operations
// only. They succeed even while rc is a failure, so the caller can still fetch the condition code.
TW_UINT16 ScriptedEntry(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    if (dat == DAT_STATUS) {
        static_cast<TW_STATUS*>(data)->ConditionCode = g_script.conditionCode;
        return TWRC_SUCCESS;
    }
    auto* cap = static_cast<TW_CAPABILITY*>(data);
    Call call{dat, msg, cap->Cap, cap->ConType, 0, 0};
    if (msg == MSG_SET && cap->hContainer != nullptr) {
        // The container is read as a packed TW_ONEVALUE: item type in bytes 0 and 1, item in bytes
        // 2 to 5.
        const auto* p = static_cast<const BYTE*>(GlobalLock(cap->hContainer));
        std::memcpy(&call.itemType, p, 2);
        std::memcpy(&call.item, p + 2, 4);
        GlobalUnlock(cap->hContainer);
    }
    g_script.calls.push_back(call);
    // A reset can bring a container back too, since only MSG_SET is left out. Nothing here frees
    // the block afterwards.
    if (g_script.rc == TWRC_SUCCESS && msg != MSG_SET && !g_script.container.empty()) {
        cap->hContainer = GlobalAlloc(GHND, g_script.container.size());
        std::memcpy(GlobalLock(cap->hContainer), g_script.container.data(), g_script.container.size());
        GlobalUnlock(cap->hContainer);
    }
    return g_script.rc;
}

// Grows the buffer with zero bytes, so gaps between fields read as 0. The copy uses memcpy because
// packed fields, such as a 32-bit one at offset 2, aren't aligned.
template <typename T>
void Put(std::vector<BYTE>& out, std::size_t at, T v) {
    if (out.size() < at + sizeof v) out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

// Builds a packed TW_ENUMERATION: item type at 0, count at 2, current index at 6, default index at
// 10, items from 14. The argument current is an index, not a value, and isn't checked, so a test
// can point it past the items.
std::vector<BYTE> Enumeration(TW_UINT16 itemType, std::vector<TW_UINT32> items, TW_UINT32 current) {
    std::vector<BYTE> c;
    Put(c, 0, itemType);
    Put(c, 2, static_cast<TW_UINT32>(items.size()));
    Put(c, 6, current);
    Put(c, 10, TW_UINT32{0});
    const std::size_t width = TwainItemSize(itemType);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (width == 2) Put(c, 14 + i * 2, static_cast<TW_UINT16>(items[i]));
        if (width == 4) Put(c, 14 + i * 4, items[i]);
    }
    return c;
}

class Capability : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        g_script = Script{};
        m_peer.SetDSMEntry(&ScriptedEntry);
        // No manager or source is really opened; setting the flags by hand is what lets the
        // routines reach the entry.
        m_tw.bDSMOpen = m_tw.bDSOpen = 1;
    }
    void TearDown() override {
        m_tw.bDSMOpen = m_tw.bDSOpen = 0;
        m_peer.SetDSMEntry(nullptr);
        FrameTest::TearDown();
    }
    int Read(TW_UINT16 conType) {
        // No case expects -1, so a get that leaves the value alone can't pass for one that stored
        // 0.
        int v = -1;
        EXPECT_EQ(m_peer.CAP_GetCore(nullptr, ICAP_BWMODE, conType, MSG_GET, "ICAP_BWMODE", 1, &v), 1);
        return v;
    }

    CVyrTw m_tw;
    CVyrTwTestPeer m_peer{m_tw};
};

TEST_F(Capability, ReadsTheCurrentValueOfEachContainer) {
    std::vector<BYTE> range;
    // CurrentValue follows the 2-byte type and four 32-bit fields, so it lies at 2 + 4 * 4 = 18.
    Put(range, 0, TWTY_FIX32);
    Put(range, 18, Fix32ToWord(TW_FIX32{300, 0}));  // CurrentValue
    g_script.container = range;
    float resolution = 0;
    EXPECT_EQ(m_peer.CAP_Get(nullptr, ICAP_XRESOLUTION, TWON_RANGE, "ICAP_XRESOLUTION", 1, &resolution), 1);
    EXPECT_EQ(resolution, 300.0f);

    struct Case {
        std::vector<BYTE> container;
        TW_UINT16 readAs;
        int value;
    };
    std::vector<BYTE> one;
    Put(one, 0, TWTY_UINT32);
    Put(one, 2, TW_UINT32{0x12345});
    // A container that can't be read still counts as a successful get, with the value 0. FIX32
    // items come through as the raw word: 0x80000190 is 400.5, with 400 in the low half and the
    // fraction 0x8000 in the high half. The enumeration read as one value gives 2 because its
    // count lies at offset 2, where TW_ONEVALUE has its item.
    const Case cases[] = {
        {Enumeration(TWTY_UINT16, {0, 1, 2}, 2), TWON_ENUMERATION, 2},
        {Enumeration(TWTY_BOOL, {0, 0xFFFF}, 1), TWON_ENUMERATION, 0xFFFF},  // zero-extended
        {Enumeration(TWTY_FIX32, {7, 0x80000190}, 1), TWON_ENUMERATION, static_cast<int>(0x80000190)},
        {Enumeration(TWTY_UINT32, {0, 1, 2}, 2), TWON_ENUMERATION, 0},  // an item type it doesn't take
        {Enumeration(TWTY_UINT16, {0, 1, 2}, 3), TWON_ENUMERATION, 0},  // index past the items
        {Enumeration(TWTY_UINT16, {5, 6}, 0), TWON_ONEVALUE, 2},  // read as the caller says: NumItems is "Item"
        {one, TWON_ONEVALUE, 0x12345},
        {std::vector<BYTE>(3, 0xFF), TWON_ONEVALUE, 0},  // a block too small for its container
    };
    for (const Case& c : cases) {
        g_script.container = c.container;
        EXPECT_EQ(Read(c.readAs), c.value);
    }
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

TEST_F(Capability, RefusalsShowTheFailureBoxUnlessQuiet) {
    g_script.rc = TWRC_FAILURE;
    g_script.conditionCode = TWCC_BADVALUE;
    EXPECT_EQ(m_peer.CAP_SetCore(nullptr, ICAP_BWMODE, TWON_ONEVALUE, TWTY_UINT16, "ICAP_BWMODE", 2, 1), 0);
    auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.caption, "DSMEntry error");
    EXPECT_EQ(boxes[0].request.text, "DG_CONTROL/DAT_CAPABILITY/MSG_SET/ICAP_BWMODE\nTWRC_FAILURE\nTWCC_BADVALUE");
    EXPECT_EQ(boxes[0].request.type, MB_OK | MB_ICONSTOP);

    struct Case {
        TW_UINT16 rc, cc, msg;
        const char* text;
    };
    // Of these return codes only TWRC_FAILURE brings a condition code line, and TWCC_BUMMER leaves
    // that line empty. The get routine writes no name for MSG_RESET, hence the double slash, while
    // CAP_Reset below does write it.
    const Case cases[] = {
        {TWRC_FAILURE, TWCC_BADCAP, MSG_GET, "DG_CONTROL/DAT_CAPABILITY/MSG_GET/ICAP_BWMODE\nTWRC_FAILURE\nTWCC_BADCAP"},
        {TWRC_FAILURE, TWCC_SEQERROR, MSG_GETCURRENT,
         "DG_CONTROL/DAT_CAPABILITY/MSG_GETCURRENT/ICAP_BWMODE\nTWRC_FAILURE\nTWCC_SEQERROR"},
        {TWRC_FAILURE, TWCC_BADDEST, MSG_GETDEFAULT,
         "DG_CONTROL/DAT_CAPABILITY/MSG_GETDEFAULT/ICAP_BWMODE\nTWRC_FAILURE\nTWCC_BADDEST"},
        {TWRC_FAILURE, TWCC_BUMMER, MSG_RESET, "DG_CONTROL/DAT_CAPABILITY//ICAP_BWMODE\nTWRC_FAILURE\n"},
        {TWRC_CHECKSTATUS, 0, MSG_GET, "DG_CONTROL/DAT_CAPABILITY/MSG_GET/ICAP_BWMODE\nTWRC_CHECKSTATUS"},
        {TWRC_CANCEL, 0, MSG_GET, "DG_CONTROL/DAT_CAPABILITY/MSG_GET/ICAP_BWMODE\nMESSAGE NULL"},
    };
    for (const Case& c : cases) {
        g_script.rc = c.rc;
        g_script.conditionCode = c.cc;
        // The start value 7 shows that a refused get writes 0 over the caller's value.
        int v = 7;
        EXPECT_EQ(m_peer.CAP_GetCore(nullptr, ICAP_BWMODE, TWON_ONEVALUE, c.msg, "ICAP_BWMODE", 1, &v), 0);
        EXPECT_EQ(v, 0);
        boxes = TakeShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].request.text, c.text);
        EXPECT_EQ(m_peer.CAP_GetCore(nullptr, ICAP_BWMODE, TWON_ONEVALUE, c.msg, "ICAP_BWMODE", 0, &v), 0);
        EXPECT_TRUE(TakeShownMessageBoxes().empty());
    }

    // A reset always reports its refusal.
    g_script.rc = TWRC_FAILURE;
    g_script.conditionCode = TWCC_BADVALUE;
    EXPECT_EQ(m_peer.CAP_Reset(nullptr, ICAP_LANDSCAPE, "ICAP_LANDSCAPE"), 0);
    boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "DG_CONTROL/DAT_CAPABILITY/MSG_RESET/ICAP_LANDSCAPE\nTWRC_FAILURE\nTWCC_BADVALUE");
}

TEST_F(Capability, SetSendsOneValueAndRefusesOtherContainersWithoutACall) {
    float value = 400.0f;
    EXPECT_EQ(m_peer.CAP_Set(nullptr, ICAP_XRESOLUTION, TWON_ONEVALUE, TWTY_FIX32, "ICAP_XRESOLUTION", value, 1), 1);
    ASSERT_EQ(g_script.calls.size(), 1u);
    EXPECT_EQ(g_script.calls[0].msg, MSG_SET);
    EXPECT_EQ(g_script.calls[0].conType, TWON_ONEVALUE);
    EXPECT_EQ(g_script.calls[0].itemType, TWTY_FIX32);
    // TW_FIX32 has its whole part in the low 16 bits, so 400.0 travels as the word 400. For -1000
    // the word is 0x0000FC18.
    EXPECT_EQ(g_script.calls[0].item, 400u);
    EXPECT_EQ(m_peer.CAP_Set(nullptr, ICAP_BRIGHTNESS, TWON_ONEVALUE, TWTY_FIX32, "ICAP_BRIGHTNESS", -1000.0f, 1), 1);
    EXPECT_EQ(g_script.calls[1].item, Fix32ToWord(TW_FIX32{-1000, 0}));

    g_script.calls.clear();
    EXPECT_EQ(m_peer.CAP_SetCore(nullptr, ICAP_BWMODE, TWON_ENUMERATION, TWTY_UINT16, "ICAP_BWMODE", 1, 1), 0);
    EXPECT_TRUE(g_script.calls.empty());
    auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "Not supported Con Type.");
    EXPECT_EQ(boxes[0].request.caption, "DG_CONTROL/DAT_CAPABILITY/MSG_SET/ICAP_BWMODE");

    int v = 9;
    EXPECT_EQ(m_peer.CAP_GetCore(nullptr, ICAP_BWMODE, TWON_ARRAY, MSG_GET, "ICAP_BWMODE", 1, &v), 0);
    boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.caption, "DG_CONTROL/DAT_CAPABILITY/MSG_GET/ICAP_BWMODE");
}

// The source counts sharpness from 0 and the host from 1: the item at index 2 is 2 and reads as 3,
// and setting 3 sends 2.
TEST_F(Capability, SharpnessCountsFromOneAtTheHost) {
    g_script.container = Enumeration(TWTY_UINT16, {0, 1, 2, 3}, 2);
    long v = 0;
    EXPECT_EQ(m_peer.ICAP_SHARPNESS_MsgGet(nullptr, &v), 1);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(m_peer.ICAP_SHARPNESS_MsgSet(nullptr, 3), 1);
    EXPECT_EQ(g_script.calls.back().item, 2u);

    g_script.rc = TWRC_FAILURE;
    g_script.conditionCode = TWCC_BADCAP;
    // The step up by one belongs to a successful get only, so a refusal gives 0.
    v = 5;
    EXPECT_EQ(m_peer.ICAP_SHARPNESS_MsgGet(nullptr, &v), 0);
    EXPECT_EQ(v, 0);  // not 1
    TakeShownMessageBoxes();
}

TEST_F(Capability, NothingIsAskedWithoutAnOpenSource) {
    // The manager stays flagged as open, so a closed source alone stops the routines. No box
    // appears even where the box argument is 1.
    m_tw.bDSOpen = 0;
    int v = 3;
    float f = 3;
    EXPECT_EQ(m_peer.CAP_GetCore(nullptr, ICAP_BWMODE, TWON_ONEVALUE, MSG_GET, "ICAP_BWMODE", 1, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(m_peer.CAP_Get(nullptr, ICAP_XRESOLUTION, TWON_RANGE, "ICAP_XRESOLUTION", 1, &f), 0);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(m_peer.CAP_SetCore(nullptr, ICAP_BWMODE, TWON_ONEVALUE, TWTY_UINT16, "ICAP_BWMODE", 1, 1), 0);
    EXPECT_EQ(m_peer.CAP_Reset(nullptr, ICAP_LANDSCAPE, "ICAP_LANDSCAPE"), 0);
    EXPECT_TRUE(g_script.calls.empty());
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

}  // namespace
