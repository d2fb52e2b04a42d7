// LoadPage with the TIFF reader and with stand-in readers for the per-format
// row handling, the refusals and what loading does to the window.
#include "viewer/io/load_page.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "platform/win/window.h"
#include "test_fs.h"
#include "tiff_test_support.h"

namespace {

// Loads pages through LoadPageWith and checks what comes out: the rows, the view, the message
// boxes and the calls made on the window host. Pages come from TIFF files written to a temporary
// directory or from a fake reader that serves what the test put in g_fake. A test writes its file
// or fills g_fake first, then loads, then compares the fixture's page, view and host. g_fake and
// the record of shown boxes outlive a single test, so SetUp clears both, and TearDown lifts the
// allocation limit.
class RecordingLoadHost : public LoadPageHost {
public:
    HWND MainWindow() override { return window; }
    void DebugOutput(const char* text) override { debug += text; }
    void SetTitle(const char* text) override { title = text; }
    void EnableMenuItem(UINT id, bool enabled) override { menu[id] = enabled; }
    void SetModified(bool value) override { modified = value; }
    void FreeUndoCopy() override { ++undoFreed; }
    void ClearSelection() override { ++selectionCleared; }
    void RaiseErrorDialog() override { ++errorDialogs; }

    HWND window = nullptr;
    // The title starts as a word no test expects, so a load that never sets it fails the check for
    // "Preview".
    std::string debug, title = "untouched";
    std::map<UINT, bool> menu;
    // Starts true, so false after a load shows that the load cleared it.
    bool modified = true;
    int undoFreed = 0, selectionCleared = 0, errorDialogs = 0;
};

// A reader that hands out what a test put in it.
struct FakeFile {
    ReaderVerdict verdict = ReaderVerdict::Accepted;
    ReaderPage page;
    std::vector<std::vector<std::uint8_t>> rows;  // fewer than the height: the next row fails
    int opens = 0;
    int closes = 0;
};
// Global because the reader list holds plain functions without arguments: the load makes the
// reader itself, so a test can only pass rows in and read the counters back through here. Fill it
// before the load.
FakeFile g_fake;

class FakeReader : public PageReader {
public:
    // The path is ignored, so no file has to exist. The page is handed over unchecked, which lets
    // a test offer impossible sizes.
    ReaderVerdict Open(const char*, ReaderPage& page) override {
        ++g_fake.opens;
        page = g_fake.page;
        return g_fake.verdict;
    }
    bool ReadRow(std::uint8_t* dst, std::size_t bytes) override {
        // Once the rows run out m_next stays where it is, so later calls fail too.
        if (m_next >= g_fake.rows.size()) return false;
        const auto& row = g_fake.rows[m_next++];
        // Bounded by the smaller size: a stored row shorter than asked for leaves the end of dst
        // as it was.
        std::copy_n(row.begin(), std::min(bytes, row.size()), dst);
        return true;
    }
    void Close() override { ++g_fake.closes; }

private:
    std::size_t m_next = 0;
};
std::unique_ptr<PageReader> MakeFake() { return std::make_unique<FakeReader>(); }

LRESULT TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class LoadPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The handle is kept for the suite because the tests look up strings 9000 and 9001 in it
        // to compare with the box texts.
        s_resources = LoadResourceModule(VYR_SOURCE_DIR "/resources/Tollang.dll");
        ASSERT_NE(s_resources, nullptr) << GetLastResourceError();
        SetCurrentResourceModule(s_resources);
        WNDCLASS cls{};
        cls.lpfnWndProc = TestWindowProc;
        cls.lpszClassName = "LoadPageTestWindow";
        RegisterClass(&cls);
    }
    static void TearDownTestSuite() { FreeResourceModule(s_resources); }

    void SetUp() override {
        SetHeadlessMessageBoxEcho(false);
        // Drops boxes left by an earlier test, which OnlyBox would otherwise count.
        TakeShownMessageBoxes();
        g_fake = FakeFile{};
        host.window = CreateWindowEx(0, "LoadPageTestWindow", "Preview", WS_OVERLAPPEDWINDOW, 0, 0, 512, 512, nullptr,
                                     nullptr, nullptr, nullptr);
        ASSERT_NE(host.window, nullptr);
    }
    void TearDown() override {
        DestroyWindow(host.window);
        // Runs even when the test stopped at a failed ASSERT, so a limit set by one test cannot
        // make the loads of the next one fail.
        SetPageAllocLimitForTest(std::nullopt);
    }

    // The TIFF reader comes first and the fake second, so g_fake.opens tells how far the load
    // went: 0 when the TIFF reader accepted or refused the file, 1 when it passed the file on.
    bool LoadTiff(const std::string& path) {
        static constexpr PageReaderEntry kReaders[] = {{SourceFormat::Tiff, MakeTiffPageReader},
                                                       {SourceFormat::Cals, MakeFake}};
        return LoadPageWith(kReaders, host, page, view, path.c_str());
    }
    // With a single entry the given format alone selects the row handling, so the same fake rows
    // can be loaded as TIFF, BMP or any other format.
    bool LoadFake(SourceFormat format) {
        const PageReaderEntry readers[] = {{format, MakeFake}};
        return LoadPageWith(readers, host, page, view, dir.File("any").c_str());
    }
    // The one box shown since the last call.
    MessageBoxRecord OnlyBox() {
        // EXPECT and an empty record, because a fatal ASSERT cannot be used in a function that
        // returns a value and front() needs an element.
        auto boxes = TakeShownMessageBoxes();
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? MessageBoxRecord{} : boxes.front();
    }
    // A failed load must also drop the page of an earlier load and take the bracketed path out of
    // the title. Tests that load a good file first rely on it.
    void ExpectNoPage() {
        EXPECT_FALSE(page.loaded);
        EXPECT_EQ(page.bits, nullptr);
        EXPECT_EQ(host.title, "Preview");
    }
    // Rows of the page equal the picture, and the bits past its width are 0.
    void ExpectPageIs(const Bitmap& picture) {
        ASSERT_TRUE(page.loaded);
        // The sizes are fatal checks because the loop below indexes both buffers by them.
        ASSERT_EQ(page.width, static_cast<std::int32_t>(picture.width));
        ASSERT_EQ(page.height, static_cast<std::int32_t>(picture.height));
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            const std::uint8_t* row = page.bits.get() + static_cast<std::size_t>(y) * page.stride;
            std::vector<std::uint8_t> expected(picture.Row(y), picture.Row(y) + picture.RowBytes());
            // Fills the expected row with zeros up to the stride. A row of 333 pixels has 42 bytes
            // and a stride of 44, so two zero bytes are added.
            expected.resize(static_cast<std::size_t>(page.stride), 0);
            ASSERT_EQ(std::vector<std::uint8_t>(row, row + page.stride), expected) << "row " << y;
        }
    }

    static HINSTANCE s_resources;
    TempDir dir;
    RecordingLoadHost host;
    PageImage page;
    ViewState view;
};
HINSTANCE LoadPageTest::s_resources = nullptr;

TEST_F(LoadPageTest, AGroupFourTiffLoadsAndResetsTheWindowState) {
    const Bitmap picture = DrawingBitmap(1501, 900);
    TiffOptions o;
    o.compression = COMPRESSION_CCITTFAX4;
    const std::string path = dir.File("scan 1.tif");
    ASSERT_TRUE(WriteBilevelTiff(path, picture, o));
    ASSERT_TRUE(LoadTiff(path));
    ExpectPageIs(picture);
    // 1501 pixels need 188 bytes, already a multiple of 4, so no padding is added.
    EXPECT_EQ(page.stride, 188);
    EXPECT_EQ(page.resolution, 400);
    EXPECT_EQ(page.format, SourceFormat::Tiff);
    EXPECT_EQ(page.tiffCompression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(host.title, "Preview [" + path + "]");
    EXPECT_NE(host.debug.find(path), std::string::npos);
    // The whole map is compared, so enabling one of these items or touching another one fails as
    // well.
    EXPECT_EQ(host.menu, (std::map<UINT, bool>{{40012, false}, {40013, false}, {40019, false}}));
    EXPECT_FALSE(host.modified);
    EXPECT_EQ(host.undoFreed, 1);
    EXPECT_EQ(host.selectionCleared, 1);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    // The longer side, 1501, is fitted into 700. colCount then has one entry for each scaled
    // column.
    EXPECT_DOUBLE_EQ(view.zoom, 700.0 / 1501);
    EXPECT_EQ(view.scaledWidth, 700);
    EXPECT_EQ(view.colCount.size(), 700u);
    EXPECT_EQ(g_fake.opens, 0);
}

TEST_F(LoadPageTest, MinIsWhiteAndMinIsBlackGiveTheSamePage) {
    const Bitmap picture = DrawingBitmap(333, 200, 8);
    std::vector<std::uint8_t> first;
    for (std::uint16_t photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
        TiffOptions o;
        o.photometric = photometric;
        ASSERT_TRUE(WriteBilevelTiff(dir.File("p.tif"), picture, o));
        ASSERT_TRUE(LoadTiff(dir.File("p.tif")));
        ExpectPageIs(picture);
        // Takes the whole buffer, padding included, so the second pass compares more than the
        // visible pixels.
        std::vector<std::uint8_t> bits(page.bits.get(), page.bits.get() + *PageBufferBytes(page.width, page.height));
        if (first.empty())
            first = bits;
        else
            EXPECT_EQ(bits, first);
    }
}

TEST_F(LoadPageTest, InitialZoomFitsTheLongerSideInto700) {
    struct Case {
        std::uint32_t width, height;
        double zoom;
        std::int32_t scaledWidth, scaledHeight;
    };
    // Scaled sides are cut, not rounded: 300 * 700 / 701 is 299.57 and gives 299. A page of
    // exactly 700 keeps zoom 1.
    const Case cases[] = {{5000, 7000, 0.1, 500, 700}, {700, 700, 1.0, 700, 700}, {300, 701, 700.0 / 701, 299, 700}};
    for (const Case& c : cases) {
        // The division comes first, giving whole bytes per row: 300 pixels take 38 bytes, times
        // 701 rows.
        Bitmap blank{c.width, c.height, std::vector<std::uint8_t>((c.width + 7) / 8 * c.height)};
        TiffOptions o;
        o.compression = COMPRESSION_CCITTFAX4;
        ASSERT_TRUE(WriteBilevelTiff(dir.File("z.tif"), blank, o));
        ASSERT_TRUE(LoadTiff(dir.File("z.tif")));
        EXPECT_DOUBLE_EQ(view.zoom, c.zoom) << c.width << "x" << c.height;
        EXPECT_EQ(view.scaledWidth, c.scaledWidth);
        EXPECT_EQ(view.scaledHeight, c.scaledHeight);
    }
}

TEST_F(LoadPageTest, AKnownKindOfAnUnsupportedVariantShowsMessage9000) {
    ASSERT_TRUE(WriteGrayTiff(dir.File("gray.tif"), 64, 64));
    TiffOptions tiled;
    tiled.tile = 16;
    ASSERT_TRUE(WriteBilevelTiff(dir.File("tiled.tif"), DrawingBitmap(64, 64), tiled));
    for (const char* name : {"gray.tif", "tiled.tif"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WriteBilevelTiff(dir.File("ok.tif"), DrawingBitmap(64, 64)));
        ASSERT_TRUE(LoadTiff(dir.File("ok.tif")));
        EXPECT_FALSE(LoadTiff(dir.File(name)));
        ExpectNoPage();
        const MessageBoxRecord box = OnlyBox();
        EXPECT_EQ(box.request.caption, "PreView");
        EXPECT_EQ(box.request.text, *FindString(s_resources, 9000) + "\n\n" + dir.File(name));
        EXPECT_EQ(box.request.owner, nullptr);
        EXPECT_EQ(box.request.type, MB_ICONERROR);
        EXPECT_EQ(g_fake.opens, 0);  // reading stops at the refusal
    }
}

TEST_F(LoadPageTest, AFileNoReaderTakesShowsMessage9001OwnedByTheWindow) {
    const std::string path = dir.File("thunder.tif");
    ASSERT_TRUE(WriteBilevelTiff(path, DrawingBitmap(64, 64)));
    ASSERT_TRUE(PatchTag(path, TIFFTAG_COMPRESSION, 32809));
    g_fake.verdict = ReaderVerdict::NotMine;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadTiff(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Not supported 4-bit thunderscan delta and RLE compression method.\n");
    ExpectNoPage();
    EXPECT_EQ(g_fake.opens, 1);  // the next reader was asked
    const MessageBoxRecord box = OnlyBox();
    EXPECT_EQ(box.request.caption, "Preview");
    EXPECT_EQ(box.request.text, *FindString(s_resources, 9001) + "\n\n" + path);
    EXPECT_EQ(box.request.owner, host.window);
    EXPECT_EQ(box.request.type, MB_ICONERROR);
}

// Takes ints and casts them, so a value chosen at run time can stand in the braces without a
// narrowing error.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// With 12 pixels the second byte of a page row keeps its upper four bits and the rest is cleared.
// TIFF 0x0F 0xFF inverts to 0xF0 0x00. The first BMP row delivered lands in page row 2, and its
// 0x02 becomes 0. In the JPEG row 0 and 127 are black, 128 and 255 white, and four zeros black:
// 11001111, or 0xCF.
TEST_F(LoadPageTest, EachFormatPlacesAndTurnsItsRowsIntoOneBlack) {
    struct Case {
        const char* name;
        SourceFormat format;
        bool paletteZeroIsBlack;
        // Size of a delivered row: 2 bytes for 12 packed pixels, 4 for BMP with its padding, 12
        // for JPEG with one byte per sample.
        std::size_t rowBytes;
        std::vector<std::vector<std::uint8_t>> rows;  // as the reader delivers them
        std::vector<std::vector<std::uint8_t>> page;  // the page rows, top first, 4 bytes each
    };
    // 12 pixels wide, 3 rows.
    const Case cases[] = {
        {"TIFF: 1 = white, inverted",
         SourceFormat::Tiff,
         false,
         2,
         {Bytes({0x0F, 0xFF}), Bytes({0xFF, 0x0F}), Bytes({0x00, 0x0F})},
         {Bytes({0xF0, 0x00, 0, 0}), Bytes({0x00, 0xF0, 0, 0}), Bytes({0xFF, 0xF0, 0, 0})}},
        {"BMP: bottom row first",
         SourceFormat::Bmp,
         false,
         4,
         {Bytes({1, 2, 3, 4}), Bytes({5, 6, 7, 8}), Bytes({9, 0x1F, 11, 12})},
         {Bytes({9, 0x10, 0, 0}), Bytes({5, 0, 0, 0}), Bytes({1, 0, 0, 0})}},
        {"BMP: palette entry 0 black, inverted",
         SourceFormat::Bmp,
         true,
         4,
         {Bytes({0xFF, 0xFF, 0, 0}), Bytes({0x0F, 0xF0, 0, 0}), Bytes({0, 0, 0, 0})},
         {Bytes({0xFF, 0xF0, 0, 0}), Bytes({0xF0, 0x00, 0, 0}), Bytes({0x00, 0x00, 0, 0})}},
        {"CALS: as delivered",
         SourceFormat::Cals,
         false,
         2,
         {Bytes({0xAB, 0xCD}), Bytes({0x12, 0x34}), Bytes({0xFF, 0xFF})},
         {Bytes({0xAB, 0xC0, 0, 0}), Bytes({0x12, 0x30, 0, 0}), Bytes({0xFF, 0xF0, 0, 0})}},
        {"JPEG: samples below 128 are black",
         SourceFormat::Jpeg,
         false,
         12,
         {Bytes({0, 127, 128, 255, 0, 0, 0, 0, 255, 255, 255, 10}), std::vector<std::uint8_t>(12, 200),
          std::vector<std::uint8_t>(12, 1)},
         {Bytes({0xCF, 0x10, 0, 0}), Bytes({0, 0, 0, 0}), Bytes({0xFF, 0xF0, 0, 0})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts closes at 0 again, so the count of 1 below belongs to this case alone.
        g_fake = FakeFile{};
        g_fake.page = {12, 3, 200, c.rowBytes, 0, c.paletteZeroIsBlack};
        g_fake.rows = c.rows;
        ASSERT_TRUE(LoadFake(c.format));
        EXPECT_EQ(page.format, c.format);
        EXPECT_EQ(page.resolution, 200);
        // 12 pixels need 2 bytes, rounded up to 4. Fatal because the loop steps through the buffer
        // by 4.
        ASSERT_EQ(page.stride, 4);
        for (std::size_t r = 0; r < 3; ++r)
            EXPECT_EQ(std::vector<std::uint8_t>(page.bits.get() + r * 4, page.bits.get() + r * 4 + 4), c.page[r])
                << "row " << r;
        EXPECT_EQ(g_fake.closes, 1);
    }
}

TEST_F(LoadPageTest, RowsAfterOneThatFailsStayWhite) {
    for (SourceFormat format : {SourceFormat::Tiff, SourceFormat::Bmp, SourceFormat::Pdf}) {
        g_fake = FakeFile{};
        // Four rows are promised and one is delivered. The load still succeeds, and the missing
        // TIFF rows must stay 0 rather than be inverted to black.
        g_fake.page = {8, 4, 0, 1, 0, false};
        // TIFF rows are 1 = white: 0x00 is all black.
        g_fake.rows = {Bytes({format == SourceFormat::Tiff ? 0x00 : 0xFF})};
        ASSERT_TRUE(LoadFake(format));
        // The one BMP row delivered is the bottom one, row 3 of 4.
        const std::int32_t blackRow = format == SourceFormat::Bmp ? 3 : 0;
        for (std::int32_t r = 0; r < 4; ++r)
            EXPECT_EQ(page.bits[static_cast<std::size_t>(r) * 4], r == blackRow ? 0xFF : 0x00) << r;
    }
}

TEST_F(LoadPageTest, ReaderPagesThatCannotBeHeldAreRefused) {
    struct Case {
        const char* name;
        ReaderPage page;
        SourceFormat format;
    };
    // A width of 100 packed pixels needs 13 bytes and has a stride of 16, so 12 is too short and
    // 17 too long. JPEG needs one sample per pixel, so 99 is one short.
    const Case cases[] = {
        {"no width", {0, 10, 0, 0}, SourceFormat::Cals},
        {"negative height", {10, -1, 0, 2}, SourceFormat::Cals},
        {"too large", {kMaxPageSide, kMaxPageSide, 0, kMaxPageSide / 8}, SourceFormat::Rtl},
        {"rows shorter than the width", {100, 10, 0, 12}, SourceFormat::Pdf},
        {"rows longer than the stride", {100, 10, 0, 17}, SourceFormat::Bmp},
        {"fewer samples than pixels", {100, 10, 0, 99}, SourceFormat::Jpeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_fake = FakeFile{};
        g_fake.page = c.page;
        EXPECT_FALSE(LoadFake(c.format));
        ExpectNoPage();
        EXPECT_EQ(OnlyBox().request.caption, "PreView");
        // The reader had already accepted the file, so it must be closed although the load is
        // refused.
        EXPECT_EQ(g_fake.closes, 1);
    }
}

TEST_F(LoadPageTest, APageBufferThatCannotBeHadRaisesTheErrorBox) {
    ASSERT_TRUE(WriteBilevelTiff(dir.File("ok.tif"), DrawingBitmap(640, 480)));
    ASSERT_TRUE(LoadTiff(dir.File("ok.tif")));
    // Set after the first load, so there is a page to drop. The second load needs 80 * 480 = 38400
    // bytes, far above the limit.
    SetPageAllocLimitForTest(1000);
    EXPECT_FALSE(LoadTiff(dir.File("ok.tif")));
    ExpectNoPage();
    // Running out of memory is reported through the host and not as a message box, so the record
    // of boxes stays empty.
    EXPECT_EQ(host.errorDialogs, 1);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

}  // namespace
