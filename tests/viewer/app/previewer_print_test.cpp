// File > Print: the page shown goes to a printer of the lookup as a Group 4
// TIFF job, over the packet protocol to a private plotsrv, and a box says
// how it ended.
#include <pwd.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "previewer_fixture.h"
#include "submit/net/socket_helpers.h"
#include "support/plotsrv_fixture.h"

namespace {

constexpr const char* kSentText = "The page was sent to the printer:\n";
constexpr const char* kFailedText = "The page could not be printed on the printer:\n";

// The page as libtiff decodes a stored job: one directory, Group 4, rows
// with 1 = black as in the previewer's page.
struct JobPage {
    int directories = 0;
    std::uint16_t compression = 0;
    Bitmap bitmap;
};

JobPage DecodeJob(const std::string& path) {
    JobPage job;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return job;
    job.directories = TIFFNumberOfDirectories(tif);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &job.compression);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &job.bitmap.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &job.bitmap.height);
    job.bitmap.bits.resize(job.bitmap.RowBytes() * job.bitmap.height);
    for (std::uint32_t y = 0; y < job.bitmap.height; ++y)
        if (TIFFReadScanline(tif, job.bitmap.Row(y), y, 0) != 1) job.bitmap.bits.clear();
    TIFFClose(tif);
    return job;
}

std::string ThisUser() {
    const passwd* pw = getpwuid(geteuid());
    return pw != nullptr ? pw->pw_name : "";
}

std::string ThisHost() {
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return std::string(name, std::strcspn(name, "."));
}

class PreviewerPrint : public PreviewerTest {
protected:
    void SetUp() override {
        PreviewerTest::SetUp();
        // Both plotters lead to the test's plotsrv; the lookup finds no
        // server for the third.
        WritePrinters(
            "[Plotter1]\nPort=\\\\127.0.0.1\\plot\n[Plotter2]\nPort=\\\\127.0.0.1\\other\n"
            "[NoPort]\nServer=\\\\srv\n");
        m_env.push_back(std::make_unique<ScopedEnv>("VYR_PRINTERS", Dir().File("printers.ini").c_str()));
        m_env.push_back(std::make_unique<ScopedEnv>("CUPS_SERVER", Dir().File("no-cups.sock").c_str()));
        // A server that goes quiet fails within a test's patience.
        NetWaits waits;
        waits.deadlineMs = 1500;
        SetNetWaitsForTest(waits);
    }
    void TearDown() override {
        PreviewerTest::TearDown();
        SetNetWaitsForTest(NetWaits{});
    }
    void WritePrinters(const std::string& text) { WriteText(Dir().File("printers.ini"), text); }

    // File > Print with the list's row picked (-1: as the dialog offers
    // it), then OK or a double click on the row. The box's text, or "<no box>".
    static std::string Print(int row = -1, bool doubleClick = false) {
        ScriptDialogs({[row, doubleClick](HWND dialog) {
            if (row >= 0) DeliverListSelection(GetDlgItem(dialog, kPrintList), row, doubleClick);
            if (!doubleClick) DeliverDialogCommand(dialog, IDOK);
        }});
        Command(kCmdPrint);
        EXPECT_TRUE(WaitForTheSend());
        const auto boxes = TakeShownMessageBoxes();
        return boxes.empty() ? "<no box>" : boxes.back().request.text;
    }
    // The send's thread has ended and the window took its end (a hang guard).
    static bool WaitForTheSend() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (PrintSending() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            Pump();
        }
        return !PrintSending();
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

TEST_F(PreviewerPrint, ThePageShownWithItsEditsIsTheJobsTiffPixelForPixel) {
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    const std::vector<Bitmap> pages = {DrawingBitmap(300, 200, 1), DrawingBitmap(240, 320, 2)};
    ASSERT_TRUE(Start(Quoted(Pages(pages))));
    Command(kCmdNextPage);
    Command(kCmdRotateRight);
    ASSERT_EQ(State().page.width, 320);

    std::vector<std::string> offered;
    int selected = -2;
    ScriptDialogs({[&](HWND dialog) {
        offered = GetListItems(GetDlgItem(dialog, kPrintList));
        selected = GetListSelection(GetDlgItem(dialog, kPrintList));
        DeliverDialogCommand(dialog, IDOK);
    }});
    Command(kCmdPrint);
    ASSERT_TRUE(WaitForTheSend());
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, kSentText + std::string("Plotter1"));
    const auto dialogs = TakeShownDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].templateId, kPrintDialogId);
    EXPECT_EQ(offered, (std::vector<std::string>{"Plotter1", "Plotter2", "NoPort"}));
    EXPECT_EQ(selected, 0);

    const std::string record = server.JobRecord(1);
    EXPECT_NE(record.find("Complete=1"), std::string::npos) << record;
    EXPECT_NE(record.find("Name=pages.tif\n"), std::string::npos) << record;
    EXPECT_NE(record.find("User=" + ThisUser() + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("Host=" + ThisHost() + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("Hold=0"), std::string::npos) << record;
    // Only the page shown, turned as it is on the screen.
    const JobPage job = DecodeJob(server.JobFile(1, "dat"));
    EXPECT_EQ(job.directories, 1);
    EXPECT_EQ(job.compression, COMPRESSION_CCITTFAX4);
    EXPECT_TRUE(Shows(job.bitmap));
    // Printing is no change of the page.
    EXPECT_TRUE(State().modified);
    EXPECT_EQ(State().page.source.pageIndex, 1);
}

// The job document's names come from the locale's characters, as the
// submitter takes them: a UTF-8 file name arrives whole.
TEST_F(PreviewerPrint, AFileNameBeyondAsciiReachesTheJobDocumentWhole) {
    const ScopedEnv locale("LC_ALL", "C.UTF-8");
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(Start(Quoted(Page(120, 90, "図面 1.tif"))));
    EXPECT_EQ(Print(), kSentText + std::string("Plotter1"));
    const std::string record = server.JobRecord(1);
    EXPECT_NE(record.find("Name=図面 1.tif\n"), std::string::npos) << record;
}

TEST_F(PreviewerPrint, ThePrinterIsTheRowPickedOrDoubleClicked) {
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(Start(Quoted(Page(120, 90))));
    struct Case {
        int row;
        bool doubleClick;
        const char* printer;
    };
    for (const Case c : {Case{1, false, "Plotter2"}, Case{0, false, "Plotter1"}, Case{1, true, "Plotter2"}}) {
        SCOPED_TRACE(c.printer);
        EXPECT_EQ(Print(c.row, c.doubleClick), kSentText + std::string(c.printer));
    }
    EXPECT_FALSE(server.JobRecord(3).empty());
}

TEST_F(PreviewerPrint, AFailedSendSaysWhyInTheBox) {
    ASSERT_TRUE(Start(Quoted(Page(120, 90))));
    struct Case {
        std::vector<std::string> fault;
        bool down;
        int row;
        const char* printer;
        const char* reason;
    };
    const Case cases[] = {
        {{"--fault", "refuse@open"}, false, 0, "Plotter1", "refused the open request"},
        {{"--fault", "refuse@jobdoc"}, false, 0, "Plotter1", "refused the job document"},
        {{"--fault", "refuse@end"}, false, 0, "Plotter1", "refused the end of the job"},
        {{"--fault", "close@data:100"}, false, 0, "Plotter1", "closed the connection"},
        {{"--fault", "stop-reading@data"}, false, 0, "Plotter1", "within 1.5 s"},
        {{}, true, 0, "Plotter1", "refused the connection"},
        {{}, false, 2, "NoPort", "no print server is known for the printer NoPort"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Plotsrv server(c.fault);
        ASSERT_TRUE(server.Ok());
        if (c.down) server.Stop();
        const std::string text = Print(c.row);
        EXPECT_TRUE(text.starts_with(kFailedText + std::string(c.printer) + "\n\n")) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(TakeShownDialogs().size(), 1u);
    }
    EXPECT_TRUE(State().page.loaded);
}

// The send runs beside the window: a command is taken while the server
// holds back its answer, and another Print waits for the first to end.
TEST_F(PreviewerPrint, TheWindowGoesOnWhileTheJobIsSent) {
    Plotsrv server({"--fault", "slow@end:700"});
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(Start(Quoted(Page(800, 600))));
    const double zoom = State().view.zoom;
    ScriptDialogs({PressButton(IDOK)});
    Command(kCmdPrint);
    ASSERT_TRUE(PrintSending());
    Command(kCmdZoomOut);
    EXPECT_LT(State().view.zoom, zoom);
    ScriptDialogs({PressButton(IDOK)});
    Command(kCmdPrint);
    EXPECT_EQ(TakeShownDialogs().size(), 1u);
    EXPECT_TRUE(PrintSending());
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    ASSERT_TRUE(WaitForTheSend());
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, kSentText + std::string("Plotter1"));
    EXPECT_NE(server.JobRecord(1).find("Complete=1"), std::string::npos);
    EXPECT_TRUE(ReadText(server.JobFile(2, "ini")).empty());
}

// Closing the window while a job is being sent waits for its end: the job
// is whole at the server and no box comes for a window that is gone.
TEST_F(PreviewerPrint, AWindowClosedDuringTheSendLetsTheJobEnd) {
    Plotsrv server({"--fault", "slow@end:700"});
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(Start(Quoted(Page(300, 200))));
    ScriptDialogs({PressButton(IDOK)});
    Command(kCmdPrint);
    ASSERT_TRUE(PrintSending());
    EndPelorin();
    EXPECT_FALSE(PrintSending());
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    EXPECT_NE(server.JobRecord(1).find("Complete=1"), std::string::npos);
}

TEST_F(PreviewerPrint, ACancelledDialogSendsNothing) {
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(Start(Quoted(Page(120, 90))));
    ScriptDialogs({PressButton(IDCANCEL)});
    Command(kCmdPrint);
    EXPECT_EQ(TakeShownDialogs().size(), 1u);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    // No row selected is no choice: the dialog stays until it is cancelled.
    bool stayed = false;
    ScriptDialogs({[&](HWND dialog) {
        SendDlgItemMessage(dialog, kPrintList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        DeliverDialogCommand(dialog, IDOK);
        stayed = !IsDialogEnded(dialog);
        DeliverDialogCommand(dialog, IDCANCEL);
    }});
    Command(kCmdPrint);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(TakeShownDialogs().size(), 1u);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    server.Stop();
    EXPECT_TRUE(ReadText(server.JobFile(1, "ini")).empty());
    EXPECT_EQ(ReadText(server.Dir() + "/plotsrv.out").find("job 1"), std::string::npos);
}

TEST_F(PreviewerPrint, WithoutPrintersTheBoxSaysSoAndNoDialogComes) {
    WritePrinters("");
    ASSERT_TRUE(Start(Quoted(Page(120, 90))));
    EXPECT_EQ(Print(), "No printer was found. Set one up in the printers file or as a CUPS queue, then try again.");
    EXPECT_TRUE(TakeShownDialogs().empty());
}

TEST_F(PreviewerPrint, NothingIsOfferedWithoutAPage) {
    ASSERT_TRUE(Start(""));
    EXPECT_EQ(Print(), "<no box>");
    EXPECT_TRUE(TakeShownDialogs().empty());
}

}  // namespace
