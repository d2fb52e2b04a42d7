// The writer thread and the page's file: slot order, cancel, write errors,
// edge cuts, fixed names, the debug log, compression and the small queries
// around the slots, through the real manager and the simulated scanner.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "file_size_limit.h"
#include "scanlib/frame/settings.h"
#include "scanlib/output/file_types.h"
#include "tests/scanlib/pipeline/writer_fixture.h"
#include "tests/scanlib/twain/vyrtw_test_peer.h"

namespace {

namespace fs = std::filesystem;

// symlink_status looks at the name itself and does not follow a link. The write-error tests put
// links to /dev/full in the output folder, so a link counts as present until the link itself is
// removed.
bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// A directory iterator gives names in no fixed order, so they are sorted before a test compares
// the list.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Rows cut by 5 and 10 mm at 100 dpi (whole rows of the double factor).
constexpr int kTop5mm = 19;
// Both factors drop the fraction: 5 / 25.4 * 100 = 19.685 gives 19 rows and 10 / 25.4 * 100 =
// 39.37 gives 39. Rounding to nearest would make the top edge 20 rows, and the comparisons with
// these constants would fail by one row.
constexpr int kBottom10mm = 39;

// Four pages are one more than there are slots, so the last page must come round to slot 0 again.
// That page can only be stored once the writer has finished with the first, which puts the reuse
// of a slot under test along with the order.
TEST_F(WriterScanTest, PagesUseTheSlotsInTurnAndAreWrittenInThatOrder) {
    UseW10("");
    ScanSetData data = Output();
    data.nScanCount = 4;
    const std::vector<int> results = Scan(Page(kSizeA4, false), data, 0, /*continueFlag=*/1);

    // The first three transfers ask for another page and the fourth ends the scan because
    // nScanCount is reached, even though the continue flag is still 1.
    EXPECT_EQ(results, (std::vector<int>{kXferNextPage, kXferNextPage, kXferNextPage, kXferScanOver}));
    EXPECT_EQ(m_slots, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(WParams(MSG_FILE_WRITE_END), (std::vector<WPARAM>{0, 1, 2, 0}));
    const std::vector<std::string> names = {m_out + "Data001.tif", m_out + "Data002.tif", m_out + "Data003.tif",
                                            m_out + "Data004.tif"};
    EXPECT_EQ(Texts(MSG_FILE_WRITE_END), names);
    EXPECT_EQ(StoredPaths(), names);
    EXPECT_TRUE(Messages(MSG_FILE_WRITE_ERROR).empty());
    // Each page is announced before its transfer ends.
    std::vector<UINT> engine;
    // The writer's own messages are left out of this list. They come from another thread and may
    // fall anywhere between the engine's messages, so only the order of these two kinds can be
    // compared exactly.
    for (const HostMessage& m : m_messages)
        if (m.message == MSG_PAGE_STORED || m.message == MSG_XFER_END) engine.push_back(m.message);
    EXPECT_EQ(engine, (std::vector<UINT>{MSG_PAGE_STORED, MSG_XFER_END, MSG_PAGE_STORED, MSG_XFER_END, MSG_PAGE_STORED,
                                         MSG_XFER_END, MSG_PAGE_STORED, MSG_XFER_END}));
    // File k is compared with sheet k, which ties the slot order checked above to the contents of
    // the files as well as to their names.
    for (int k = 0; k < 4; ++k) ExpectTiffPage(names[k], Group4(names[k], A4Sheet(k)));
}

// A 36-inch sheet 10 m long comes in blocks of 2330 rows, at 50 inches a
// second: the writer, pausing 5 ms a row, is on the first block's rows when
// the third block is cancelled.
TEST_F(WriterScanTest, CancelWhileRowsAreWrittenStopsTheWriterAndRemovesTheFile) {
    // Debug=1 is needed for the LogCount checks below, since they read the steps of both threads
    // from the log. The sleep time keeps the writer busy long enough for the cancel to arrive in
    // the middle of its rows.
    UsePref("[DEBUG]\nDebug=1\n[THREAD_INI]\nSleepTime=5\n");
    UseW10("SizeMode=1\nFeedSpeed=50\n", "CancelAfterBlocks=2\n");
    ScanSetInfo longSheet = Page(0, false);  // 914.4 mm wide
    longSheet.nImageLength = 16;             // 10000 mm
    const std::vector<int> results = Scan(longSheet, Output());

    EXPECT_EQ(results, std::vector<int>{kXferScanOver});
    EXPECT_EQ(WParams(MSG_XFER_END), std::vector<WPARAM>{kXferScanOver});
    EXPECT_TRUE(StoredPaths().empty());
    EXPECT_TRUE(Messages(MSG_FILE_WRITE_END).empty());
    EXPECT_TRUE(Messages(MSG_FILE_WRITE_ERROR).empty());
    EXPECT_FALSE(Exists(m_out + "Data001.tif"));
    EXPECT_FALSE(g_TwainParam[0].tiffWriter.IsOpen());
    // CancelAfterBlocks=2 lets two blocks through and cancels the next request, which gives two
    // successes and one cancel. No further request may follow the cancel.
    EXPECT_EQ(Trace("DAT_IMAGEMEMXFER"),
              (std::vector<std::string>{"DG_IMAGE DAT_IMAGEMEMXFER MSG_GET -> TWRC_SUCCESS",
                                        "DG_IMAGE DAT_IMAGEMEMXFER MSG_GET -> TWRC_SUCCESS",
                                        "DG_IMAGE DAT_IMAGEMEMXFER MSG_GET -> TWRC_CANCEL"}));
    ExpectSessionClosed();

    EXPECT_EQ(LogCount("CancelScan : Cancel Proc 0\n"), 1);
    EXPECT_EQ(LogCount("CancelScan : Writing own file. 0\n"), 1);
    EXPECT_EQ(LogCount("DoMemThreadWatch : File write start 0\n"), 1);
    // Between rows, or, on a machine too busy to start it in time, before
    // its first row: either way the writer leaves by the cancel end.
    EXPECT_EQ(LogCount("DoMemThreadWatch : Scan Cancel 2 nMemCancel[0] = 1\n") +
                  LogCount("DoMemThreadWatch : Scan Cancel 1. nMemCancel[0] = 1\n"),
              1);
    EXPECT_EQ(LogCount("DoMemThreadWatch : File write Cancel 0\n"), 1);
    EXPECT_EQ(LogCount("DoMemThreadClose : Finish thread 0\n"), 1);
    EXPECT_EQ(LogCount("CancelScan : File write cancel = 1\n"), 1);
    EXPECT_EQ(LogCount("DoMemThreadWatch : File write End 0\n"), 0);

    // The slot had been handed over: the next page takes the next slot.
    UseW10("");
    // The file name starts at Data001 again because the cancelled file is gone, but the slot moves
    // on from 0 to 1. The file number and the slot number are therefore independent of each other.
    ASSERT_EQ(Scan(Page(kSizeA4, false), Output()), std::vector<int>{kXferScanOver});
    EXPECT_EQ(WParams(MSG_FILE_WRITE_END), std::vector<WPARAM>{1});
    ExpectTiffPage(m_out + "Data001.tif", Group4(m_out + "Data001.tif", A4Sheet(0)));
}

// The engine's own entry into the manager, and one in front of it that
// reports no buffer size for the page.
DSMENTRYPROC g_managerEntry = nullptr;
// The real entry is called first and only its answer is changed, so the source goes through its
// normal states. Being a plain function pointer, this entry can't carry state, which is why the
// real one is kept in a global that must be set before this one is installed.
TW_UINT16 NoBufferSizeEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                            TW_MEMREF data) {
    const TW_UINT16 rc = g_managerEntry(origin, dest, dg, dat, msg, data);
    // Only a successful query of the buffer sizes is altered; other calls and failed queries pass
    // through as they are.
    if (dat == DAT_SETUPMEMXFER && msg == MSG_GET && rc == TWRC_SUCCESS)
        static_cast<TW_SETUPMEMXFER*>(data)->Preferred = 0;
    return rc;
}

// The writer takes the slots strictly in turn, so a slot that was never
// handed over must go to the next page, or the writer waits for it forever.
TEST_F(WriterScanTest, APageThatEndsBeforeItsFirstBlockGivesItsSlotToTheNextPage) {
    struct Case {
        const char* name;
        const char* faults;
        bool noBufferSize;
        std::vector<std::string> boxes;
    };
    // A cancel by the source shows no message box, while the page without a buffer must show
    // exactly one, with text 4096. Both must still give the slot back.
    const Case cases[] = {
        {"the source cancels the first block", "CancelAfterBlocks=0\n", false, {}},
        {"no transfer buffer", "", true, {Text(4096)}},
    };
    UsePref("[DEBUG]\nDebug=1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_slots.clear();
        m_messages.clear();
        // The folder is emptied for each case so that the good page before the failing one is
        // named Data001 and the one after it Data002.
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        UseW10("");
        ASSERT_EQ(Scan(Page(kSizeA4, false), Output()), std::vector<int>{kXferScanOver});
        // The slot is read from the scan and not assumed to be 0, because the slots go on in turn
        // from the previous case. The checks below are therefore all relative to this one.
        const int used = m_slots[0];

        UseW10("", c.faults);
        ClearTrace();
        // The log is emptied after the good page, so that the count below belongs to the failing
        // page alone.
        WriteText(m_logDir.File("VyrScan.log"), "");
        TakeShownMessageBoxes();
        CVyrTw& tw = Library();
        ScanSetInfo info = Page(kSizeA4, false);
        ScanSetData data = Output();
        // The page is started and transferred in two separate calls here, because the entry has to
        // be exchanged after the start and before the transfer.
        ASSERT_EQ(tw.TwainStart(m_host, &info, &data), 1);
        if (c.noBufferSize) {
            // The real entry must be saved before it is replaced. In the other order the wrapper
            // would store its own address and call itself without end.
            g_managerEntry = tw.pDSMEntry;
            CVyrTwTestPeer(tw).SetDSMEntry(&NoBufferSizeEntry);
        }
        EXPECT_EQ(TransferOnePage(data), kXferScanOver);
        std::vector<std::string> boxes;
        for (const MessageBoxRecord& box : TakeShownMessageBoxes()) boxes.push_back(box.request.text);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(LogCount("CancelScan : There is no writing file.\n"), 1);
        EXPECT_FALSE(Exists(m_out + "Data002.tif"));
        EXPECT_EQ(StoredPaths().size(), 1u);  // the first page's
        ExpectSessionClosed();
        // This is an ASSERT because the next scan would otherwise hand over a slot the writer is
        // not waiting for, and the test could hang instead of failing.
        ASSERT_EQ(m_slots.back(), used) << "the page kept slot " << NextSlot(used) << ", where the writer now waits";

        UseW10("");
        ASSERT_EQ(Scan(Page(kSizeA4, false), Output()), std::vector<int>{kXferScanOver});
        EXPECT_EQ(m_slots.back(), NextSlot(used));
        // The two finished pages take neighbouring slots with no gap for the failed page between
        // them; after slot 2 the neighbour is slot 0. The casts are needed because a braced list
        // does not accept an int variable for the unsigned WPARAM.
        EXPECT_EQ(WParams(MSG_FILE_WRITE_END),
                  (std::vector<WPARAM>{static_cast<WPARAM>(used), static_cast<WPARAM>(NextSlot(used))}));
        EXPECT_EQ(Texts(MSG_FILE_WRITE_END), (std::vector<std::string>{m_out + "Data001.tif", m_out + "Data002.tif"}));
        for (const char* name : {"Data001.tif", "Data002.tif"})
            ExpectTiffPage(m_out + name, Group4(m_out + name, A4Sheet(0)));
    }
}

// A page cancelled on its way to the temporary file: the temporary file
// goes; the output goes too, unless its name is fixed (the empty file
// made at the start stays then).
TEST_F(WriterScanTest, ACancelledPageLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        bool fixedName;
        bool outputStays;
    };
    UseW10("DocumentSize=A4\n", "CancelAfterBlocks=0\n");
    WriteText(m_dir.File("list.txt"), "1,entry\n");
    // These are the two ways to the temporary file: a fixed name, or synchro mode with a bottom
    // edge on an entry of the batch list. The same flag therefore picks both the output settings
    // and the page mode below.
    for (const Case& c : {Case{"fixed name", true, true}, Case{"synchro, bottom edge", false, false}}) {
        SCOPED_TRACE(c.name);
        ScanSetData data = Output();
        data.strName = "entry";
        data.bFixedName = c.fixedName ? 1 : 0;
        if (!c.fixedName) {
            data.strBatchList = m_dir.File("list.txt");
            data.nOffsetBottom = 10;
        }
        EXPECT_EQ(Scan(Page(kSizeDocument, !c.fixedName), data), std::vector<int>{kXferScanOver});
        EXPECT_EQ(Exists(m_out + "entry.tif"), c.outputStays);
        if (c.outputStays) {
            EXPECT_EQ(fs::file_size(m_out + "entry.tif"), 0u);
        }
        // Comparing with an empty list, instead of testing for emptiness, makes a failure print
        // the names that were left.
        EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
        // Whatever a failed check left behind is removed here, so that one case can't spoil the
        // next.
        fs::remove(m_out + "entry.tif");
        for (const std::string& name : TempFilesLeft()) fs::remove(m_dir.File(name));
    }
}

// A full disk under both ways to the temporary file (fixed name; synchro
// mode with a bottom edge). The host waits for the file before
// TWTransferImage looks at the error flag.
TEST_F(WriterScanTest, AWriteErrorDeletesBothFilesAndEndsTheSession) {
    struct Case {
        const char* name;
        bool fixedName;
    };
    for (const Case& c : {Case{"fixed name", true}, Case{"batch entry, synchro, bottom edge", false}}) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        m_slots.clear();
        ClearTrace();
        const std::string full = m_out + "full.tif";
        UseW10("DocumentSize=A4\n");
        ScanSetData data = Output();
        data.bFixedName = c.fixedName ? 1 : 0;
        data.strName = "full";
        if (!c.fixedName) {
            WriteText(m_dir.File("list.txt"), "1,full\n");
            data.strBatchList = m_dir.File("list.txt");
            data.nOffsetBottom = 10;
        }
        m_onMessage = [](UINT message, WPARAM) {
            if (message == MSG_PAGE_STORED) DeliverSentUntilWritten();
        };
        std::vector<int> results;
        {
            const FileSizeLimit noRoom(kNoRoom);
            results = Scan(Page(kSizeDocument, !c.fixedName), data);
        }

        EXPECT_EQ(results, std::vector<int>{kXferNotStarted});
        EXPECT_EQ(WParams(MSG_XFER_END), std::vector<WPARAM>{kXferNotStarted});
        EXPECT_EQ(StoredPaths(), std::vector<std::string>{full});
        EXPECT_EQ(WParams(MSG_FILE_WRITE_ERROR), std::vector<WPARAM>{1});
        EXPECT_TRUE(Messages(MSG_FILE_WRITE_END).empty());
        EXPECT_FALSE(Exists(full));
        EXPECT_TRUE(TempFilesLeft().empty());
        EXPECT_EQ(CVyrTw::IsFileWriteError(), 0);  // reported and cleared
        ASSERT_EQ(m_slots.size(), 1u);
        EXPECT_TRUE(SlotFreed(m_slots[0]));
        ExpectSessionClosed();
        EXPECT_TRUE(TakeShownMessageBoxes().empty());
        m_onMessage = nullptr;
    }
}

// Two pages whose first file fails only after TWTransferImage looked at the
// flag (the writer is held at its first row until the page's transfer has
// ended): the flag is still set when the second page ends, so a second
// error is reported with 0, and the second page's transfer gives 0.
TEST_F(WriterScanTest, AnErrorBeforeTheFlagIsClearedIsReportedWithZero) {
    struct Case {
        const char* secondEntry;
        std::vector<WPARAM> errors;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"full2", {1, 0}, {}},
        {"good", {1}, {m_out + "good.tif"}},
    };
    UseW10("DocumentSize=A4\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondEntry);
        m_messages.clear();
        m_slots.clear();
        ClearTrace();
        WriteText(m_dir.File("list.txt"), std::string("1,full1\n1,") + c.secondEntry + "\n");
        ScanSetData data = Output();
        data.strBatchList = m_dir.File("list.txt");
        data.nOffsetBottom = 10;
        int stored = 0;
        // The disk is full until the first page has failed when the second
        // entry is good, and all through otherwise.
        FileSizeLimit noRoom(kNoRoom);
        m_onMessage = [&](UINT message, WPARAM) {
            if (message == MSG_XFER_END) ReleaseWriter();
            if (message == MSG_PAGE_STORED && ++stored == 2) DeliverSentUntilWritten();
            if (message == MSG_FILE_WRITE_ERROR && !c.written.empty()) noRoom.Lift();
        };
        HoldWriter();
        const std::vector<int> results = Scan(Page(kSizeDocument, true), data);
        noRoom.Lift();

        EXPECT_EQ(results, (std::vector<int>{kXferNextPage, kXferNotStarted}));
        EXPECT_EQ(WParams(MSG_XFER_END), (std::vector<WPARAM>{kXferNextPage, kXferNotStarted}));
        EXPECT_EQ(WParams(MSG_FILE_WRITE_ERROR), c.errors);
        EXPECT_EQ(Texts(MSG_FILE_WRITE_END), c.written);
        EXPECT_FALSE(Exists(m_out + "full1.tif"));
        EXPECT_FALSE(Exists(m_out + "full2.tif"));
        EXPECT_TRUE(TempFilesLeft().empty());
        ExpectSessionClosed();
        m_onMessage = nullptr;
        if (!c.written.empty()) {
            const BilevelRows sent = A4Sheet(1);
            ExpectTiffPage(c.written[0], Group4(c.written[0], sent, EdgeCutRows(sent, 0, kBottom10mm, true)));
        }
    }
}

TEST_F(WriterScanTest, EdgeOffsetsCutOrBlankTheRows) {
    struct Case {
        const char* name;
        bool synchro;
        int topMm, bottomMm;
        int topRows, bottomRows;
    };
    const Case cases[] = {
        {"synchro, bottom", true, 0, 10, 0, kBottom10mm},
        {"synchro, top and bottom", true, 5, 10, kTop5mm, kBottom10mm},
        {"synchro, top", true, 5, 0, kTop5mm, 0},
        {"fixed form, top and bottom", false, 5, 10, kTop5mm, kBottom10mm},
    };
    UseW10("DocumentSize=A4\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanSetData data = Output();
        // The index of the case goes into the name, edge0 to edge3, so no case meets the file of
        // an earlier one.
        data.strName = std::string("edge") + std::to_string(&c - cases);
        data.nOffsetTop = c.topMm;
        data.nOffsetBottom = c.bottomMm;
        ASSERT_EQ(Scan(Page(kSizeDocument, c.synchro), data), std::vector<int>{kXferScanOver});
        const std::string path = m_out + data.strName + ".tif";
        const BilevelRows sent = A4Sheet(0);
        // With both edges set, a sheet of 1169 rows keeps 1169 - 19 - 39 = 1111 rows in synchro
        // mode. Fixed form keeps all 1169 and turns the 19 and 39 edge rows white, which is why
        // the mode is passed on to the expected rows.
        ExpectTiffPage(path, Group4(path, sent, EdgeCutRows(sent, c.topRows, c.bottomRows, c.synchro)));
        EXPECT_TRUE(TempFilesLeft().empty());
    }
    // The messages are not cleared between the cases, so the total must equal the number of cases.
    EXPECT_EQ(Messages(MSG_FILE_WRITE_END).size(), std::size(cases));
}

TEST_F(WriterScanTest, AFixedNameIsWrittenThroughTheTemporaryFileAndEndsTheSession) {
    UseW10("");
    // The old contents are not a TIFF, so the page check at the end can only pass if the file was
    // replaced as a whole.
    WriteText(m_out + "plan.tif", "an older file of that name");
    ScanSetData data = Output();
    data.bFixedName = 1;
    data.strName = "plan";
    // Neither this count nor the continue flag brings a second page: the one fixed name ends the
    // session after the first, which would otherwise be overwritten.
    data.nScanCount = -1;
    const std::vector<int> results = Scan(Page(kSizeA4, false), data, 0, /*continueFlag=*/1);

    EXPECT_EQ(results, std::vector<int>{kXferScanOver});
    EXPECT_EQ(Texts(MSG_FILE_WRITE_END), std::vector<std::string>{m_out + "plan.tif"});
    EXPECT_EQ(FilesIn(m_out), std::vector<std::string>{"plan.tif"});
    EXPECT_FALSE(Exists(TempName(0)));
    ExpectTiffPage(m_out + "plan.tif", Group4(m_out + "plan.tif", A4Sheet(0)));
    ExpectSessionClosed();
}

TEST_F(WriterScanTest, DebugLogKeepsTheTemporaryFileAndLogsTheWriterSteps) {
    UsePref("[DEBUG]\nDebug=1\n");
    UseW10("");
    ScanSetData data = Output();
    data.bFixedName = 1;
    data.strName = "plan";
    ASSERT_EQ(Scan(Page(kSizeA4, false), data), std::vector<int>{kXferScanOver});

    const std::string out = m_out + "plan.tif";
    ExpectTiffPage(out, Group4(out, A4Sheet(0)));
    // With the debug log on, the temporary file stays and must be a complete page of its own,
    // equal to the output and not a partly written rest.
    ExpectTiffPage(TempName(0), Group4(TempName(0), A4Sheet(0)));

    // A partial byte at the end of a row counts as a whole one: for a width of 827, (827 + 7) / 8
    // = 104 bytes. With 1169 rows the finished entry must then show nMemIndex = 104 * 1169 =
    // 121576.
    const int bpr = (kA4Width + 7) / 8;
    // These are selected steps in the order they must appear; other entries may stand between
    // them. Each must equal a whole log entry, line end included, so the one step without a line
    // break has to be logged without it.
    const std::vector<std::string> steps = {
        "CreateImageFile : Syncro Mode & Edge bottom\n",
        "DoMemThreadWatchProc : nMemThreadActive[0] = 1\n",
        "DoMemThreadWatch : File write start 0\n",
        "TIFF Writing file : 0\n",
        "TIFF Writing file : " + std::to_string(kA4Height - 1) + "\n",
        "DoMemThreadWatch : File Write Finished. nIndex = 0, xCnt = " + std::to_string(kA4Height) +
            ", xBpr = " + std::to_string(bpr) + ", nMemIndex = " + std::to_string(bpr * kA4Height) + "\n",
        "DoMemThreadWatch : TIFF Write End\n",
        "DoMemThreadWatch : Tiff Edge Removable NextName = " + out + ", TempName = " + TempName(0) +
            ", Width = 827, Length = 1169, Resolution = 100.00",
        "DoMemThreadWatch : File Write End. nIndex = 0, xRun = 1\n",
        "DoMemThreadWatch : File write End 0\n",
    };
    const std::vector<std::string> log = LogEntries();
    auto at = log.begin();
    for (const std::string& step : steps) {
        // The search goes on from the last match, which is what checks the order. It starts at the
        // matched entry itself, so two equal steps in a row would both be satisfied by one entry;
        // the steps listed here all differ.
        at = std::find(at, log.end(), step);
        ASSERT_NE(at, log.end()) << "missing or out of order: " << step;
    }
    // Each row must be logged once. The steps above name only the first and last row, so this
    // count is what covers those between them.
    long rowEntries = std::count_if(log.begin(), log.end(),
                                    [](const std::string& e) { return e.rfind("TIFF Writing file : ", 0) == 0; });
    EXPECT_EQ(rowEntries, kA4Height);
}

TEST_F(WriterScanTest, ImageTypesZeroToTwoSelectTheTiffCompression) {
    struct Case {
        int imgType;
        std::uint16_t compression;
    };
    UseW10("");
    for (const Case& c : {Case{0, COMPRESSION_CCITTFAX4}, Case{1, COMPRESSION_CCITTFAX3}, Case{2, COMPRESSION_NONE}}) {
        SCOPED_TRACE(c.imgType);
        ScanSetData data = Output();
        data.strName = "type" + std::to_string(c.imgType);
        ASSERT_EQ(Scan(Page(kSizeA4, false), data, c.imgType), std::vector<int>{kXferScanOver});
        const std::string path = m_out + data.strName + ".tif";
        // The expected page is put together by hand because the compression changes with the case.
        // The pixels are the same sheet each time, so only the way of storing them may differ.
        ExpectTiffPage(path, ExpectedTiff{kA4Width, A4Sheet(0).bits, c.compression, path});
    }
}

// Only the TIFF writer is part of the library yet: the other types are
// refused when the page's file is prepared.
// An output folder that doesn't exist: every type is refused before a row
// is transferred, and nothing is left behind.
TEST_F(WriterScanTest, AnOutputThatCannotBeCreatedIsRefusedBeforeAnyRowIsTransferred) {
    struct Case {
        int imgType;
        const char* ext;
    };
    const Case cases[] = {{0, ".tif"}, {3, ".cal"}, {4, ".jpg"}, {5, ".bmp"}, {6, ".rtl"}, {7, ".pdf"}};
    UseW10("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imgType);
        // Messages, trace and shown boxes are cleared for each type, since the checks below expect
        // exact contents and not an increase over the last case.
        m_messages.clear();
        ClearTrace();
        TakeShownMessageBoxes();
        ScanSetData data = Output(c.ext);
        // The folder gone is never created, so making the file fails for every type in the list,
        // TIFF included, with the same message box.
        data.strDir = m_out + "gone/";
        EXPECT_EQ(Scan(Page(kSizeA4, false), data, c.imgType), std::vector<int>{kXferNotStarted});
        EXPECT_EQ(WParams(MSG_XFER_END), std::vector<WPARAM>{kXferNotStarted});
        EXPECT_TRUE(StoredPaths().empty());
        EXPECT_TRUE(Messages(MSG_FILE_WRITE_END).empty());
        const std::vector<MessageBoxRecord> boxes = TakeShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        // The box must name the full path that could not be made, including the number already
        // given to the page and the extension of the chosen type.
        EXPECT_EQ(boxes[0].request.text, Text(4085) + "\n" + data.strDir + "Data001" + c.ext);
        EXPECT_EQ(boxes[0].request.caption, Text(0xE000));
        EXPECT_EQ(IconOf(boxes[0].request.type), MessageBoxIcon::Exclamation);
        EXPECT_EQ(ButtonsOf(boxes[0].request.type), std::vector<int>{IDOK});
        EXPECT_TRUE(FilesIn(m_out).empty());
        EXPECT_TRUE(TempFilesLeft().empty());
        EXPECT_TRUE(Trace("DAT_IMAGEMEMXFER").empty());
        ExpectSessionClosed();
    }
}

// A page whose rows all fall into an edge still ends with a file libtiff
// reads. Synchro mode cuts the edges, so nothing is left: one white row.
// Fixed form keeps the page's length, all white.
TEST_F(WriterScanTest, APageWithNoRowsLeftEndsWithAWhitePage) {
    struct Case {
        const char* name;
        bool synchro;
        int topMm, bottomMm;
        std::size_t rows;
    };
    const Case cases[] = {
        {"synchro, top edge past the page", true, 20, 0, 1},
        {"fixed form, top edge past the page", false, 20, 0, 50},
        {"synchro, bottom edge past the page", true, 0, 20, 1},
    };
    // The sheet has 50 rows, and 20 mm at 100 dpi is 78 rows, so either edge alone covers the page
    // completely.
    const BilevelRows sheet = PatternRows(64, 50, kSeed);
    UseW10("Pages=" + PagesFolder({sheet}) + "\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanSetData data = Output();
        data.strName = std::string("empty") + std::to_string(&c - cases);
        data.nOffsetTop = c.topMm;
        data.nOffsetBottom = c.bottomMm;
        // Messages pile up over the cases, so the count is taken before the scan and must grow by
        // exactly one. The last entry is then the one of this page.
        const std::size_t before = Messages(MSG_FILE_WRITE_END).size();
        ASSERT_EQ(Scan(Page(kSizeDocument, c.synchro), data), std::vector<int>{kXferScanOver});
        const std::string path = m_out + data.strName + ".tif";
        EXPECT_EQ(Texts(MSG_FILE_WRITE_END).size(), before + 1);
        EXPECT_EQ(Texts(MSG_FILE_WRITE_END).back(), path);
        // A zero byte is eight white pixels here. Synchro mode expects a single such row and fixed
        // form all 50, whatever the sheet contained.
        ExpectTiffPage(path, Group4(path, sheet, std::vector<std::uint8_t>(sheet.stride * c.rows, 0)));
        EXPECT_TRUE(TempFilesLeft().empty());
    }
}

// The writer alone, on a slot set up by hand (no worker threads run).
class WriterUnitTest : public WriterScanTest {
protected:
    // The preferences must be written before the manager is made, because it takes its settings
    // when it is constructed.
    void SetUp() override {
        WriterScanTest::SetUp();
        UsePref("[DEBUG]\nDebug=1\n");
        m_tw = std::make_unique<CVyrTw>();  // the settings, no threads
        m_tw->SetCurrentDirectoryA(m_dir.path().c_str());
        m_page = PatternRows(64, 40, kSeed);
    }
    // The slots are globals and outlive the test. DoMemTranInitData leaves the active flag, the
    // writing flag and the handed-over data alone, so these are reset one by one. Only slot 0 is
    // covered: a test that changes another slot has to put it back itself.
    void TearDown() override {
        TwainParam& p = g_TwainParam[0];
        if (p.tiffWriter.IsOpen()) p.tiffWriter.Close(0);
        m_tw->DoMemTranInitData(0);
        p.nMemThreadActive.store(0);
        p.bMemWriting.store(0);
        p.handOver = SlotHandOver{};
        g_bFileWriteError.store(0);
        WriterScanTest::TearDown();
    }

    // Slot 0 handed over with rows of m_page stored.
    void HandOver(int rows, bool openFile) {
        TwainParam& p = g_TwainParam[0];
        m_tw->DoMemTranInitData(0);
        SlotHandOver& h = p.handOver;
        h = SlotHandOver{};
        h.nBytesPerRow = static_cast<int>(m_page.stride);
        h.nFileType = kFileTiff;
        h.hWndNotify = m_host;
        h.nResolution = kDpi;
        std::snprintf(h.szNextName, sizeof h.szNextName, "%s", (m_out + "unit.tif").c_str());
        std::snprintf(h.szTempName, sizeof h.szTempName, "%s", TempName(0).c_str());
        p.tiffWriter.ResetRowCount();
        std::string named = h.szNextName;
        std::string refused;
        ASSERT_TRUE(p.target.Open(&named, &refused)) << refused;
        if (openFile) {
            ASSERT_EQ(p.tiffWriter.Create(p.target.WritePath().c_str(), TiffWriter::kKindBilevel, m_page.width, -1, 0,
                                          kDpi, 0, h.szNextName),
                      1);
        }
        p.pMemData.store(m_page.bits.data());
        p.bMemLocked.store(1);
        p.nMemIndex.store(rows * h.nBytesPerRow);
        p.nMemThreadActive.store(1);
    }

    BilevelRows m_page;
};

TEST_F(WriterUnitTest, OnePageEndsFinishedCancelledOrFailed) {
    struct Case {
        const char* name;
        bool openFile;  // a file that can't take rows fails the first one
        bool cancelFirst;
        int errorFlagBefore;
        int result;
        std::vector<WPARAM> errors;
        std::size_t writeEnds;
        int freeFlag;
        const char* logged;
    };
    const Case cases[] = {
        {"page complete", true, false, 0, 0, {}, 1, 0, "DoMemThreadWatch : File write End 0\n"},
        {"cancelled before it starts",
         true,
         true,
         0,
         1,
         {},
         0,
         kReleaseAll,
         "DoMemThreadWatch : Scan Cancel 1. nMemCancel[0] = 1\n"},
        {"first write error", false, false, 0, -1, {1}, 0, kReleaseAll, "DoMemThreadWatch : File write Error 0\n"},
        {"error before the flag was cleared",
         false,
         false,
         1,
         -1,
         {0},
         0,
         kReleaseAll,
         "DoMemThreadWatch : File write Error 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        WriteText(m_logDir.File("VyrScan.log"), "");
        fs::remove(m_out + "unit.tif");
        WriteText(TempName(0), "");
        HandOver(m_page.height, c.openFile);
        TwainParam& p = g_TwainParam[0];
        p.nMemWidth.store(m_page.width);
        p.bMemTranDone.store(1);
        if (c.cancelFirst) p.nMemCancel.store(1);
        g_bFileWriteError.store(c.errorFlagBefore);

        EXPECT_EQ(DoMemThreadWatch(0), c.result);
        EXPECT_EQ(p.bMemWriting.load(), 0);
        EXPECT_EQ(p.nMemThreadActive.load(), 0);
        EXPECT_EQ(p.nMemFreeFlag.load(), c.freeFlag);
        EXPECT_EQ(WParams(MSG_FILE_WRITE_ERROR), c.errors);
        EXPECT_EQ(Messages(MSG_FILE_WRITE_END).size(), c.writeEnds);
        EXPECT_EQ(LogCount(c.logged), 1);
        if (c.result == -1) {
            EXPECT_EQ(g_bFileWriteError.load(), 1);
            EXPECT_FALSE(Exists(m_out + "unit.tif"));
            EXPECT_FALSE(Exists(TempName(0)));
        }
        if (c.result == 0) {
            EXPECT_EQ(Texts(MSG_FILE_WRITE_END), std::vector<std::string>{m_out + "unit.tif"});
            ExpectTiffPage(m_out + "unit.tif", Group4(m_out + "unit.tif", m_page));
        }
        if (p.tiffWriter.IsOpen()) p.tiffWriter.Close(0);
    }
}

// Rows that come one at a time during a transfer with the longest
// SleepTime: the writer waits for the engine's notice, not for a pause per
// row or per poll (40 rows would take 40 s or more that way).
TEST_F(WriterUnitTest, RowsArrivingOneByOneAreWrittenAsTheyComeWithTheLongestSleepTime) {
    const int sleepTime = g_nSleepTime;
    g_nSleepTime = 1000;
    g_bSleepOn.store(1);
    HandOver(1, true);
    TwainParam& p = g_TwainParam[0];
    p.nMemWidth.store(m_page.width);
    const auto start = std::chrono::steady_clock::now();
    int result = 99;
    std::atomic<bool> ended{false};
    std::thread writer([&] {
        result = DoMemThreadWatch(0);
        ended.store(true);
    });
    // The engine's side: the next row once the writer has the last one.
    const auto deadline = start + std::chrono::seconds(30);
    for (int rows = 2; rows <= m_page.height; ++rows) {
        while (p.nRowsWritten.load() < rows - 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        p.nMemIndex.store(rows * static_cast<int>(m_page.stride), std::memory_order_release);
        NotifyRows();
    }
    p.bMemTranDone.store(1, std::memory_order_release);
    NotifyRows();
    // The writer ends the page with a message sent to this thread.
    while (!ended.load()) WaitForSentMessages(10);
    writer.join();
    const auto took = std::chrono::steady_clock::now() - start;
    g_bSleepOn.store(0);
    g_nSleepTime = sleepTime;

    EXPECT_EQ(result, 0);
    EXPECT_LT(took, std::chrono::seconds(10));
    ExpectTiffPage(m_out + "unit.tif", Group4(m_out + "unit.tif", m_page));
}

// The cancel flag stops the writer at its next step, with the file open
// for CancelScan to finish.
TEST_F(WriterUnitTest, CancelBetweenRowsStopsTheWriterWithTheFileOpen) {
    // Ten of the 40 rows are stored and the transfer is not marked as done, so the writer writes
    // ten rows and then waits for more.
    HandOver(10, true);
    TwainParam& p = g_TwainParam[0];
    // The start value is none of the results the routine is tested for, so the check below shows
    // that the thread really stored its own.
    int result = 99;
    std::thread writer([&] { result = DoMemThreadWatch(0); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline keeps the test from hanging if the rows are never written. The code then goes
    // on to cancel and join, and the row count below reports the failure.
    while (p.nRowsWritten.load() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This has to stay an EXPECT: returning from here with the thread still joinable would end the
    // whole program in the thread's destructor.
    EXPECT_EQ(p.bMemWriting.load(), 1);  // waiting for rows that don't come
    p.nMemCancel.store(1);
    writer.join();

    EXPECT_EQ(result, 1);
    EXPECT_EQ(p.tiffWriter.RowCount(), 10);
    EXPECT_TRUE(p.tiffWriter.IsOpen());
    EXPECT_EQ(p.bMemWriting.load(), 0);
    EXPECT_EQ(p.nMemThreadActive.load(), 0);
    EXPECT_EQ(p.nMemFreeFlag.load(), kReleaseAll);
    EXPECT_EQ(LogCount("DoMemThreadWatch : Scan Cancel 2 nMemCancel[0] = 1\n"), 1);
    EXPECT_EQ(LogCount("DoMemThreadWatch : File write Cancel 0\n"), 1);
    // Pending messages are delivered before the list is checked, so a message sent by the
    // cancelled writer could not go unnoticed.
    WaitForSentMessages(0);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(WriterUnitTest, GetResolutionFollowsTheZoomWithinItsLimits) {
    struct Case {
        float zoom;
        float expected;
    };
    CVyrTwTestPeer peer(*m_tw);
    // Scaling 300 directly would give 150 for zoom 50 and 1500 for zoom 500, yet 200 and 1600 are
    // expected, so the result lands on a higher step and not on the exact product. Zoom 10 would
    // give 30 and is held at 100. Zoom 0 gives 400, which no scaling explains.
    for (const Case& c : {Case{50, 200}, Case{100, 300}, Case{500, 1600}, Case{10, 100}, Case{0, 400}}) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(peer.GetResolution(c.zoom, 300), c.expected);
    }
}

TEST_F(WriterUnitTest, CheckFileWriteHasABitPerSlotBeingWritten) {
    struct Case {
        int writing[kPageSlots];
        unsigned expected;
    };
    // Slot i sets bit i: slots 0 and 2 together give 1 + 4 = 0x5.
    const Case cases[] = {
        {{0, 0, 0}, 0x0}, {{1, 0, 0}, 0x1}, {{0, 1, 0}, 0x2}, {{0, 0, 1}, 0x4}, {{1, 0, 1}, 0x5}, {{1, 1, 1}, 0x7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        for (int i = 0; i < kPageSlots; ++i) g_TwainParam[i].bMemWriting.store(c.writing[i]);
        EXPECT_EQ(m_tw->CheckFileWrite(), c.expected);
        char text[64];
        std::snprintf(text, sizeof text, "CheckFileWrite : nRet = 0x%x\n", c.expected);
        // The log is not emptied between the cases, but every case expects a different value, so
        // each text must appear exactly once.
        EXPECT_EQ(LogCount(text), 1);
    }
    // TearDown resets slot 0 only, so the flags of slots 1 and 2 would otherwise stay set for
    // later tests.
    for (TwainParam& p : g_TwainParam) p.bMemWriting.store(0);
}

TEST_F(WriterUnitTest, SetMemFreeFlagAddsBitsOnlyToASlotThatHoldsMemory) {
    HGLOBAL block = GlobalAlloc(GHND, 64);
    ASSERT_NE(block, nullptr);
    TwainParam& p = g_TwainParam[1];
    m_tw->DoMemTranInitData(1);
    m_tw->SetMemFreeFlag(1, 1);
    EXPECT_EQ(m_tw->GetMemFreeFlag(1), 0);  // dynamic mode: no block, no bits
    p.pMemData.store(m_page.bits.data());
    m_tw->SetMemFreeFlag(1, 1);
    EXPECT_EQ(m_tw->GetMemFreeFlag(1), 0);  // an address alone is not a block
    p.hMem.store(block);
    m_tw->SetMemFreeFlag(1, 1);
    EXPECT_EQ(m_tw->GetMemFreeFlag(1), 1);
    // Bits are added and not replaced, so 1 and then 2 give 3. Setting 1 again must leave 3,
    // neither toggling the bit nor clearing the other one.
    m_tw->SetMemFreeFlag(1, 2);
    EXPECT_EQ(m_tw->GetMemFreeFlag(1), 3);
    m_tw->SetMemFreeFlag(1, 1);
    EXPECT_EQ(m_tw->GetMemFreeFlag(1), 3);
    // Slot numbers outside 0 to 2 are ignored when setting and read as 0.
    for (int slot : {-1, 3, 1000}) {
        m_tw->SetMemFreeFlag(slot, 3);
        EXPECT_EQ(m_tw->GetMemFreeFlag(slot), 0);
    }

    // Fixed memory mode: the slot holds memory when it has an address in
    // the pool; a block handle does not count.
    UsePref("[MEMORY]\nMemoryMode=2\nMemorySize=1\n[THREAD_INI]\nAllocSize=1\n");
    // The memory mode is read when the manager is constructed, so a new one is needed for the
    // changed preferences to count.
    m_tw = std::make_unique<CVyrTw>();
    ASSERT_EQ(CVyrTw::IsFixedMemoryMode(), 1);
    m_tw->DoMemTranInitData(1);
    p.hMem.store(block);
    m_tw->SetMemFreeFlag(1, 3);
    EXPECT_EQ(m_tw->GetMemFreeFlag(1), 0);
    p.hMem.store(nullptr);
    p.pMemData.store(m_page.bits.data());
    m_tw->SetMemFreeFlag(1, 3);
    EXPECT_EQ(m_tw->GetMemFreeFlag(1), 3);
    // The slot is reset before the test ends because TearDown does not reach slot 1, and its
    // address would go on pointing into m_page. The block belongs to the test and is freed by it
    // alone.
    m_tw->DoMemTranInitData(1);
    GlobalFree(block);
}

TEST_F(WriterUnitTest, InitDataResetsTheTransferFieldsAndKeepsTheHandOver) {
    TwainParam& p = g_TwainParam[2];
    // This local byte stands for both the block and the data. It never came from GlobalAlloc, so
    // the reset must merely forget the two pointers.
    std::uint8_t byte = 0;
    p.hMem.store(reinterpret_cast<HGLOBAL>(&byte));  // never freed by the reset
    // The fields get values other than their reset values, and the counters differ from one
    // another, so a field that is skipped shows up with its own number.
    p.nMemIndex.store(5);
    p.nMemNext = 6;
    p.nMemRowCount.store(7);
    p.nMemHeight.store(8);
    p.nMemBytesPerRow.store(9);
    p.bMemLocked.store(1);
    p.bMemTranDone.store(1);
    p.pMemData.store(&byte);
    p.nMemFreeFlag.store(3);
    p.nMemCancel.store(1);
    p.bMemSynchro.store(1);
    p.nMemThreadActive.store(1);
    p.bMemWriting.store(1);
    p.nMemWidth.store(1234);
    p.handOver.nBytesPerRow = 55;
    std::snprintf(p.handOver.szNextName, sizeof p.handOver.szNextName, "kept");

    m_tw->DoMemTranInitData(2);
    EXPECT_EQ(p.hMem.load(), nullptr);
    EXPECT_EQ(p.nMemIndex.load(), 0);
    // This is the one index that goes back to -1 instead of 0, since 0 is itself a valid position.
    EXPECT_EQ(p.nMemNext, -1);
    EXPECT_EQ(p.nMemRowCount.load(), 0);
    EXPECT_EQ(p.nMemHeight.load(), 0);
    EXPECT_EQ(p.nMemBytesPerRow.load(), 0);
    EXPECT_EQ(p.bMemLocked.load(), 0);
    EXPECT_EQ(p.bMemTranDone.load(), 0);
    EXPECT_EQ(p.pMemData.load(), nullptr);
    EXPECT_EQ(p.nMemFreeFlag.load(), 0);
    EXPECT_EQ(p.nMemCancel.load(), 0);
    EXPECT_EQ(p.bMemSynchro.load(), 0);
    // From here on the fields must survive the reset: the two thread flags, the width and the
    // handed-over data. The writer still works from these, so the engine can reset the transfer
    // fields without pulling them away.
    EXPECT_EQ(p.nMemThreadActive.load(), 1);
    EXPECT_EQ(p.bMemWriting.load(), 1);
    EXPECT_EQ(p.nMemWidth.load(), 1234);
    EXPECT_EQ(p.handOver.nBytesPerRow, 55);
    EXPECT_STREQ(p.handOver.szNextName, "kept");

    // What the reset keeps has to be cleared by hand, as TearDown looks after slot 0 only.
    p.nMemThreadActive.store(0);
    p.bMemWriting.store(0);
    p.nMemWidth.store(0);
    p.handOver = SlotHandOver{};
}

TEST_F(WriterUnitTest, IsSynchroModeReadsTheSlotFlag) {
    struct Case {
        int slot;
        int flag;
        int expected;
    };
    // Any flag other than 0 reads as 1, as the 5 in slot 2 shows. Slots -1 and 3 give 0 although
    // the loop sets the flag in every real slot, so the result can't come from a neighbouring one.
    for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 1}, Case{2, 5, 1}, Case{-1, 1, 0}, Case{3, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.slot << " " << c.flag);
        for (TwainParam& p : g_TwainParam) p.bMemSynchro.store(c.flag);
        EXPECT_EQ(m_tw->IsSynchroMode(c.slot), c.expected);
    }
    for (TwainParam& p : g_TwainParam) p.bMemSynchro.store(0);
}

}  // namespace
