// What keeps a page's memory and rows safe from a host or a source that
// does not behave: slots never released, released too early, and blocks
// whose sizes don't fit the page.
#include "tests/scanlib/pipeline/writer_fixture.h"

namespace {

DSMENTRYPROC g_manager = nullptr;
// How a misbehaving source describes its blocks.
void (*g_distort)(TW_IMAGEMEMXFER&) = nullptr;

TW_UINT16 DistortingEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                          TW_MEMREF data) {
    const TW_UINT16 rc = g_manager(origin, dest, dg, dat, msg, data);
    if (dat == DAT_IMAGEMEMXFER && (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) && g_distort != nullptr)
        g_distort(*static_cast<TW_IMAGEMEMXFER*>(data));
    return rc;
}

// A block that claims rows shorter than the page's, or more rows than its
// buffer holds, is never copied: the page is abandoned.
TEST_F(WriterScanTest, BlocksThatDoNotFitThePageAbandonIt) {
    struct Case {
        const char* name;
        void (*distort)(TW_IMAGEMEMXFER&);
    };
    const Case cases[] = {
        {"rows shorter than the page's", [](TW_IMAGEMEMXFER& x) { x.BytesPerRow = 8; }},
        {"more rows than the buffer", [](TW_IMAGEMEMXFER& x) { x.Rows = x.Rows * 4 + 100000; }},
        {"a row wider than the buffer", [](TW_IMAGEMEMXFER& x) { x.BytesPerRow = 0x7FFFFFF0u; }},
    };
    UseW10("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        CVyrTw& tw = Library();
        ScanSetInfo info = Page(kSizeA4, false);
        ScanSetData data = Output();
        ASSERT_EQ(tw.TwainStart(m_host, &info, &data), 1);
        g_manager = tw.pDSMEntry;
        g_distort = c.distort;
        CVyrTwTestPeer(tw).SetDSMEntry(&DistortingEntry);
        EXPECT_EQ(TransferOnePage(data), kXferScanOver);
        g_distort = nullptr;
        WaitForAllWritten();
        EXPECT_TRUE(StoredPaths().empty());
        EXPECT_TRUE(std::filesystem::is_empty(m_out));
        EXPECT_EQ(tw.TWIsDSMOpen(), 0);
    }
}

// A host that never releases its slots: the engine frees each block itself
// when it comes back to the slot, and every page is still written.
TEST_F(WriterScanTest, SlotsTheHostNeverReleasesAreReused) {
    UseW10("Sheets=4\n");
    m_releaseWritten = false;
    ScanSetData data = Output();
    data.nScanCount = 4;
    EXPECT_EQ(Scan(Page(kSizeA4, false), data, 0, 1), (std::vector<int>{2, 2, 2, 1}));
    EXPECT_EQ(m_slots, (std::vector<int>{0, 1, 2, 0}));
    for (int k = 0; k < 4; ++k) {
        const std::string path = m_out + "Data00" + std::to_string(k + 1) + ".tif";
        ExpectTiffPage(path, Group4(path, A4Sheet(k)));
    }
    // Only the slots still held keep a block; the fourth page's is slot 0's.
    EXPECT_NE(g_TwainParam[0].hMem.load(), nullptr);
}

// A host that releases a slot as soon as the page is stored, while the
// writer is still on it: the memory stays until the writer has left it.
TEST_F(WriterScanTest, ASlotReleasedWhileItIsWrittenKeepsItsRows) {
    UsePref("[THREAD_INI]\nSleepTime=1\n");
    UseW10("");
    m_onMessage = [this](UINT message, WPARAM) {
        if (message == MSG_PAGE_STORED) Library().SetMemFreeFlag(g_nMemPos.load(), kReleaseAll);
    };
    HoldWriter();  // the writer can't have finished when the host releases
    CVyrTw& tw = Library();
    ScanSetInfo info = Page(kSizeA4, false);
    ScanSetData data = Output();
    ASSERT_EQ(tw.TwainStart(m_host, &info, &data), 1);
    EXPECT_EQ(TransferOnePage(data), kXferScanOver);
    Sleep(200);  // several polls of the reclaimer
    EXPECT_EQ(g_TwainParam[0].nMemFreeFlag.load(), kReleaseAll);
    EXPECT_NE(g_TwainParam[0].hMem.load(), nullptr);
    ReleaseWriter();
    WaitForAllWritten();
    const std::string path = m_out + "Data001.tif";
    ExpectTiffPage(path, Group4(path, A4Sheet(0)));
    EXPECT_TRUE(SlotFreed(0));
}

}  // namespace
