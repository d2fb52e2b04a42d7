// A scan from the host's side: the start, the message filter, the transfer
// of pages with their names, and the next page, through the real manager
// and the simulated scanner.
#include <filesystem>

#include "tests/scanlib/pipeline/writer_fixture.h"

namespace {

namespace fs = std::filesystem;

using Results = std::vector<int>;
using Paths = std::vector<std::string>;

class AcquisitionTest : public WriterScanTest {};

// The slots' writing flags are set by hand, so the refusal needs no running writer and no timing.
TEST_F(AcquisitionTest, TwainStartRefusesWhileAFileIsBeingWritten) {
    struct Case {
        std::vector<int> writing;
        const char* logged;
    };
    // Each slot adds its own bit to nActive: slot 1 alone gives 0x2, and slots 0 and 2 give 1 + 4
    // = 0x5.
    const Case cases[] = {
        {{1}, "TwainStart : Writing file exist. nActive = 0x2\n"},
        {{0, 2}, "TwainStart : Writing file exist. nActive = 0x5\n"},
        {{0, 1, 2}, "TwainStart : Writing file exist. nActive = 0x7\n"},
    };
    UsePref("[DEBUG]\nDebug=1\n");
    CVyrTw& tw = Library();
    ScanSetInfo info = Page(kSizeA4, false);
    ScanSetData data = Output();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        for (int slot : c.writing) g_TwainParam[slot].bMemWriting.store(1);
        EXPECT_EQ(tw.TwainStart(m_host, &info, &data), 0);
        // Cleared at once so that the next mask holds only its own slots; slot 1 left set would
        // turn 0x5 into 0x7.
        for (int slot : c.writing) g_TwainParam[slot].bMemWriting.store(0);
        EXPECT_EQ(LogCount(c.logged), 1);
    }
    // Nothing is cleared between the cases, so these checks cover all three refusals: each came
    // before the acquisition began, without a call to the manager, a host message or a box.
    EXPECT_EQ(LogCount("TWAcquire : Start\n"), 0);
    EXPECT_EQ(tw.TWIsDSMOpen(), 0);
    EXPECT_TRUE(Trace().empty());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(TakeShownMessageBoxes().empty());

    // With the writer idle the same call starts.
    EXPECT_EQ(tw.TwainStart(m_host, &info, &data), 1);
    EXPECT_EQ(LogCount("TwainStart : End ret = 1\n"), 1);
    EXPECT_EQ(tw.TWIsDSEnabled(), 1);
}

TEST_F(AcquisitionTest, TWCheckTakesOnlyTheTransferReadyEvent) {
    UseW10("");
    CVyrTw& tw = Library();
    ScanSetInfo info = Page(kSizeA4, false);
    ScanSetData data = Output();
    // Passed with image type 9 along with every message that must be ignored. If TWCheck kept
    // those arguments, the later transfer would see an unknown type or the name "decoy" instead of
    // Data001.tif.
    ScanSetData decoy = Output();
    decoy.strName = "decoy";
    auto ordinary = [&] {
        for (UINT m : {WM_PAINT, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_TIMER, MSG_XFER_END}) {
            SCOPED_TRACE(m);
            MSG msg{m_host, m, 0, 0, 0, {}};
            EXPECT_EQ(tw.TWCheck(m_host, &msg, 9, 0, &decoy, 1), 0);
        }
        EXPECT_EQ(tw.TWCheck(m_host, nullptr, 9, 0, &decoy, 1), 0);
    };
    ordinary();  // no session yet
    ASSERT_EQ(tw.TwainStart(m_host, &info, &data), 1);
    ordinary();

    int ready = 0;
    MSG msg;
    // Ends as soon as the queue is empty, so the event must have been queued by TwainStart or by a
    // message dispatched here. Messages that TWCheck doesn't take still go to their windows.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (tw.TWCheck(m_host, &msg, 0, 0, &data, 0))
            ++ready;
        else
            DispatchMessage(&msg);
    }
    EXPECT_EQ(ready, 1);
    // Messages after the event leave its record alone: the page is a TIFF
    // under the name of the event's record.
    ordinary();
    int slot = -1;
    EXPECT_EQ(tw.TWTransferData(m_host, &slot), kXferScanOver);
    // The transfer can return while the page is still being written, so the file is read only
    // after this wait.
    WaitForAllWritten();
    EXPECT_EQ(StoredPaths(), Paths{m_out + "Data001.tif"});
    ExpectTiffPage(m_out + "Data001.tif", Group4(m_out + "Data001.tif", A4Sheet(0)));
}

TEST_F(AcquisitionTest, AnUnknownImageTypeTransfersNothingAndEndsTheSession) {
    UseW10("");
    // Two values above the 7 that the PDF test uses, and a negative one.
    for (int imgType : {9, 8, -1}) {
        SCOPED_TRACE(imgType);
        // Messages and trace pile up across scans; without clearing, the second round would find
        // two MSG_XFER_END entries.
        m_messages.clear();
        ClearTrace();
        EXPECT_EQ(Scan(Page(kSizeA4, false), Output(), imgType), Results{kXferNotStarted});
        EXPECT_EQ(WParams(MSG_XFER_END), std::vector<WPARAM>{kXferNotStarted});
        EXPECT_TRUE(StoredPaths().empty());
        // The type is turned down before the source is even asked about the page.
        EXPECT_TRUE(Trace("DAT_IMAGEINFO").empty());
        EXPECT_TRUE(fs::is_empty(m_out));
        ExpectSessionClosed();
    }
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

// The path is exactly the directory, name and extension; a file of that
// name is replaced.
TEST_F(AcquisitionTest, AFixedPdfNameIsUsedAsGiven) {
    UseW10("");
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        m_messages.clear();
        ClearTrace();
        const std::string path = m_out + "plan.pdf";
        // Overwrites the PDF left by the first round. Otherwise that old file would pass the
        // header check even if the second scan wrote nothing.
        if (exists) WriteText(path, "kept");
        ScanSetData data = Output(".pdf");
        data.strName = "plan";
        data.bFixedName = 1;
        // Neither the count of -1 nor the continue flag leads to a second page here: one
        // kXferScanOver is the whole result.
        data.nScanCount = -1;
        EXPECT_EQ(Scan(Page(kSizeA4, false), data, 7, /*continueFlag=*/1), Results{kXferScanOver});
        EXPECT_EQ(StoredPaths(), std::vector<std::string>{path});
        EXPECT_EQ(ReadText(path).substr(0, 8), "%PDF-1.3");
        EXPECT_TRUE(TakeShownMessageBoxes().empty());
        ExpectSessionClosed();
    }
}

TEST_F(AcquisitionTest, NextScanWithTheSourceEnabledDoesNothing) {
    UseW10("");
    CVyrTw& tw = Library();
    ScanSetInfo info = Page(kSizeA4, false);
    ScanSetData data = Output();
    // A count above one leaves pages to come, so a NextScan that went ahead by mistake would have
    // something to change in the index or the remaining count.
    data.nScanCount = 3;
    ASSERT_EQ(tw.TwainStart(m_host, &info, &data), 1);
    ASSERT_EQ(tw.TWIsDSEnabled(), 1);
    ClearTrace();
    m_messages.clear();
    const int index = tw.nBatchIndex;
    const int remain = tw.nScanRemain;
    tw.NextScan(m_host, 0);
    EXPECT_TRUE(Trace().empty());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    EXPECT_EQ(tw.TWIsDSEnabled(), 1);
    EXPECT_EQ(tw.nBatchIndex, index);
    EXPECT_EQ(tw.nScanRemain, remain);
}

// A batch entry's name is used even when the file exists.
TEST_F(AcquisitionTest, ABatchListOfThreeEnabledEntriesScansThreePagesNamedByThem) {
    UseW10("");
    WriteText(m_dir.File("list.txt"), "1,alpha\n0,beta\n1,gamma\n1,delta\n0,epsilon\n");
    // In a numbered scan a taken name is passed over; here the old file must give way to the page.
    WriteText(m_out + "gamma.tif", "an older file");
    CVyrTw& tw = Library();
    ScanSetInfo info = Page(kSizeA4, false);
    ScanSetData data = Output();
    data.strBatchList = m_dir.File("list.txt");
    data.nScanCount = -1;
    ASSERT_EQ(tw.TwainStart(m_host, &info, &data), 1);
    // TwainStart writes into the caller's record: -1 goes in, and the three entries that begin
    // with 1 make it 3.
    EXPECT_EQ(data.nScanCount, 3);
    EXPECT_EQ(tw.bBatchMode, 1);

    Results results;
    // The limit is one more than the pages expected, so a surplus page shows up as a fourth result
    // instead of looping on. Normally the loop stops because the session closes after the last
    // page.
    for (int page = 0; page < 4 && tw.TWIsDSOpen(); ++page) {
        results.push_back(TransferOnePage(data));
        if (results.back() == kXferNextPage) tw.NextScan(m_host, 0);
    }
    WaitForAllWritten();
    EXPECT_EQ(results, (Results{kXferNextPage, kXferNextPage, kXferScanOver}));
    const Paths names = {m_out + "alpha.tif", m_out + "gamma.tif", m_out + "delta.tif"};
    EXPECT_EQ(StoredPaths(), names);
    EXPECT_EQ(Texts(MSG_FILE_WRITE_END), names);
    // Sheets follow the pages scanned, not the lines of the list: gamma is the third line but gets
    // sheet 1, because beta is skipped.
    for (int k = 0; k < 3; ++k) ExpectTiffPage(names[k], Group4(names[k], A4Sheet(k)));
    ExpectSessionClosed();
}

TEST_F(AcquisitionTest, AContinuousScanNumbersItsPages) {
    struct Case {
        const char* name;
        std::vector<const char*> present;
        Paths expected;
    };
    // A taken number is passed over and the count goes on from there: with Data002 present, the
    // pages get 1, 3 and 4.
    const Case cases[] = {
        {"empty folder", {}, {"Data001.tif", "Data002.tif", "Data003.tif"}},
        {"Data002 taken", {"Data002.tif"}, {"Data001.tif", "Data003.tif", "Data004.tif"}},
    };
    UseW10("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        // Files left by the first case would take Data001 to Data003 and shift the numbers of the
        // second.
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        for (const char* name : c.present) WriteText(m_out + name, "taken");
        ScanSetData data = Output();
        data.nScanCount = 3;
        EXPECT_EQ(Scan(Page(kSizeA4, false), data, 0, /*continueFlag=*/1),
                  (Results{kXferNextPage, kXferNextPage, kXferScanOver}));
        Paths expected;
        for (const std::string& name : c.expected) expected.push_back(m_out + name);
        EXPECT_EQ(StoredPaths(), expected);
        for (int k = 0; k < 3; ++k) ExpectTiffPage(expected[k], Group4(expected[k], A4Sheet(k)));
    }
}

TEST_F(AcquisitionTest, ARefusedTransferMechanismEndsTheAcquisition) {
    UseW10("", "RefuseCap=ICAP_XFERMECH\n");
    CVyrTw& tw = Library();
    // Both rounds use the same library object, so the second also shows that the first failure
    // left it able to start again.
    for (bool throughStart : {true, false}) {
        SCOPED_TRACE(throughStart ? "TwainStart" : "TWAcquire");
        m_messages.clear();
        ClearTrace();
        ScanSetInfo info = Page(kSizeA4, false);
        ScanSetData data = Output();
        if (throughStart) {
            // TwainStart returns 1 even though the acquisition has already failed, while TWAcquire
            // returns 0. The host learns of the failure from MSG_XFER_END with kXferNotStarted.
            EXPECT_EQ(tw.TwainStart(m_host, &info, &data), 1);
        } else {
            EXPECT_EQ(tw.TWAcquire(m_host, 0, &data, 1, 0, 1), 0);
        }
        // One failure gives two boxes: first the capability call that was refused, then the step
        // that needed it.
        const std::vector<MessageBoxRecord> boxes = TakeShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].request.text, Text(4060));
        EXPECT_EQ(boxes[0].request.caption, "MSG_SET of ICAP_XFERMECH");
        EXPECT_EQ(boxes[1].request.text, Text(4051));
        EXPECT_EQ(boxes[1].request.caption, "TWXferMech");
        for (const MessageBoxRecord& box : boxes) {
            EXPECT_EQ(IconOf(box.request.type), MessageBoxIcon::Exclamation);
            EXPECT_EQ(ButtonsOf(box.request.type), std::vector<int>{IDOK});
        }
        EXPECT_EQ(WParams(MSG_XFER_END), std::vector<WPARAM>{kXferNotStarted});
        // The whole list is compared, so this also shows that the refused value is not tried
        // again.
        EXPECT_EQ(Trace("ICAP_XFERMECH"), std::vector<std::string>{"DG_CONTROL DAT_CAPABILITY MSG_SET ICAP_XFERMECH "
                                                                   "TWON_ONEVALUE TWTY_UINT16 2 -> TWRC_FAILURE "
                                                                   "TWCC_BADVALUE"});
        EXPECT_TRUE(Trace("MSG_ENABLEDS").empty());
        EXPECT_EQ(Trace().back(), "DG_CONTROL DAT_IDENTITY MSG_CLOSEDS -> TWRC_SUCCESS");
        EXPECT_EQ(tw.TWIsDSMOpen(), 0);
    }
}

// The source can't be enabled for the next page (its parent window is gone):
// in a batch the user may retry, with or without stepping back one entry,
// or end the scan; without a batch the scan ends at once.
TEST_F(AcquisitionTest, NextScanAsksWhetherToRetryAFailedEnable) {
    struct Case {
        const char* name;
        bool batch;
        std::vector<int> answers;
        // Stepping back makes one entry due again: -1 here means the index drops by one and
        // nScanRemain grows by one.
        int indexChange;  // of nBatchIndex; nScanRemain changes the other way
    };
    // Each answer but IDCANCEL leads to another try, so every batch case must end with it. Only
    // the first IDYES moves the index, whether or not an IDNO came before it.
    const Case cases[] = {
        {"cancel", true, {IDCANCEL}, 0},
        {"yes, cancel", true, {IDYES, IDCANCEL}, -1},
        {"yes twice steps back once", true, {IDYES, IDYES, IDCANCEL}, -1},
        {"no, cancel", true, {IDNO, IDCANCEL}, 0},
        {"no, yes, cancel", true, {IDNO, IDYES, IDCANCEL}, -1},
        {"no batch: no question", false, {}, 0},
    };
    UseW10("");
    WriteText(m_dir.File("list.txt"), "1,a\n1,b\n1,c\n");
    CVyrTw& tw = Library();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanSetInfo info = Page(kSizeA4, false);
        ScanSetData data = Output();
        data.nScanCount = -1;
        if (c.batch) data.strBatchList = m_dir.File("list.txt");
        ASSERT_EQ(tw.TwainStart(m_host, &info, &data), 1);
        // One page has to be through first: it gives the batch an entry to step back to, and
        // NextScan would do nothing while the source is still enabled.
        ASSERT_EQ(TransferOnePage(data, 0, /*continueFlag=*/1), kXferNextPage);
        const int index = tw.nBatchIndex;
        const int remain = tw.nScanRemain;

        // A handle that was real and is then destroyed, so enabling with it as parent fails while
        // m_host stays usable for the next case.
        HWND gone = CreateWindowEx(0, "ScanTestHost", "gone", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        DestroyWindow(gone);
        ClearTrace();
        TakeShownMessageBoxes();
        ScriptMessageBoxAnswers(c.answers);
        tw.NextScan(gone, 0);

        const std::vector<MessageBoxRecord> boxes = TakeShownMessageBoxes();
        ASSERT_EQ(boxes.size(), c.answers.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].request.text, Text(4067));
            EXPECT_EQ(boxes[i].request.caption, Text(5025));
            EXPECT_EQ(ButtonsOf(boxes[i].request.type), (std::vector<int>{IDYES, IDNO, IDCANCEL}));
            EXPECT_EQ(IconOf(boxes[i].request.type), MessageBoxIcon::Question);
            EXPECT_EQ(boxes[i].result, c.answers[i]);
        }
        // One try comes before each question: yes, yes, cancel makes three. Without a batch there
        // are no answers but still one try, hence the minimum of 1.
        EXPECT_EQ(Trace("MSG_ENABLEDS").size(), std::max<std::size_t>(1, c.answers.size()));
        EXPECT_EQ(tw.nBatchIndex, index + c.indexChange);
        // Without a batch the count of -1 given at the start is still there at the end.
        EXPECT_EQ(tw.nScanRemain, c.batch ? remain - c.indexChange : -1);
        EXPECT_EQ(Trace().back(), "DG_CONTROL DAT_IDENTITY MSG_CLOSEDS -> TWRC_SUCCESS");
        EXPECT_EQ(tw.TWIsDSOpen(), 0);
        EXPECT_EQ(tw.TWIsDSMOpen(), 0);
        // The page transferred above may still be being written, and TwainStart refuses while a
        // slot is writing, so the next case must wait for it.
        WaitForAllWritten();
    }
}

}  // namespace
