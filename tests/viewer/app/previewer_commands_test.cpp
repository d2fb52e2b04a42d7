#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "outside_tool.h"
#include "previewer_fixture.h"

namespace {

using PreviewerCommands = PreviewerTest;

constexpr WORD kEveryCommand[] = {kCmdActualSize,  kCmdZoomIn,    kCmdZoomOut,    kCmdFit,           kCmdDespeckle,
                                  kCmdRotateAngle, kCmdErase,     kCmdDeskewLine, kCmdUndo,          kCmdSave,
                                  kCmdRotateRight, kCmdRotate180, kCmdRotateLeft, kCmdZoomSelection, kCmdSaveAs,
                                  kCmdInfo,        40001,         40099};

TEST_F(PreviewerCommands, WithoutAPageOnlyOpenAndExitDoAnything) {
    ASSERT_TRUE(Start(""));
    for (WORD id : kEveryCommand) {
        SCOPED_TRACE(id);
        Command(id);
        EXPECT_TRUE(TakeShownDialogs().empty());
        EXPECT_TRUE(TakeFileRequests().empty());
        EXPECT_EQ(Title(), "Preview");
        EXPECT_NE(Window(), nullptr);
    }
    Command(kCmdOpen);
    EXPECT_EQ(TakeFileRequests().size(), 1u);
    // Exit comes last, as it destroys the window the other commands are sent to.
    Command(kCmdExit);
    EXPECT_EQ(Window(), nullptr);
}

TEST_F(PreviewerCommands, SelectionCommandsNeedASelectionAndSavesAChange) {
    ASSERT_TRUE(Start(Quoted(Page(400, 300))));
    const double zoom = State().view.zoom;
    // With no selection and no change, erasing, zooming to the selection and both saves must do
    // nothing: no file is asked for, and no undo copy is made.
    Command(kCmdErase);
    Command(kCmdZoomSelection);
    Command(kCmdSave);
    Command(kCmdSaveAs);
    EXPECT_FALSE(State().modified);
    EXPECT_EQ(State().view.zoom, zoom);
    EXPECT_TRUE(TakeFileRequests().empty());
    EXPECT_EQ(State().undo.bits, nullptr);
    // With a selection, erase whitens it and enables what a change offers.
    Drag(10, 10, 200, 150);
    Command(kCmdErase);
    EXPECT_TRUE(State().modified);
    EXPECT_FALSE(Grayed(kCmdSave));
    EXPECT_FALSE(Grayed(kCmdSaveAs));
    EXPECT_FALSE(Grayed(kCmdUndo));
    const PageImage& page = State().page;
    // The selection excludes its right and bottom edges: columns 10 to 199 and rows 10 to 149 must
    // be white.
    for (int y = 10; y < 150; ++y)
        for (int x = 10; x < 200; ++x) ASSERT_EQ((page.bits[y * page.stride + x / 8] >> (7 - x % 8)) & 1, 0);
    // Zoom to the selection takes its corner as scroll position.
    Command(kCmdZoomSelection);
    // Zooming to the selection also uses it up.
    EXPECT_FALSE(State().selection.hasSelection);
}

TEST_F(PreviewerCommands, UndoAfterATurnRestoresTheSizeAndRebuildsTheView) {
    ASSERT_TRUE(Start(Quoted(Page(400, 300))));
    // A copy is needed, because the turn replaces the page's size and bits and the comparison at
    // the end wants the original bytes.
    const std::vector<std::uint8_t> before(State().page.bits.get(),
                                           State().page.bits.get() + State().page.stride * State().page.height);
    Command(kCmdRotateRight);
    EXPECT_EQ(GetCursorId(GetCursor()), 32512u);  // the wait cursor is gone again
    EXPECT_EQ(State().page.width, 300);
    EXPECT_EQ(State().page.height, 400);
    EXPECT_EQ(State().view.scaledWidth, 300);
    EXPECT_TRUE(State().modified);
    Command(kCmdUndo);
    EXPECT_EQ(State().page.width, 400);
    EXPECT_EQ(State().page.height, 300);
    // The scaled size has to follow the page back to 400 x 300; a view left at 300 x 400 would not
    // match the restored bits.
    EXPECT_EQ(State().view.scaledWidth, 400);
    EXPECT_EQ(State().view.scaledHeight, 300);
    EXPECT_TRUE(Grayed(kCmdUndo));
    // Undo does not clear the modified flag, although the page equals the file again.
    EXPECT_TRUE(State().modified);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), State().page.bits.get()));
    // What is shown is the page as it was.
    const ViewState& v = State().view;
    const Framebuffer& fb = *GetWindowFramebuffer(Window());
    // The display is stored with its bottom row first, so the window's top left pixel comes from
    // row viewHeight - 1.
    const std::uint8_t value = v.display[static_cast<std::size_t>(v.viewHeight - 1) * v.displayStride];
    // The display counts ink while the screen shows light, hence 255 - value. Multiplying by
    // 0x010101 copies the gray into the three colour bytes: a value of 63 gives 192, or 0xC0C0C0.
    EXPECT_EQ(fb.At(0, 0), (255u - value) * 0x010101u);
}

struct DiscardCase {
    const char* name;
    int answer;  // IDOK discards, IDCANCEL keeps
};

TEST_F(PreviewerCommands, ModifiedPageAsksBeforeCloseOpenAndDrop) {
    for (const DiscardCase c : {DiscardCase{"cancel", IDCANCEL}, DiscardCase{"discard", IDOK}}) {
        SCOPED_TRACE(c.name);
        const std::string first = Page(400, 300, "first.tif");
        const std::string second = Page(300, 200, "second.tif");
        ASSERT_TRUE(Start(Quoted(first)));
        // The question is asked only for a modified page, so the page is changed before the first
        // attempt.
        Command(kCmdRotate180);
        ASSERT_TRUE(State().modified);

        ScriptDialogs({PressButton(c.answer)});
        DeliverDrop(Window(), {second});
        Pump();
        ASSERT_EQ(TakeShownDialogs().size(), 1u);
        EXPECT_EQ(std::string(State().filePath), c.answer == IDOK ? second : first);
        // After a discard the newly loaded page is unmodified and must be changed again before the
        // next question. After a cancel the old change is still there.
        if (c.answer == IDOK) Command(kCmdRotate180);

        ScriptDialogs({PressButton(c.answer)});
        ScriptFileChoices({FileDialogChoice{first, 7}});
        Command(kCmdOpen);
        EXPECT_EQ(TakeShownDialogs().size(), 1u);
        // Cancelling must stop the command before its file dialog opens.
        EXPECT_EQ(TakeFileRequests().size(), c.answer == IDOK ? 1u : 0u);
        if (c.answer == IDOK) Command(kCmdRotate180);

        ScriptDialogs({PressButton(c.answer)});
        // The close request is queued, so nothing is asked until the next Pump().
        PostMessage(Window(), WM_CLOSE, 0, 0);
        Pump();
        EXPECT_EQ(TakeShownDialogs().size(), 1u);
        EXPECT_EQ(Window() == nullptr, c.answer == IDOK);
        EndPelorin();
    }
}

TEST_F(PreviewerCommands, DropsThatDoNotLoadLeaveNoPageAndTheProgramRuns) {
    const std::string good = Page(400, 300);
    const std::string junk = Dir().File("junk.pdf");
    WriteText(junk, "%PDF-1.3 but nothing after");
    const std::string gone = Dir().File("gone.tif");
    for (const std::string& bad : {junk, gone}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(Start(Quoted(good)));
        // Clears what starting up may have shown, so that the count below covers the drop alone.
        TakeShownMessageBoxes();
        DeliverDrop(Window(), {bad});
        Pump();
        EXPECT_NE(Window(), nullptr);
        // The good page is gone by the time the bad file fails. The path already names the bad
        // file, while the title falls back to the bare program name.
        EXPECT_FALSE(State().page.loaded);
        EXPECT_EQ(Title(), "Preview");
        EXPECT_EQ(std::string(State().filePath), bad);
        EXPECT_EQ(TakeShownMessageBoxes().size(), 1u);
        // The whole client area must be background, with no remains of the earlier page.
        for (std::uint32_t p : GetWindowFramebuffer(Window())->pixels) ASSERT_EQ(p, kLightGray);
        // It still takes a good file.
        DeliverDrop(Window(), {good});
        Pump();
        EXPECT_TRUE(State().page.loaded);
        EndPelorin();
    }
    // A failed load neither alters the file nor creates one that was missing.
    EXPECT_EQ(ReadText(junk), "%PDF-1.3 but nothing after");
    EXPECT_FALSE(std::filesystem::exists(gone));
}

// A page whose rows the file does not all hold is shown with those it has,
// and the box over the window says which are missing.
TEST_F(PreviewerCommands, APageWithMissingRowsLoadsAndTheWindowSaysWhichAreMissing) {
    const std::string cut = Dir().File("cut.tif");
    TiffOptions oneStrip;
    oneStrip.rowsPerStrip = 300;
    ASSERT_TRUE(WriteBilevelTiff(cut, DrawingBitmap(400, 300), oneStrip));
    ASSERT_TRUE(PatchTag(cut, TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u, true));  // the strip is not in the file
    ASSERT_TRUE(Start(Quoted(cut)));
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    char format[512];
    LoadString(State().languageModule, 9021, format, sizeof format);
    char text[512];
    std::snprintf(text, sizeof text, format, 1, 300);
    EXPECT_EQ(boxes[0].request.text, text);
    EXPECT_EQ(boxes[0].request.owner, Window());
    EXPECT_TRUE(State().page.loaded);
    EXPECT_EQ(Title(), "Preview [" + cut + "]");
}

TEST_F(PreviewerCommands, SaveAsJpegOfA70000RowPageIsRefusedAndNothingChanges) {
    const std::string tall = Page(64, 70000, "tall.tif");
    ASSERT_TRUE(Start(Quoted(tall)));
    // Save As asks for a file only when the page is modified, so a change has to come first.
    Command(kCmdRotate180);
    const std::string target = Dir().File("tall-out.jpg");
    ScriptFileChoices({FileDialogChoice{target, 8}});
    Command(kCmdSaveAs);
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    char text[512];
    LoadString(State().languageModule, 9008, text, sizeof text);
    EXPECT_EQ(boxes[0].request.text, text);
    EXPECT_EQ(Title(), "Preview [" + tall + "]");
    EXPECT_EQ(std::string(State().filePath), tall);
    EXPECT_EQ(State().page.format, SourceFormat::Tiff);
    EXPECT_TRUE(State().modified);
    EXPECT_FALSE(std::filesystem::exists(target));
    // The target already ends in .jpg, so a second extension would be a mistake as well.
    EXPECT_FALSE(std::filesystem::exists(target + ".jpg"));
}

TEST_F(PreviewerCommands, SaveAsWritesTheChosenFormatAndTitlesTheWindow) {
    ASSERT_TRUE(Start(Quoted(Page(400, 300))));
    Command(kCmdRotate180);
    // The lambda runs at once, which lets requests be const although it takes three steps to
    // obtain.
    const auto requests = [&] {
        // The name has no extension; the chosen filter supplies .pdf.
        ScriptFileChoices({FileDialogChoice{Dir().File("copy"), 7}});
        Command(kCmdSaveAs);
        return TakeFileRequests();
    }();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].filterIndex, 3u);  // an uncompressed TIFF opens on filter 3
    ASSERT_EQ(requests[0].filters.size(), 8u);
    const std::string saved = Dir().File("copy.pdf");
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(ReadText(saved).substr(0, 5), "%PDF-");
    EXPECT_EQ(Title(), "Preview [" + saved + "]");
    EXPECT_FALSE(State().modified);
    EXPECT_TRUE(Grayed(kCmdSave));
    // A successful save also ends the chance to undo.
    EXPECT_TRUE(Grayed(kCmdUndo));
}

TEST_F(PreviewerCommands, PageInformationShowsPathFormatAndSizes) {
    ASSERT_TRUE(Start(Quoted(Page(400, 300))));
    ScriptDialogs({PressButton(IDOK)});
    Command(kCmdInfo);
    const auto shown = TakeShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    std::map<int, std::string> texts(shown[0].initialTexts.begin(), shown[0].initialTexts.end());
    EXPECT_EQ(texts[kInfoPath], std::string(State().filePath));
    char name[64];
    LoadString(State().languageModule, 12203, name, sizeof name);  // TIFF, no compression
    EXPECT_EQ(texts[kInfoFormat], name);
    EXPECT_EQ(texts[kInfoWidth], "25 mm (400 pixels)");  // 400 px at 400 dpi
    EXPECT_EQ(texts[kInfoHeight], "19 mm (300 pixels)");
    EXPECT_EQ(texts[kInfoPages], "1");
}

TEST_F(PreviewerCommands, PageInformationCountsThePagesOfTheFile) {
    VYR_REQUIRE_TOOLS("tiffcp");
    const std::string one = Page(400, 300, "one.tif");
    const std::string three = Dir().File("three.tif");
    ASSERT_EQ(std::system(("tiffcp '" + one + "' '" + one + "' '" + one + "' '" + three + "'").c_str()), 0);
    ASSERT_TRUE(Start(Quoted(three)));
    ScriptDialogs({PressButton(IDOK)});
    Command(kCmdInfo);
    const auto shown = TakeShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    const auto& texts = shown[0].initialTexts;
    const auto pages = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.first == kInfoPages; });
    ASSERT_NE(pages, texts.end());
    EXPECT_EQ(pages->second, "3");
}

}  // namespace

namespace {

using PreviewerFailures = PreviewerTest;

TEST_F(PreviewerFailures, SaveThatFailsKeepsThePageChanged) {
    ASSERT_TRUE(Start(Quoted(Page(400, 300))));
    Command(kCmdRotate180);
    // The folder does not exist and must not be created, so writing fails after a file has been
    // chosen.
    ScriptFileChoices({FileDialogChoice{Dir().File("no such folder/copy.tif"), 1}});
    Command(kCmdSaveAs);
    EXPECT_EQ(TakeShownMessageBoxes().size(), 1u);
    EXPECT_TRUE(State().modified);
    EXPECT_FALSE(Grayed(kCmdSave));
    EXPECT_FALSE(std::filesystem::exists(Dir().File("no such folder")));
}

TEST_F(PreviewerFailures, SizeLineOfAModuleWithAWrongFormatFallsBackToItsOwn) {
    // A module whose size line asks for strings where numbers come.
    std::string module = ReadText(kModuleDir + "/Tollang.dll");
    const std::string line = "9003, \"%d mm (%d pixels)\"";
    const std::size_t at = module.find(line);
    // The replacement depends on this exact line; without a match std::string::replace would throw
    // for the position npos.
    ASSERT_NE(at, std::string::npos);
    // Passing numbers to %s would make a formatting function read them as pointers, so the program
    // has to notice the mismatch before it formats.
    module.replace(at, line.size(), "9003, \"%s mm (%s pixels)\"");
    const std::string appDir = Dir().File("app");
    std::filesystem::create_directories(appDir);
    WriteText(appDir + "/Tollang.dll", module);
    const std::string page = Page(400, 300);
    // -d makes the program take its language module from the changed copy and not from the usual
    // directory.
    const std::string cmdline = "-d " + Quoted(appDir) + " " + Quoted(page);
    ASSERT_TRUE(StartPelorin(cmdline.c_str(), SW_SHOW));
    Pump();
    ScriptDialogs({PressButton(IDOK)});
    Command(kCmdInfo);
    const auto shown = TakeShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    std::map<int, std::string> texts(shown[0].initialTexts.begin(), shown[0].initialTexts.end());
    // The wording equals the normal line, so the fallback keeps both numbers and their order.
    EXPECT_EQ(texts[kInfoWidth], "25 mm (400 pixels)");
}

TEST_F(PreviewerFailures, WithoutALanguageModuleTheWindowStillShowsADroppedFile) {
    // The directory exists but holds no module, so only the language texts and the menu are
    // lacking.
    const std::string empty = Dir().File("empty app");
    std::filesystem::create_directories(empty);
    const std::string cmdline = "-d " + Quoted(empty);
    ASSERT_TRUE(StartPelorin(cmdline.c_str(), SW_SHOW));
    Pump();
    EXPECT_EQ(TakeShownMessageBoxes().size(), 1u);  // it says why there is no menu
    EXPECT_EQ(GetMenu(Window()), nullptr);
    DeliverDrop(Window(), {Page(300, 200)});
    Pump();
    EXPECT_TRUE(State().page.loaded);
    // The corner is no longer background, which shows that the page was painted and not just
    // loaded.
    EXPECT_NE(GetWindowFramebuffer(Window())->At(0, 0), kLightGray);
}

}  // namespace
