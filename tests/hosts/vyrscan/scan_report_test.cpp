// The library's messages during a scan, in the orders it sends them, and
// what the user is told and the exit status.
#include "hosts/vyrscan/scan_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/vyrscan/progress.h"
#include "scanlib/frame/host_messages.h"
#include "test_fs.h"

namespace {

// Feeds the scan report the library's messages by hand, in good and bad orders, and checks the
// printed paths, the error text, the released slots and the exit status. A page normally goes from
// transfer start through stored and transfer end to the end of its file write, which may come
// after the next page has begun. The recorder keeps output line by line because order matters
// there, and errors as one text to search. The final tests cover the progress line and the
// console's answers to message boxes.
struct Recorder : ReportSink {
    void Out(const std::string& line) override { out.push_back(line); }
    void Err(const std::string& line) override { err += line + "\n"; }
    std::vector<std::string> out;
    std::string err;
};

// The order of the members matters: the report holds the sink and a callback that appends to
// m_released, so both are declared before it and are destroyed after it.
class ScanReportTest : public ::testing::Test {
protected:
    // Creates a real file, because the report prints a page only if its file can be found.
    std::string Page(const std::string& name) {
        const std::string path = m_dir.File(name);
        WriteText(path, "page");
        return path;
    }
    // Gives a path in the same directory but creates nothing, for files that are announced and
    // then not there.
    std::string Missing(const std::string& name) { return m_dir.File(name); }

    TempDir m_dir;
    Recorder m_sink;
    std::vector<int> m_released;
    ScanReport m_report{m_sink, [this](int slot) { m_released.push_back(slot); }};
};

TEST_F(ScanReportTest, PagesWrittenArePrintedInOrderAndTheirSlotsReleased) {
    const std::string p1 = Page("Data001.tif"), p2 = Page("Data002.tif");
    m_report.OnTransferStarting();
    m_report.OnPageStored(p1);
    m_report.OnXferEnd(kXferNextPage);
    m_report.OnTransferStarting();
    m_report.OnPageStored(p2);
    // Both pages are stored but neither file has been reported as written, so there is still
    // something to wait for.
    EXPECT_FALSE(m_report.FilesSettled());
    m_report.OnFileWriteEnd(0, p1);  // the writer may finish page 1 during page 2
    m_report.OnXferEnd(kXferScanOver);
    // The last file may be finished after the scan is over; the end of the scan alone does not
    // settle the files.
    m_report.OnFileWriteEnd(1, p2);
    EXPECT_TRUE(m_report.FilesSettled());
    EXPECT_EQ(m_sink.out, (std::vector<std::string>{p1, p2}));
    EXPECT_EQ(m_released, (std::vector<int>{0, 1}));
    EXPECT_EQ(m_report.ExitCode(), 0);
    m_report.Summary();
    EXPECT_EQ(m_sink.err, "vyrscan: 2 pages scanned, 2 files written\n");
}

TEST_F(ScanReportTest, FailuresGiveExitStatusOneWithTheirReason) {
    struct Case {
        const char* what;
        std::function<void(ScanReport&, const std::string& page)> run;
        const char* message;
    };
    // The page handed to each case is the path of an existing file, so a failure comes from the
    // messages and not from a missing file. The case that needs a missing file uses a path of its
    // own.
    const std::vector<Case> cases = {
        {"a page the scanner ended early",
         [](ScanReport& r, const std::string&) {
             r.OnTransferStarting();
             r.OnXferEnd(kXferScanOver);
         },
         "page 1 was abandoned"},
        {"the second page abandoned",
         [](ScanReport& r, const std::string& page) {
             r.OnTransferStarting();
             r.OnPageStored(page);
             r.OnXferEnd(kXferNextPage);
             r.OnFileWriteEnd(0, page);
             r.OnTransferStarting();
             r.OnXferEnd(kXferScanOver);
         },
         "page 2 was abandoned"},
        {"no session", [](ScanReport& r, const std::string&) { r.OnXferEnd(kXferNotStarted); },
         "the scan did not start"},
        {"a page not started",
         [](ScanReport& r, const std::string&) {
             r.OnTransferStarting();
             r.OnXferEnd(kXferNotStarted);
         },
         "page 1 was not scanned"},
        {"no next page",
         [](ScanReport& r, const std::string& page) {
             r.OnTransferStarting();
             r.OnPageStored(page);
             r.OnXferEnd(kXferNextPage);
             r.OnFileWriteEnd(0, page);
             // The same end code gives three different reasons, depending on what came before it:
             // with no message at all the scan did not start, after a transfer start page 1 was
             // not scanned, and here, after a finished page that promised another, the scanner did
             // not get ready for page 2.
             r.OnXferEnd(kXferNotStarted);
         },
         "the scanner did not get ready for page 2"},
        {"a write error after the page",
         [](ScanReport& r, const std::string& page) {
             r.OnTransferStarting();
             r.OnPageStored(page);
             r.OnFileWriteError(true);
             r.OnXferEnd(kXferNotStarted);
         },
         "could not be written; the library removed it"},
        {"a write error while the page arrived",
         [](ScanReport& r, const std::string& page) {
             r.OnTransferStarting();
             // The error arrives before the page's path is known, so the message can only speak of
             // a file. The page stored afterwards must not be left waiting for its write to end.
             r.OnFileWriteError(true);
             r.OnPageStored(page);
             r.OnXferEnd(kXferNotStarted);
         },
         "because a file could not be written"},
        {"written, says the library, but not there",
         [](ScanReport& r, const std::string&) {
             r.OnPageStored("/nonexistent/Data001.tif");
             r.OnXferEnd(kXferScanOver);
             r.OnFileWriteEnd(0, "/nonexistent/Data001.tif");
         },
         "but there is no such file"},
        {"never reported",
         [](ScanReport& r, const std::string& page) {
             r.OnPageStored(page);
             r.OnXferEnd(kXferScanOver);
             // No write end ever comes in this case; giving up is what settles the page and turns
             // it into a failure.
             r.GiveUpPendingFiles();
         },
         "never reported the file"},
        {"no sheet at all", [](ScanReport& r, const std::string&) { r.NoSheetCame(5); },
         "error: no sheet came within 5 s"},
    };
    for (const Case& c : cases) {
        Recorder sink;
        ScanReport report(sink, [](int) {});
        c.run(report, Page("p.tif"));
        // Failed pages must not stay pending, whichever message came last.
        EXPECT_TRUE(report.FilesSettled()) << c.what;
        EXPECT_EQ(report.ExitCode(), 1) << c.what;
        EXPECT_NE(sink.err.find(c.message), std::string::npos) << c.what << ":\n" << sink.err;
    }
}

TEST_F(ScanReportTest, AWriteErrorNamesThePageAndLeavesTheOthers) {
    const std::string p1 = Page("a.tif"), p2 = Page("b.tif");
    m_report.OnPageStored(p1);
    m_report.OnXferEnd(kXferNextPage);
    m_report.OnPageStored(p2);
    m_report.OnXferEnd(kXferScanOver);
    // The error carries no path or slot. It belongs to the earliest page still waiting, which is
    // a.tif here and not the page stored last.
    m_report.OnFileWriteError(true);
    m_report.OnFileWriteEnd(1, p2);
    EXPECT_EQ(m_sink.out, std::vector<std::string>{p2});
    EXPECT_NE(m_sink.err.find("the file " + p1 + " could not be written"), std::string::npos) << m_sink.err;
    EXPECT_EQ(m_released, std::vector<int>{1});  // the writer released the failed one itself
    EXPECT_EQ(m_report.ExitCode(), 1);
}

TEST_F(ScanReportTest, AJpegPageKeptAsTiffIsPrintedUnderItsTiffName) {
    // The conversion failed: the writer removed the .jpg and copied the TIFF
    // beside it, then posted MSG_FILE_COPY_END.
    const std::string jpg = Missing("Data001.jpg");
    const std::string tif = Page("Data001.tif");
    m_report.OnPageStored(jpg);
    m_report.OnXferEnd(kXferScanOver);
    // The library reports the .jpg as written although it is not there. The report has to find the
    // .tif with the same stem and print that path.
    m_report.OnFileWriteEnd(0, jpg);
    m_report.OnFileCopyEnd();
    EXPECT_EQ(m_sink.out, std::vector<std::string>{tif});
    EXPECT_NE(m_sink.err.find("kept as TIFF: " + tif), std::string::npos) << m_sink.err;
    // The page was kept, only in another format, so this counts as a note and not as a failure.
    EXPECT_EQ(m_report.ExitCode(), 0);

    // A page too long for JPEG is announced under its .tif name already.
    Recorder sink;
    ScanReport report(sink, [](int) {});
    const std::string longTif = Page("Data002.tif");
    report.OnPageStored(longTif);
    report.OnXferEnd(kXferScanOver);
    report.OnFileWriteEnd(1, Missing("Data002.jpg"));
    EXPECT_EQ(sink.out, std::vector<std::string>{longTif});
}

TEST_F(ScanReportTest, TheKeptAsTiffNoteNamesItsOwnPageWhicheverMessageComesFirst) {
    // MSG_FILE_COPY_END is posted, the page's MSG_FILE_WRITE_END sent: the
    // host may take them in either order.
    const std::string tif1 = Page("Data001.tif"), tif2 = Page("Data002.tif");
    m_report.OnPageStored(tif1);
    m_report.OnXferEnd(kXferNextPage);
    m_report.OnFileWriteEnd(0, Missing("Data001.jpg"));
    m_report.OnFileCopyEnd();
    m_report.OnPageStored(tif2);
    m_report.OnXferEnd(kXferScanOver);
    // For this page the copy message comes first. It has no path with it, so the note has to wait
    // for the write end below to learn which file it is about.
    m_report.OnFileCopyEnd();
    m_report.OnFileWriteEnd(1, Missing("Data002.jpg"));
    EXPECT_EQ(m_sink.out, (std::vector<std::string>{tif1, tif2}));
    const std::string note = "and was kept as TIFF: ";
    EXPECT_NE(m_sink.err.find(note + tif1 + "\n"), std::string::npos) << m_sink.err;
    EXPECT_NE(m_sink.err.find(note + tif2 + "\n"), std::string::npos) << m_sink.err;
    EXPECT_EQ(m_sink.err.find("kept as TIFF\n"), std::string::npos) << m_sink.err;  // no note without a name
}

TEST_F(ScanReportTest, EndingsThatAreNoFailure) {
    const std::string p1 = Page("a.tif");
    m_report.OnPageStored(p1);
    m_report.OnXferEnd(kXferNextPage);
    m_report.OnFileWriteEnd(0, p1);
    // After a stored page, a wait without a new sheet is a normal end with status 0. Without any
    // page the same call gives status 1, as in the table of failures.
    m_report.NoSheetCame(60);
    EXPECT_EQ(m_report.ExitCode(), 0);
    EXPECT_NE(m_sink.err.find("vyrscan: no sheet came within 60 s; the scan was ended"), std::string::npos);
    m_report.Interrupted();
    // 130 is the shell convention for a program ended by Ctrl+C: 128 plus 2, the number of SIGINT.
    // It replaces the 0 from before.
    EXPECT_EQ(m_report.ExitCode(), 130);
}

TEST_F(ScanReportTest, TheWindowMessagesReachTheirHandlers) {
    const std::string p1 = Page("a.tif");
    char stored[260] = {};
    // std::string::copy writes no terminator. The zeroed buffer and the length of one less than
    // its size make sure that one remains.
    p1.copy(stored, sizeof stored - 1);
    char next[1024] = {};
    p1.copy(next, sizeof next - 1);
    EXPECT_TRUE(m_report.OnMessage(MSG_PAGE_STORED, 0, reinterpret_cast<LPARAM>(stored)));
    EXPECT_TRUE(m_report.OnMessage(MSG_XFER_END, kXferScanOver, 0));
    // wParam carries the slot and lParam the path, so slot 2 must turn up in the released list.
    EXPECT_TRUE(m_report.OnMessage(MSG_FILE_WRITE_END, 2, reinterpret_cast<LPARAM>(next)));
    EXPECT_TRUE(m_report.OnMessage(MSG_FILE_COPY_END, 0, 0));
    // False tells the caller that the message is not one of the report's.
    EXPECT_FALSE(m_report.OnMessage(WM_USER + 7, 0, 0));
    EXPECT_EQ(m_sink.out, std::vector<std::string>{p1});
    EXPECT_EQ(m_released, std::vector<int>{2});

    // A slot number the library does not have releases nothing; a path
    // without its terminator is read only as far as the buffer goes.
    char unterminated[260];
    // All 260 characters are filled, so no terminator lies within the array and reading has to
    // stop at its size.
    std::fill(std::begin(unterminated), std::end(unterminated), 'x');
    EXPECT_TRUE(m_report.OnMessage(MSG_PAGE_STORED, 0, reinterpret_cast<LPARAM>(unterminated)));
    EXPECT_TRUE(m_report.OnMessage(MSG_XFER_END, kXferScanOver, 0));
    EXPECT_TRUE(m_report.OnMessage(MSG_FILE_WRITE_END, 7, reinterpret_cast<LPARAM>(next)));
    EXPECT_EQ(m_released, std::vector<int>{2});
}

TEST(VyrscanProgress, AKnownLengthShowsItsShareAndAnOpenOneItsRowsSizeAndRate) {
    using std::chrono::milliseconds;
    struct Case {
        int page;
        PageProgress figures;
        milliseconds elapsed;
        const char* line;
    };
    const Case cases[] = {
        {1, {0, 0, 0}, milliseconds(0), "page 1  0 rows  0.00 MB"},  // before the page told its length
        {2, {1170, 2339, 207}, milliseconds(900), "page 2  50%  [############------------]  1170 of 2339 rows"},
        {3, {2400, 2339, 207}, milliseconds(900), "page 3  100%  [########################]  2339 of 2339 rows"},
        {4, {-1, 100, 13}, milliseconds(900), "page 4  0%  [------------------------]  0 of 100 rows"},
        // Open length: no share to show, but how much came and how fast.
        {5, {5000, -1, 250}, milliseconds(2000), "page 5  5000 rows  1.25 MB  2500 rows/s"},
        {6, {40, -1, 250}, milliseconds(100), "page 6  40 rows  0.01 MB"},  // too early for a rate
        {7, {0, -1, 0}, milliseconds(3000), "page 7  0 rows  0.00 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatProgress(c.page, c.figures, c.elapsed), c.line) << c.page;
}

}  // namespace

namespace {

TEST(VyrscanConsole, AQuestionThatKeepsComingBackUnattendedIsCancelled) {
    Console console(false, false);
    const MessageBoxRequest retry{nullptr, "Enable again?", "Scanner", MB_YESNOCANCEL | MB_ICONQUESTION};
    const MessageBoxRequest other{nullptr, "Something else?", "Scanner", MB_YESNOCANCEL};
    const MessageBoxRequest ok{nullptr, "Note", "Scanner", MB_OK};
    EXPECT_EQ(console.Present(retry), IDYES);
    EXPECT_EQ(console.Present(retry), IDYES);
    EXPECT_EQ(console.Present(retry), IDYES);
    // The first three askings in a row get the default button, Yes; the fourth gets Cancel, which
    // ends a loop that would otherwise go on with nobody there to answer.
    EXPECT_EQ(console.Present(retry), IDCANCEL);
    EXPECT_EQ(console.Present(other), IDYES);  // a new question starts again
    EXPECT_EQ(console.Present(retry), IDYES);
    // A box with only an OK button has no Cancel to fall back on, so the answer stays the same
    // however often it comes.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(console.Present(ok), IDOK);
    // MB_DEFBUTTON2 makes No the default, and that is the answer given. Without a Cancel button it
    // does not change on the fourth asking or later.
    const MessageBoxRequest noCancel{nullptr, "Go on?", "Scanner", MB_YESNO | MB_DEFBUTTON2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(console.Present(noCancel), IDNO);
}

}  // namespace
