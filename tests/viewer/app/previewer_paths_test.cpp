// Paths that do not fit the previewer's 259 characters, from every way one
// comes in (command line, arguments, Open, drop, Save As), are refused by
// name; nothing is cut, opened, written or changed.
#include <filesystem>

#include "previewer_fixture.h"

namespace {

namespace fs = std::filesystem;

class PreviewerPaths : public PreviewerTest {
protected:
    // A path of exactly length characters in the test's folder, ending in
    // tail, with folders made as needed (a name has at most 255 bytes).
    std::string PathOfLength(std::size_t length, const std::string& tail = "") {
        std::string base = Dir().path();
        while (length - base.size() - 1 > 200) {
            base += "/" + std::string(150, 'd');
            fs::create_directories(base);
        }
        const std::string path = base + "/" + std::string(length - base.size() - 1 - tail.size(), 'n') + tail;
        EXPECT_EQ(path.size(), length);
        return path;
    }
    // A TIFF page at path, and its bytes.
    static std::string PageAt(const std::string& path, std::uint32_t width, std::uint32_t height) {
        EXPECT_TRUE(WriteBilevelTiff(path, DrawingBitmap(width, height)));
        return ReadText(path);
    }
    // The one box shown names path.
    static void ExpectRefusalNaming(const std::string& path) {
        const auto boxes = TakeShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].request.caption, "Preview");
        EXPECT_NE(boxes[0].request.text.find("\n" + path + "\n"), std::string::npos) << boxes[0].request.text;
    }
    static bool IsTiff(const std::string& bytes) { return bytes.rfind("II*", 0) == 0 || bytes.rfind("MM", 0) == 0; }
};

// The page as it was loaded from original, unchanged but for the edit.
void ExpectPageOf(const std::string& original, const PreviewerState& s, std::int32_t width) {
    EXPECT_TRUE(s.page.loaded);
    EXPECT_EQ(s.page.width, width);
    EXPECT_EQ(std::string(s.filePath), original);
    EXPECT_EQ(GetWindowTextString(PreviewMainWindow()), "Preview [" + original + "]");
}

// A Save As that is refused (the extension makes the path too long) or that
// fails (no such folder) leaves the format, the compression, the path and the
// title those of the file on disk; the next Save writes that file as a TIFF.
TEST_F(PreviewerPaths, SaveAsThatIsRefusedOrFailsLeavesThePageOnItsFile) {
    struct Case {
        const char* what;
        std::string chosen;  // as the dialog gives it
        std::string named;   // what the box names; empty: the save box
    };
    const std::string pushed = PathOfLength(256);  // 260 with ".pdf"
    const Case cases[] = {
        {"extension past the limit", pushed, pushed + ".pdf"},
        {"folder that does not exist", Dir().File("no such folder/copy"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string original = Dir().File("original.tif");
        const std::string bytes = PageAt(original, 400, 300);
        ASSERT_TRUE(Start(Quoted(original)));
        const std::uint16_t compression = State().page.tiffCompression;
        Command(kCmdRotate180);
        TakeShownMessageBoxes();
        ScriptFileChoices({FileDialogChoice{c.chosen, 7}});
        Command(kCmdSaveAs);
        if (!c.named.empty())
            ExpectRefusalNaming(c.named);
        else
            EXPECT_EQ(TakeShownMessageBoxes().size(), 1u);
        ExpectPageOf(original, State(), 400);
        EXPECT_EQ(State().page.format, SourceFormat::Tiff);
        EXPECT_EQ(State().page.tiffCompression, compression);
        EXPECT_TRUE(State().modified);
        EXPECT_FALSE(Grayed(kCmdSave));
        EXPECT_EQ(ReadText(original), bytes);
        EXPECT_FALSE(fs::exists(c.chosen));
        EXPECT_FALSE(fs::exists(c.chosen + ".pdf"));
        EXPECT_FALSE(fs::exists(c.chosen.substr(0, kMaxPreviewPath)));
        // Save writes the page's own file in its own format.
        Command(kCmdSave);
        EXPECT_TRUE(TakeShownMessageBoxes().empty());
        EXPECT_FALSE(State().modified);
        const std::string saved = ReadText(original);
        EXPECT_TRUE(IsTiff(saved));
        EXPECT_NE(saved, bytes);
        EndPelorin();
    }
}

TEST_F(PreviewerPaths, SaveAsToAPathOf259CharactersWithItsExtensionIsTaken) {
    ASSERT_TRUE(Start(Quoted(Page(400, 300))));
    Command(kCmdRotate180);
    const std::string chosen = PathOfLength(kMaxPreviewPath - 4);
    ScriptFileChoices({FileDialogChoice{chosen, 7}});
    Command(kCmdSaveAs);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    const std::string saved = chosen + ".pdf";
    ASSERT_EQ(saved.size(), kMaxPreviewPath);
    EXPECT_EQ(ReadText(saved).substr(0, 5), "%PDF-");
    EXPECT_EQ(std::string(State().filePath), saved);
    EXPECT_EQ(Title(), "Preview [" + saved + "]");
    EXPECT_EQ(State().page.format, SourceFormat::Pdf);
    EXPECT_FALSE(State().modified);
}

// Where the first 259 characters of a long path name a file of their own,
// cutting would open that one: the long path is refused instead.
TEST_F(PreviewerPaths, LongPathsFromOpenAndDropAreRefusedAndThePageStays) {
    const std::string cut = PathOfLength(kMaxPreviewPath);
    PageAt(cut, 200, 100);
    const std::string longer = cut + "-more.tif";
    PageAt(longer, 300, 150);
    const std::string original = Page(400, 300);

    ASSERT_TRUE(Start(Quoted(original)));
    ScriptFileChoices({FileDialogChoice{longer, 7}});
    Command(kCmdOpen);
    ExpectRefusalNaming(longer);
    ExpectPageOf(original, State(), 400);

    // A drop on a changed page is refused before the discard question.
    Command(kCmdRotate180);
    TakeShownDialogs();
    DeliverDrop(Window(), {longer});
    Pump();
    ExpectRefusalNaming(longer);
    EXPECT_TRUE(TakeShownDialogs().empty());
    ExpectPageOf(original, State(), 400);
    EXPECT_TRUE(State().modified);
    // The path that fits still opens.
    ScriptDialogs({PressButton(IDOK)});
    DeliverDrop(Window(), {cut});
    Pump();
    ExpectPageOf(cut, State(), 200);
}

TEST_F(PreviewerPaths, LongCommandLinePathsEndTheProgramByName) {
    const std::string cut = PathOfLength(kMaxPreviewPath);
    const std::string cutBytes = PageAt(cut, 200, 100);
    const std::string longer = cut + "-more.tif";
    const std::string page = Page(400, 300);
    const std::string longDir = PathOfLength(300);
    struct Case {
        const char* what;
        std::vector<std::string> args;  // as argv, after -d <modules>
        std::string named;
    };
    const Case cases[] = {
        {"file path", {longer}, longer},
        {"directory", {"-d", longDir, page}, longDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(StartArgs(c.args));
        ExpectRefusalNaming(c.named);
        EXPECT_EQ(Window(), nullptr);
    }
    // The system's one-line form refuses the same, and so does the start
    // for a record a caller filled in itself.
    EXPECT_FALSE(Start(Quoted(longer)));
    ExpectRefusalNaming(longer);
    CommandLine filled;
    filled.directory = kModuleDir;
    filled.filePath = longer;
    EXPECT_FALSE(StartPelorin(filled, SW_SHOW));
    ExpectRefusalNaming(longer);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(ReadText(cut), cutBytes);
}

// The host's arguments arrive whole: "a  b.tif" is not "a b.tif", and a
// later Save writes the file that was opened.
TEST_F(PreviewerPaths, ArgumentsWithRunsOfSpacesOpenAndSaveTheirOwnFile) {
    const std::string single = Dir().File("a b.tif");
    const std::string singleBytes = PageAt(single, 200, 100);
    const std::string doubled = Dir().File("a  b.tif");
    const std::string doubledBytes = PageAt(doubled, 300, 150);
    ASSERT_TRUE(StartArgs({doubled}));
    ExpectPageOf(doubled, State(), 300);
    Command(kCmdRotate180);
    Command(kCmdSave);
    EXPECT_NE(ReadText(doubled), doubledBytes);
    EXPECT_EQ(ReadText(single), singleBytes);
}

}  // namespace
