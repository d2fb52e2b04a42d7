// A TIFF of several pages: the title says which page of how many, Next and
// Previous Page show the others, and a page saved keeps them in the file.
#include <tiffio.h>

#include <cstring>

#include "previewer_fixture.h"

namespace {

class PreviewerPages : public PreviewerTest {
protected:
    static int Directories(const std::string& path) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        if (tif == nullptr) return -1;
        const int n = TIFFNumberOfDirectories(tif);
        TIFFClose(tif);
        return n;
    }
};

TEST_F(PreviewerPages, NextAndPreviousPageShowTheOthersAndTheTitleSaysWhich) {
    const std::vector<Bitmap> pages = {DrawingBitmap(300, 200, 1), DrawingBitmap(240, 320, 2),
                                       DrawingBitmap(200, 100, 3)};
    const std::string path = Pages(pages);
    ASSERT_TRUE(Start(Quoted(path)));
    EXPECT_TRUE(Shows(pages[0]));
    EXPECT_EQ(Title(), "Preview [" + path + "] - page 1 of 3");
    struct Step {
        WORD command;
        int shown;  // 0-based
    };
    for (const Step s : {Step{kCmdNextPage, 1}, Step{kCmdNextPage, 2}, Step{kCmdNextPage, 2}, Step{kCmdPreviousPage, 1},
                         Step{kCmdPreviousPage, 0}, Step{kCmdPreviousPage, 0}, Step{kCmdNextPage, 1}}) {
        SCOPED_TRACE(s.shown);
        Command(s.command);
        EXPECT_TRUE(Shows(pages[s.shown]));
        EXPECT_EQ(Title(), "Preview [" + path + "] - page " + std::to_string(s.shown + 1) + " of 3");
        EXPECT_EQ(State().view.viewWidth, State().view.scaledWidth);
    }
}

TEST_F(PreviewerPages, AChangedPageIsAskedAboutAndASavedOneKeepsTheOthers) {
    const std::vector<Bitmap> pages = {DrawingBitmap(300, 200, 1), DrawingBitmap(240, 320, 2),
                                       DrawingBitmap(200, 100, 3)};
    const std::string path = Pages(pages);
    ASSERT_TRUE(Start(Quoted(path)));
    Command(kCmdNextPage);
    Command(kCmdRotateRight);
    ASSERT_TRUE(State().modified);
    // Kept: the page stays, turned.
    ScriptDialogs({PressButton(IDCANCEL)});
    Command(kCmdNextPage);
    EXPECT_EQ(TakeShownDialogs().size(), 1u);
    EXPECT_EQ(State().page.width, 320);
    EXPECT_EQ(State().page.source.pageIndex, 1);

    Command(kCmdSave);
    ASSERT_FALSE(State().modified);
    EXPECT_EQ(Directories(path), 3);
    Command(kCmdNextPage);
    EXPECT_TRUE(Shows(pages[2]));
    Command(kCmdPreviousPage);
    EXPECT_EQ(State().page.width, 320);
    EXPECT_EQ(State().page.height, 240);
    Command(kCmdPreviousPage);
    EXPECT_TRUE(Shows(pages[0]));
}

TEST_F(PreviewerPages, AFileOfOnePageHasNoOthers) {
    const std::string path = Page(300, 200);
    ASSERT_TRUE(Start(Quoted(path)));
    EXPECT_EQ(Title(), "Preview [" + path + "]");
    Command(kCmdNextPage);
    Command(kCmdPreviousPage);
    EXPECT_EQ(State().page.width, 300);
    EXPECT_EQ(Title(), "Preview [" + path + "]");
}

}  // namespace
