// The previewer on the Qt backend, for real, on Qt's offscreen platform:
// menus, mouse, file and question dialogs are Qt's own widgets.
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "previewer_fixture.h"
#include "support/plotsrv_fixture.h"
#include "tests/support/qt/qt_driver.h"

// Qt and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libQt6\nleak:libglib\nleak:libfreetype\n";
}

namespace {

class PreviewerQt : public PreviewerTest {
protected:
    static void SetUpTestSuite() {
        // Qt reads the platform name when its application object is created, so this has to come
        // before StartQtBackend.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps using argc and argv as long as its application object lives, so they are static
        // and not locals of this function.
        static char name[] = "viewer_app_qt_test";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        ASSERT_TRUE(StartQtBackend(argc, argv));
    }
    static void TearDownTestSuite() { StopQtBackend(); }

    static void Settle() {
        for (int i = 0; i < 4; ++i) {
            QtProcessEvents();
            Pump();
        }
    }
    static void Trigger(UINT id) {
        ASSERT_TRUE(QtTriggerMenuCommand(Window(), id)) << id;
        Settle();
    }
    // Starts on a page with the Japanese module alone in its folder.
    bool StartJapanese() {
        const std::string dir = Dir().File("jp");
        std::filesystem::create_directories(dir);
        WriteText(dir + "/Pref.ini", "[LANGUAGE]\nLanguage=jp\n");
        std::filesystem::copy_file(kModuleDir + "/Tollangjp.dll", dir + "/Tollangjp.dll");
        const std::string line = "-d \"" + dir + "\" " + Quoted(Page(300, 200));
        if (!StartPelorin(line.c_str(), SW_SHOW)) return false;
        Settle();
        return true;
    }
    static void DragWithQt(int x1, int y1, int x2, int y2) {
        QtSendMouse(Window(), WM_LBUTTONDOWN, x1, y1);
        QtSendMouse(Window(), WM_MOUSEMOVE, x2, y2);
        QtSendMouse(Window(), WM_LBUTTONUP, x2, y2);
        Settle();
    }
};

// Walks one page through a whole session; each step relies on the state the one before left, and
// the enabled menu commands show whether there is something to save or undo.
TEST_F(PreviewerQt, OpenSelectEraseUndoTurnSaveAsAndDiscard) {
    const std::string path = Page(600, 400);
    ASSERT_TRUE(Start(Quoted(path)));
    Settle();
    EXPECT_EQ(QtWindowTitle(Window()), "Preview [" + path + "]");
    EXPECT_EQ(QtMenuTitles(Window()), (std::vector<std::string>{"&File", "&Edit", "&View"}));
    EXPECT_TRUE(QtMenuCommandEnabled(Window(), kCmdOpen));
    EXPECT_FALSE(QtMenuCommandEnabled(Window(), kCmdSave));
    EXPECT_FALSE(QtMenuCommandEnabled(Window(), kCmdUndo));

    DragWithQt(20, 30, 220, 130);
    ASSERT_TRUE(State().selection.hasSelection);
    EXPECT_EQ(State().selection.page.right, 220);
    Trigger(kCmdErase);
    EXPECT_TRUE(QtMenuCommandEnabled(Window(), kCmdSave));
    EXPECT_TRUE(QtMenuCommandEnabled(Window(), kCmdUndo));
    Trigger(kCmdUndo);
    EXPECT_FALSE(QtMenuCommandEnabled(Window(), kCmdUndo));
    Trigger(kCmdRotateRight);
    // A quarter turn swaps the sides: 600 x 400 becomes 400 x 600.
    EXPECT_EQ(State().page.width, 400);

    const std::string saved = Dir().File("turned.pdf");
    std::vector<std::string> filters;
    int initial = 0;
    // The callback runs inside Trigger(kCmdSaveAs), while the dialog is open. It stores what it
    // sees in locals, which are checked after the dialog has closed.
    QtScriptDialogs({[&](QtDialogDriver& d) {
        filters = d.Filters();
        initial = d.SelectedFilter();
        d.Choose(saved, 7);
    }});
    Trigger(kCmdSaveAs);
    EXPECT_EQ(filters.size(), 8u);
    EXPECT_EQ(initial, 3);
    ASSERT_TRUE(std::filesystem::exists(saved));
    // The content is checked as well as the name, so another format written under a .pdf name
    // would fail.
    EXPECT_EQ(ReadText(saved).substr(0, 5), "%PDF-");
    EXPECT_EQ(QtWindowTitle(Window()), "Preview [" + saved + "]");
    EXPECT_FALSE(QtMenuCommandEnabled(Window(), kCmdSave));

    // Changed again: Exit asks, Cancel keeps the window, Discard ends it.
    Trigger(kCmdRotate180);
    std::string question;
    // One callback per dialog, used in order: the first Exit gets Cancel, the second gets OK.
    QtScriptDialogs({[&](QtDialogDriver& d) {
                         question = d.Title();
                         d.Click(IDCANCEL);
                     },
                     [](QtDialogDriver& d) { d.Click(IDOK); }});
    Trigger(kCmdExit);
    EXPECT_FALSE(question.empty());
    // ASSERT, because the second Exit needs the window to be there still.
    ASSERT_NE(Window(), nullptr);
    Trigger(kCmdExit);
    EXPECT_EQ(Window(), nullptr);
}

// "file://" and the path with every byte but the plain ones escaped.
std::string FileUrl(const std::string& path) {
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
            url += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

// A dropped name reaches the program as the bytes it has on disk, also when
// they are not UTF-8, so that it opens that file and not another.
TEST_F(PreviewerQt, DroppedNamesArriveAsTheirBytes) {
    const std::string names[] = {"caf\xE9 latin1.tif", "caf\xC3\xA9  two  spaces.tif", "'q' \"r\".tif"};
    ASSERT_TRUE(Start(""));
    std::uint32_t width = 200;
    for (const std::string& name : names) {
        SCOPED_TRACE(FileUrl(name));
        const std::string path = Dir().File(name);
        ASSERT_TRUE(WriteBilevelTiff(path, DrawingBitmap(width, 100)));
        // A box that says the file did not load closes by itself.
        QtScriptDialogs({[](QtDialogDriver&) {}});
        QtSendDrop(Window(), {FileUrl(path)});
        Settle();
        QtScriptDialogs({});
        EXPECT_EQ(std::string(State().filePath), path);
        EXPECT_TRUE(State().page.loaded);
        EXPECT_EQ(State().page.width, static_cast<std::int32_t>(width));
        width += 8;
    }
}

TEST_F(PreviewerQt, WindowIsSizedToThePage) {
    struct Case {
        std::uint32_t width;
        int extraLines;  // Qt's menu bar keeps one line where the system's would wrap
    };
    for (const Case c : {Case{600, 0}, Case{60, 1}}) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(Start(Quoted(Page(c.width, 300))));
        Settle();
        RECT client{};
        GetClientRect(Window(), &client);
        EXPECT_EQ(client.bottom, 300 + c.extraLines * State().menuHeight);
        RECT window{};
        GetWindowRect(Window(), &window);
        if (c.width >= 240) {
            EXPECT_EQ(client.right, static_cast<LONG>(c.width));
        } else {
            // A narrow page keeps a window wide enough for its menu bar and
            // title; the page shows at its left.
            EXPECT_GE(window.right - window.left, 240);
            EXPECT_GT(client.right, static_cast<LONG>(c.width));
        }
        EXPECT_EQ(QtGrabClient(Window()).width, static_cast<int>(client.right));
        EndPelorin();
    }
}

TEST_F(PreviewerQt, ErrorBoxDisablesTheWindowUntilItsOkIsPressed) {
    ASSERT_TRUE(Start(Quoted(Page(500, 300))));
    Settle();
    // The next page does not fit the memory there is.
    SetPageAllocLimitForTest(1024);
    // No callback is scripted, so the box stays open until the test presses OK itself.
    QtScriptDialogs({});
    // At one bit a pixel 800 x 600 takes 100 * 600 = 60000 bytes, far over the limit of 1024. The
    // first page was loaded before the limit was set.
    DeliverDrop(Window(), {Page(800, 600, "big.tif")});
    Settle();
    // Lifted before the first ASSERT, which could otherwise leave the limit in force for later
    // tests.
    SetPageAllocLimitForTest(std::nullopt);
    // The handle is kept because State().errorDialog is null once the box closes, and IsWindow
    // still needs it.
    HWND box = State().errorDialog;
    ASSERT_NE(box, nullptr);
    const QtDialogDriver driver = QtDriverFor(box);
    ASSERT_NE(driver.widget, nullptr);
    EXPECT_FALSE(driver.Text(kErrorText).empty());
    EXPECT_FALSE(QtWindowEnabled(Window()));
    EXPECT_EQ(QtWindowTitle(Window()), "Preview");
    driver.Click(IDOK);
    Settle();
    EXPECT_EQ(State().errorDialog, nullptr);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_TRUE(QtWindowEnabled(Window()));
}

TEST_F(PreviewerQt, TypedAngleIsRefusedUntilItIsInRange) {
    ASSERT_TRUE(Start(Quoted(Page(500, 300))));
    Settle();
    std::vector<bool> open;
    QtScriptDialogs({[&](QtDialogDriver& d) {
        // All three entries go into the same open dialog: 45.5 is too large and 0 is no turn, so
        // it stays open twice; -12.5 ends it.
        for (const char* text : {"45.5", "0", "-12.5"}) {
            d.Type(kAngleEdit, text);
            d.Click(IDOK);
            open.push_back(!IsDialogEnded(d.dialog));
        }
    }});
    Trigger(kCmdRotateAngle);
    EXPECT_EQ(open, (std::vector<bool>{true, true, false}));
    // -12.5 has an exact binary value, so comparing doubles with == holds.
    EXPECT_EQ(State().lastAngle, -12.5);
    EXPECT_TRUE(State().modified);
}

TEST_F(PreviewerQt, ClientAreaEqualsTheHeadlessFramebufferPixelForPixel) {
    const std::string path = Page(640, 480);
    ASSERT_TRUE(Start(Quoted(path)));
    Settle();
    DragWithQt(50, 60, 300, 200);
    // Copies, since the windows they come from are gone before the headless comparison.
    const Framebuffer core = *GetWindowFramebuffer(Window());
    const Framebuffer shown = QtGrabClient(Window());
    const int viewWidth = State().view.viewWidth;
    const int viewHeight = State().view.viewHeight;
    ASSERT_EQ(shown.width, core.width);
    ASSERT_EQ(shown.height, core.height);
    EXPECT_EQ(shown.pixels, core.pixels);
    EndPelorin();

    // The same page and view through the headless backend.
    StopQtBackend();
    ASSERT_TRUE(Start(Quoted(path)));
    Drag(50, 60, 300, 200);
    const Framebuffer& headless = *GetWindowFramebuffer(Window());
    // The loop below takes its bounds from the Qt run, so the headless view must have the same
    // size first.
    ASSERT_EQ(State().view.viewWidth, viewWidth);
    ASSERT_EQ(State().view.viewHeight, viewHeight);
    for (int y = 0; y < viewHeight; ++y)
        for (int x = 0; x < viewWidth; ++x) ASSERT_EQ(shown.At(x, y), headless.At(x, y)) << x << "," << y;
    EndPelorin();
    // The suite's teardown stops the Qt backend and later tests in the suite need it, so it is
    // started again.
    SetUpTestSuite();
}

// The widgets of the closed main window and of a dialog are gone once Qt
// is stopped, not left for the application's own teardown.
TEST_F(PreviewerQt, StoppingQtDeletesTheWidgetsOfClosedWindowsAndDialogs) {
    ASSERT_TRUE(Start(Quoted(Page(500, 300))));
    Settle();
    QPointer<QObject> dialog;
    QtScriptDialogs({[&](QtDialogDriver& d) { dialog = static_cast<QObject*>(d.widget); }});
    Trigger(kCmdInfo);
    ASSERT_FALSE(dialog.isNull()) << "no information dialog";
    const QPointer<QWidget> top = QtTopWidget(Window());
    ASSERT_FALSE(top.isNull());
    EndPelorin();
    StopQtBackend();
    EXPECT_TRUE(top.isNull()) << "the main window's widget outlived Qt";
    EXPECT_TRUE(dialog.isNull()) << "the dialog's widget outlived Qt";
    SetUpTestSuite();
}

// A backend of the program's own, to see that Qt hands the window system
// back to it.
class MarkerBackend : public NullUiBackend {
public:
    int SystemMetric(int /*index*/) override { return 4321; }
};

TEST_F(PreviewerQt, StoppingQtPutsBackTheBackendThatWasThereBefore) {
    StopQtBackend();
    MarkerBackend marker;
    UiBackend* headless = SetUiBackend(&marker);
    SetUpTestSuite();
    EXPECT_NE(GetSystemMetrics(SM_CXSCREEN), 4321);
    StopQtBackend();
    EXPECT_EQ(&CurrentUiBackend(), &marker);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 4321);
    SetUiBackend(headless);
    SetUpTestSuite();
}

// With the Japanese module, Qt's own parts speak Japanese too: the file
// dialog's buttons and the message boxes' standard buttons.
TEST_F(PreviewerQt, TheJapaneseModuleGivesQtsOwnDialogsJapaneseButtons) {
    ASSERT_TRUE(StartJapanese());
    std::vector<std::string> buttons;
    QtScriptDialogs({[&](QtDialogDriver& d) {
        for (const QPushButton* b : static_cast<QWidget*>(d.widget)->findChildren<QPushButton*>())
            buttons.push_back(b->text().toStdString());
        if (const char* demo = std::getenv("VYR_DEMO_DIR")) d.SaveImage(std::string(demo) + "/desktop-open-jp.png");
    }});
    Trigger(kCmdOpen);
    const auto has = [&](const std::string& text) {
        return std::any_of(buttons.begin(), buttons.end(),
                           [&](const std::string& b) { return b.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("キャンセル")) << ::testing::PrintToString(buttons);
    EXPECT_FALSE(has("Cancel")) << ::testing::PrintToString(buttons);

    // Every standard button of a message box, in the box's order; OK stays
    // OK in Qt's Japanese texts.
    struct Case {
        UINT type;
        std::vector<std::string> labels;
    };
    const Case boxes[] = {
        {MB_OK, {"OK"}},
        {MB_OKCANCEL, {"OK", "キャンセル"}},
        {MB_YESNOCANCEL, {"はい(&Y)", "いいえ(&N)", "キャンセル"}},
        {MB_ABORTRETRYIGNORE, {"中止", "再試行", "無視"}},
    };
    for (const Case& c : boxes) {
        std::vector<std::string> labels;
        QtScriptDialogs({[&](QtDialogDriver& d) {
            for (const QPushButton* b : static_cast<QWidget*>(d.widget)->findChildren<QPushButton*>())
                labels.push_back(b->text().toStdString());
        }});
        MessageBox(Window(), "テスト", "Preview", c.type);
        EXPECT_EQ(labels, c.labels) << c.type;
    }
    EndPelorin();
    SetUiLanguage("en");
}

// File > Print in the Japanese module: the item, the dialog and the box in
// Japanese, and the page at the printer.
TEST_F(PreviewerQt, TheJapaneseModulePrintsThePageFromItsFileMenu) {
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    WriteText(Dir().File("printers.ini"),
              "[Plotter1]\nPort=\\\\127.0.0.1\\plot\n[Plotter2]\nPort=\\\\127.0.0.1\\other\n");
    const ScopedEnv printers("VYR_PRINTERS", Dir().File("printers.ini").c_str());
    const ScopedEnv cups("CUPS_SERVER", Dir().File("no-cups.sock").c_str());
    ASSERT_TRUE(StartJapanese());
    const QAction* item = QtMenuAction(Window(), kCmdPrint);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->text().toStdString().starts_with("印刷(&P)...")) << item->text().toStdString();

    std::string title, printer, box;
    std::vector<std::string> list;
    const char* demo = std::getenv("VYR_DEMO_DIR");
    QtScriptDialogs({[&](QtDialogDriver& d) {
                         title = d.Title();
                         list = d.Items(kPrintList);
                         printer = d.Text(kPrintList);
                         d.Select(kPrintList, 1);
                         if (demo) d.SaveImage(std::string(demo) + "/desktop-print-jp.png");
                         d.Click(IDOK);
                     },
                     [&](QtDialogDriver& d) {
                         box = static_cast<QMessageBox*>(d.widget)->text().toStdString();
                         if (demo) d.SaveImage(std::string(demo) + "/desktop-printed-jp.png");
                     }});
    Trigger(kCmdPrint);
    // The box comes once the send's thread has ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (PrintSending() && std::chrono::steady_clock::now() < until) Settle();
    EXPECT_EQ(title, "印刷");
    EXPECT_EQ(printer, "Plotter1");
    EXPECT_EQ(list, (std::vector<std::string>{"Plotter1", "Plotter2"}));
    EXPECT_EQ(box, "ページをプリンターに送りました:\nPlotter2");
    EXPECT_NE(server.JobRecord(1).find("Complete=1"), std::string::npos);

    // A double click on a row chooses it without the button.
    QtScriptDialogs({[](QtDialogDriver& d) { d.Select(kPrintList, 0, true); },
                     [&](QtDialogDriver& d) { box = static_cast<QMessageBox*>(d.widget)->text().toStdString(); }});
    Trigger(kCmdPrint);
    const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (PrintSending() && std::chrono::steady_clock::now() < again) Settle();
    EXPECT_EQ(box, "ページをプリンターに送りました:\nPlotter1");
    EXPECT_NE(server.JobRecord(2).find("Complete=1"), std::string::npos);
    EndPelorin();
    SetUiLanguage("en");
}

// A message posted from another thread ends the GUI thread's wait for Qt's
// events: GetMessage returns it at once, not with the next event of Qt's.
TEST_F(PreviewerQt, AMessagePostedFromAnotherThreadEndsTheWaitForInput) {
    ASSERT_TRUE(Start(Quoted(Page(300, 200))));
    Settle();
    const auto start = std::chrono::steady_clock::now();
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PostMessage(Window(), WM_APP + 7, 0, 0);
    });
    // Without the wake the test still ends: this event comes after 5 s.
    std::promise<void> received;
    std::thread watchdog([done = received.get_future()] {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout)
            QMetaObject::invokeMethod(
                qApp, [] {}, Qt::QueuedConnection);
    });
    MSG msg{};
    EXPECT_EQ(GetMessage(&msg, Window(), WM_APP + 7, WM_APP + 7), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    received.set_value();
    poster.join();
    watchdog.join();
    Settle();
}

}  // namespace
