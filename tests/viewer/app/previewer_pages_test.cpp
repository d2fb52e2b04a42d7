// A TIFF of several pages: the title says which page of how many, Next and
// Previous Page show the others, and a page saved keeps them in the file.
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "hosts/vyrscan/page_stack.h"
#include "previewer_fixture.h"
#include "viewer/io/load_page.h"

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

// The documents of vyrscan --combine, written by its own stack from Group 4
// page files of their own sizes and two resolutions.
class PreviewerCombined : public PreviewerPages {
protected:
    struct Sheet {
        Bitmap bitmap;
        float dpi;
    };
    const std::vector<Sheet> sheets = {{DrawingBitmap(301, 211, 1), 200.0f},
                                       {DrawingBitmap(420, 150, 2), 300.0f},
                                       {DrawingBitmap(1203, 851, 3), 200.0f}};

    // The document; sizes[k]: its bytes once page k + 1 was in.
    std::string Combine(const std::string& name, StackKind kind, std::vector<std::uintmax_t>* sizes = nullptr) {
        const std::string path = Dir().File(name);
        std::string error;
        std::unique_ptr<PageStack> stack = PageStack::Open(path, kind, false, &error);
        EXPECT_TRUE(stack) << error;
        if (!stack) return path;
        for (std::size_t k = 0; k < sheets.size(); ++k) {
            TiffOptions g4;
            g4.compression = COMPRESSION_CCITTFAX4;
            g4.xResolution = sheets[k].dpi;
            g4.rowsPerStrip = sheets[k].bitmap.height;
            const std::string pagePath = Dir().File("page" + std::to_string(k) + ".tif");
            EXPECT_TRUE(WriteBilevelTiff(pagePath, sheets[k].bitmap, g4));
            EXPECT_EQ(stack->Add(pagePath), "");
            if (sizes) sizes->push_back(std::filesystem::file_size(path));
        }
        EXPECT_EQ(stack->Close(), "");
        return path;
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void WriteBytes(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    void ExpectPages(const std::string& path, std::size_t count) {
        const std::string of = " of " + std::to_string(count);
        EXPECT_EQ(Title(), "Preview [" + path + "] - page 1" + of);
        for (std::size_t k = 0; k < count; ++k) {
            SCOPED_TRACE(k);
            if (k > 0) Command(kCmdNextPage);
            EXPECT_TRUE(Shows(sheets[k].bitmap));
            EXPECT_EQ(State().page.resolution, static_cast<std::int32_t>(sheets[k].dpi));
            EXPECT_EQ(Title(), "Preview [" + path + "] - page " + std::to_string(k + 1) + of);
        }
        Command(kCmdNextPage);
        EXPECT_EQ(State().page.source.pageIndex, static_cast<std::int32_t>(count - 1));
        Command(kCmdPreviousPage);
        EXPECT_TRUE(Shows(sheets[count - 2].bitmap));
    }
};

TEST_F(PreviewerCombined, OpensPageByPage) {
    for (const auto& [name, kind] : {std::pair{"all.pdf", StackKind::Pdf}, std::pair{"all.tif", StackKind::Tiff}}) {
        SCOPED_TRACE(name);
        const std::string path = Combine(name, kind);
        ASSERT_TRUE(Start(Quoted(path)));
        ExpectPages(path, 3);
        EndPelorin();
    }
}

// A scan killed after its second page leaves the document as it stood then.
TEST_F(PreviewerCombined, APdfCutAfterAPageOpensWithThePagesBefore) {
    std::vector<std::uintmax_t> sizes;
    const std::string whole = Bytes(Combine("all.pdf", StackKind::Pdf, &sizes));
    ASSERT_EQ(sizes.size(), 3u);
    // Cut at the end of the second page's update, and inside the third
    // page's data, farther from the second's trailer than the file's tail.
    ASSERT_GT(sizes[2] - sizes[1], 3000u);
    for (const std::uintmax_t cut : {sizes[1], sizes[1] + 2500}) {
        SCOPED_TRACE(cut);
        const std::string path = Dir().File("cut.pdf");
        WriteBytes(path, whole.substr(0, cut));
        ASSERT_TRUE(Start(Quoted(path)));
        ExpectPages(path, 2);
        EndPelorin();
    }
}

TEST_F(PreviewerCombined, ABrokenPrevChainIsRefusedAsDamaged) {
    const std::string whole = Bytes(Combine("all.pdf", StackKind::Pdf));
    // The newest section's /Prev, pointing at itself, past the end, and
    // at bytes that are no section.
    const std::size_t at = whole.rfind("/Prev ");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = whole.find(' ', at + 6);
    const std::string newest = std::to_string(whole.rfind("xref\r"));
    for (const std::string& prev : {newest, std::to_string(whole.size() + 10), std::string("17")}) {
        SCOPED_TRACE(prev);
        const std::string path = Dir().File("broken.pdf");
        WriteBytes(path, whole.substr(0, at + 6) + prev + whole.substr(end));
        TakeShownMessageBoxes();
        EXPECT_FALSE(Start(Quoted(path)));
        EXPECT_FALSE(State().page.loaded);
        const auto boxes = TakeShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        const std::string reason = ": " + LoadProblemText(LoadProblem::Damaged);
        EXPECT_TRUE(boxes[0].request.text.ends_with(reason)) << boxes[0].request.text;
        if (Window() != nullptr) EndPelorin();
    }
}

// A page saved goes back in its place, the others copied as they were; a
// document changed since is left alone.
TEST_F(PreviewerCombined, AnEditedPageOfAPdfIsSavedAmongTheOthers) {
    const std::string path = Combine("all.pdf", StackKind::Pdf);
    ASSERT_TRUE(Start(Quoted(path)));
    Command(kCmdNextPage);
    Command(kCmdRotateRight);
    ASSERT_TRUE(State().modified);
    Command(kCmdSave);
    ASSERT_FALSE(State().modified);
    EXPECT_EQ(State().page.source.pageCount, 3);
    Command(kCmdPreviousPage);
    EXPECT_TRUE(Shows(sheets[0].bitmap));
    EXPECT_EQ(Title(), "Preview [" + path + "] - page 1 of 3");
    Command(kCmdNextPage);
    EXPECT_EQ(State().page.width, 150);
    EXPECT_EQ(State().page.height, 420);
    EXPECT_EQ(State().page.resolution, 300);
    Command(kCmdNextPage);
    EXPECT_TRUE(Shows(sheets[2].bitmap));

    Command(kCmdRotateRight);
    const std::string changed = Bytes(path) + "%\r";
    WriteBytes(path, changed);
    TakeShownMessageBoxes();
    Command(kCmdSave);
    EXPECT_EQ(TakeShownMessageBoxes().size(), 1u);
    EXPECT_TRUE(State().modified);
    EXPECT_EQ(Bytes(path), changed);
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
