// The memory transfer engine driven like a host drives it, through the real
// manager and the simulated W-10: the edges cut from a page, the slots and
// their memory, and every way a page can fail. Each written file is read
// back with libtiff and compared row for row with what the scanner sent.
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/memory.h"
#include "platform/win/message_box.h"
#include "scanlib/frame/resource_ids.h"
#include "tests/scanlib/pipeline/engine_pages.h"
#include "tests/scanlib/pipeline/engine_tiff.h"
#include "tests/scanlib/pipeline/scan_fixture.h"

namespace {

namespace fs = std::filesystem;

// 12 500 bytes a row: the scanner's 1 MiB transfer blocks hold 83 rows.
constexpr int kWide = 100000;
constexpr int kWideRowsPerBlock = 83;
constexpr std::size_t kWideStride = kWide / 8;

constexpr int kImgTypeGroup4 = 0;
constexpr int kImgTypeUncompressed = 2;

constexpr UINT_PTR kPollTimer = 77;
// Posted before a scan starts: the first message the scan loop dispatches,
// once the session is open.
constexpr UINT kSessionOpen = WM_USER + 300;
// Recorded among the host messages when the test completes a release.
constexpr UINT kTestReleasedSlot = WM_USER + 301;

// Sees each call of the library to the manager before it goes on; a value
// returned is the call's answer instead (the source never sees the call).
using ManagerCallObserver = std::function<std::optional<TW_UINT16>(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg)>;
DSMENTRYPROC g_realEntry = nullptr;
ManagerCallObserver g_managerCalls;

TW_UINT16 ObservedEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                        TW_MEMREF data) {
    if (g_managerCalls) {
        if (const std::optional<TW_UINT16> rc = g_managerCalls(dg, dat, msg)) return *rc;
    }
    return g_realEntry(origin, dest, dg, dat, msg, data);
}

// Test names from the table's case names.
struct CaseName {
    template <typename Param>
    std::string operator()(const testing::TestParamInfo<Param>& c) const {
        return c.param.name;
    }
};

class EngineTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        fs::create_directories(m_pages);
        // 6 MiB page blocks: room for every page here without taking most
        // of the machine's memory for each one.
        UsePref(4, "");
        SetAvailablePhysicalMemoryForTest(std::uint64_t{8} << 20);
        m_original = reinterpret_cast<WNDPROC>(GetWindowLongPtr(m_host, GWLP_WNDPROC));
        SetWindowLongPtr(m_host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EngineProc));
        m_engine = this;
    }
    void TearDown() override {
        m_hook = nullptr;
        KillTimer(m_host, kPollTimer);
        ScanTest::TearDown();
        m_engine = nullptr;
        g_realEntry = nullptr;
        g_managerCalls = nullptr;
    }

    void UsePref(int allocMb, const std::string& extra) {
        WritePref("[THREAD_INI]\nSleepTime=0\nAllocSize=" + std::to_string(allocMb) + "\n" + extra);
    }
    // The scanner's feeder: the PBM pages of m_pages, faults as given.
    void Feeder(const std::string& faults = "", const std::string& source = "") {
        ConfigureW10("[Source]\nPages=" + m_pages + "\n" + source + "[Faults]\n" + faults);
    }
    BilevelRows AddPage(const std::string& name, int width, int height, std::uint32_t seed = 1) {
        BilevelRows page = PatternRows(width, height, seed);
        WritePbm(m_pages + "/" + name + ".pbm", page);
        return page;
    }
    // The document's own size at dpi; fixed form or synchro.
    static ScanSetInfo Info(int dpi, bool synchro) {
        ScanSetInfo s = SmallPage();
        s.nResolution = dpi;
        s.nLengthControl = synchro ? 1 : 0;
        s.nImageSize = 10;
        return s;
    }
    ScanSetData Data(int dpi, int topMm = 0, int bottomMm = 0) const {
        ScanSetData d = Output();
        d.nResolution = dpi;
        d.nOffsetTop = topMm;
        d.nOffsetBottom = bottomMm;
        return d;
    }

    // From the next scan's first page on, the library's calls to the
    // manager pass observer.
    void ObserveManagerCalls(ManagerCallObserver observer) {
        g_managerCalls = std::move(observer);
        PostMessage(m_host, kSessionOpen, 0, 0);
    }

    std::vector<std::string> OutFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<WPARAM> XferEnds() const {
        std::vector<WPARAM> out;
        for (const HostMessage& m : Messages(MSG_XFER_END)) out.push_back(m.wParam);
        return out;
    }
    std::string Log() const { return ReadText(m_dir.File("VyrScan.log")); }
    std::size_t IndexOf(UINT message, std::size_t nth = 0) const {
        for (std::size_t i = 0; i < m_messages.size(); ++i)
            if (m_messages[i].message == message && nth-- == 0) return i;
        return m_messages.size();
    }

    // Pumps until the reclaimer has freed the slot and made it free again.
    bool WaitForReclaimer(int slot) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const TwainParam& p = g_TwainParam[slot];
        while (p.hMem.load() != nullptr || p.nMemFreeFlag.load() != 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            WaitForSentMessages(5);
        }
        return true;
    }

    // The page file's profile and rows.
    void ExpectFile(const std::string& name, int width, const std::vector<std::uint8_t>& rows,
                    std::uint16_t compression, float dpi) const {
        const std::string path = m_out + name;
        const std::size_t stride = static_cast<std::size_t>(width + 7) / 8;
        const WrittenTiff t = ReadWrittenTiff(path);
        ExpectPageProfile(t, path, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows.size() / stride),
                          compression, dpi);
        EXPECT_TRUE(SameRows(rows, t.rows, stride)) << path;
    }

    std::string m_pages = m_dir.File("pages");
    std::function<void(UINT, WPARAM)> m_hook;  // sees each host message after the fixture
    ScopedEnv m_systemDrive{"VYR_SYSTEMDRIVE", m_dir.path().c_str()};

private:
    static LRESULT EngineProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        EngineTest* t = m_engine;
        if (t == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
        const bool ours = message == kSessionOpen || (message == WM_TIMER && wParam == kPollTimer);
        const LRESULT r = ours ? 0 : CallWindowProc(t->m_original, hwnd, message, wParam, lParam);
        if (message == kSessionOpen && t->m_tw && t->m_tw->pDSMEntry != nullptr) {
            g_realEntry = t->m_tw->pDSMEntry;
            t->m_tw->pDSMEntry = ObservedEntry;
        }
        if (t->m_hook) t->m_hook(message, wParam);
        return r;
    }
    WNDPROC m_original = nullptr;
    static inline EngineTest* m_engine = nullptr;
};

// ---------------------------------------------------------------------------
// Edges

struct OffsetCase {
    const char* name;
    bool synchro;
    int fileRows;  // rows the file keeps of the 400
};

class OffsetsAt400Dpi : public EngineTest, public testing::WithParamInterface<OffsetCase> {};

// 400 x 10 / 25.4 = 157.48: the first 157 rows are left out.
TEST_P(OffsetsAt400Dpi, TenMillimetresAtTheTopCut157Rows) {
    const OffsetCase& c = GetParam();
    const BilevelRows page = AddPage("p", 64, 400);
    Feeder();
    m_releaseWritten = false;
    ASSERT_EQ(Scan(Info(400, c.synchro), Data(400, 10)), std::vector<int>{kXferScanOver});
    EXPECT_EQ(g_TwainParam[0].nMemOffsetDotTop, 157);
    EXPECT_EQ(g_TwainParam[0].nMemOffsetDotBottom, 0);
    EXPECT_EQ(g_TwainParam[0].nMemRowCount.load(), 400);
    EXPECT_EQ(g_TwainParam[0].nMemHeight.load(), c.fileRows);
    EXPECT_EQ(StoredPaths(), std::vector<std::string>{m_out + "Data001.tif"});
    // Rows 157 to 399; fixed form keeps the length with white rows after them.
    std::vector<std::uint8_t> rows = page.Rows(157, 243);
    rows.resize(8u * c.fileRows, 0);
    EXPECT_EQ(rows, EdgeCutRows(page, 157, 0, c.synchro));
    ExpectFile("Data001.tif", 64, rows, COMPRESSION_CCITTFAX4, 400);
}

INSTANTIATE_TEST_SUITE_P(Modes, OffsetsAt400Dpi,
                         testing::Values(OffsetCase{"Synchro", true, 243}, OffsetCase{"FixedForm", false, 400}),
                         CaseName());

// 254 dpi: 1 mm is 10 rows, 2 mm 20 rows.
TEST_F(EngineTest, FixedFormKeepsTheLengthWithTheTopRowsMovedUpAndTheBottomBlanked) {
    constexpr double kPerMm = 0.03937007874015748;
    ASSERT_EQ(static_cast<int>(254.0 * 1 * kPerMm), 10);
    ASSERT_EQ(static_cast<int>(254.0 * 2 * kPerMm), 20);
    const BilevelRows page = AddPage("p", 64, 1000);
    Feeder();
    m_releaseWritten = false;
    ASSERT_EQ(Scan(Info(254, false), Data(254, 1, 2)), std::vector<int>{kXferScanOver});
    ASSERT_EQ(m_slots, std::vector<int>{0});

    TwainParam& p = g_TwainParam[0];
    EXPECT_EQ(p.nMemOffsetDotTop, 10);
    EXPECT_EQ(p.nMemOffsetDotBottom, 20);
    EXPECT_EQ(p.nMemIndex.load(), 8000);
    int width = 0, bpr = 0, height = 0;
    const std::uint8_t* data = Library().DoMemTranGetAddr(0, &width, &bpr, &height);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(bpr, 8);
    EXPECT_EQ(height, 1000);
    // Shrunk to whole 32-row steps: 1000 rows -> 1024.
    EXPECT_EQ(GlobalSize(p.hMem.load()), 8192u);

    const std::vector<std::uint8_t> memory(data, data + 8000);
    std::vector<std::uint8_t> want = page.Rows(10, 990);  // 990 rows stored
    std::fill(want.begin() + 970 * 8, want.end(), 0);     // rows 970-989 blanked
    want.resize(8000, 0);                                 // 10 white rows appended
    EXPECT_TRUE(SameRows(want, memory, 8));
    EXPECT_EQ(want, EdgeCutRows(page, 10, 20, false));
    ExpectFile("Data001.tif", 64, want, COMPRESSION_CCITTFAX4, 254);
}

// A bottom edge longer than the last block: the rows it blanks arrive a
// block earlier, and a slow feed gives the writer time to reach them before
// the page ends. The file must still have them white.
TEST_F(EngineTest, FixedFormBottomEdgeSpanningBlocksIsWhiteInTheFile) {
    const BilevelRows page = AddPage("p", kWide, 249);
    Feeder("", "FeedSpeed=1\n");
    ASSERT_EQ(Scan(Info(254, false), Data(254, 0, 10), kImgTypeUncompressed), std::vector<int>{kXferScanOver});
    EXPECT_EQ(Trace("DAT_IMAGEMEMXFER MSG_GET -> TWRC_SUCCESS").size(), 2u);
    static_assert(249 - 2 * kWideRowsPerBlock < 100, "the edge begins in the second block");
    ExpectFile("Data001.tif", kWide, EdgeCutRows(page, 0, 100, false), COMPRESSION_NONE, 254);
}

// In synchro mode the scanner tells the length only at the end of the page;
// with a bottom edge the rows go to the slot's temporary file, which is
// copied to the output name without its last rows. The debug setting keeps
// the temporary file.
class SynchroBottomEdge : public EngineTest, public testing::WithParamInterface<bool> {};

TEST_P(SynchroBottomEdge, CutsTheLastRowsThroughTheTemporaryCopy) {
    const bool debug = GetParam();
    UsePref(4, debug ? "[DEBUG]\nDebug=1\n" : "");
    const BilevelRows page = AddPage("p", 64, 5000);
    Feeder();
    m_releaseWritten = false;
    ASSERT_EQ(Scan(Info(254, true), Data(254, 0, 3)), std::vector<int>{kXferScanOver});
    EXPECT_EQ(g_TwainParam[0].nMemOffsetDotBottom, 30);
    int width = 0, bpr = 0, height = 0;
    ASSERT_NE(Library().DoMemTranGetAddr(0, &width, &bpr, &height), nullptr);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 4970);
    // The stored rows stay as the scanner sent them.
    EXPECT_EQ(g_TwainParam[0].nMemIndex.load(), 5000 * 8);
    ExpectFile("Data001.tif", 64, page.Rows(0, 4970), COMPRESSION_CCITTFAX4, 254);
    EXPECT_EQ(OutFiles(), std::vector<std::string>{"Data001.tif"});
    const std::string temp = m_dir.File("VyrScan0.tmp");
    if (!debug) {
        EXPECT_FALSE(fs::exists(temp));
        return;
    }
    const WrittenTiff t = ReadWrittenTiff(temp);
    ExpectPageProfile(t, temp, 64, 5000, COMPRESSION_CCITTFAX4, 254);
    EXPECT_TRUE(SameRows(page.bits, t.rows, 8));
}

INSTANTIATE_TEST_SUITE_P(Debug, SynchroBottomEdge, testing::Bool());

struct UnknownLengthCase {
    const char* name;
    const char* faults;
    std::size_t failedImageInfos;
};

class UnknownLength : public EngineTest, public testing::WithParamInterface<UnknownLengthCase> {};

// 1200 rows received, 50 of them in the top edge: 1150 whether the length
// comes from the second image information or, when that fails, from the
// rows counted.
TEST_P(UnknownLength, SynchroLengthLessTheTopEdge) {
    const BilevelRows page = AddPage("p", 64, 1200);
    Feeder(GetParam().faults);
    m_releaseWritten = false;
    ASSERT_EQ(Scan(Info(254, true), Data(254, 5)), std::vector<int>{kXferScanOver});
    EXPECT_EQ(Trace("DAT_IMAGEINFO").size(), 2u);
    EXPECT_EQ(Trace("DAT_IMAGEINFO MSG_GET -> TWRC_FAILURE").size(), GetParam().failedImageInfos);
    EXPECT_EQ(g_TwainParam[0].nMemOffsetDotTop, 50);
    EXPECT_EQ(g_TwainParam[0].nMemRowCount.load(), 1200);
    EXPECT_EQ(g_TwainParam[0].nMemHeight.load(), 1150);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    ExpectFile("Data001.tif", 64, page.Rows(50, 1150), COMPRESSION_CCITTFAX4, 254);
}

INSTANTIATE_TEST_SUITE_P(SecondImageInfo, UnknownLength,
                         testing::Values(UnknownLengthCase{"Answered", "", 0},
                                         UnknownLengthCase{"Failed", "FailSecondImageInfo=1\n", 1}),
                         CaseName());

// 90 rows of top edge, 83 rows a block: the first block stores nothing,
// yet the writer is started after it and the page is complete.
TEST_F(EngineTest, FirstBlockWhollyInTheTopEdge) {
    const BilevelRows page = AddPage("p", kWide, 200);
    Feeder();
    m_releaseWritten = false;
    // The slot as the second block is asked for.
    int blocks = 0, handedOver = -1, index = -1, received = -1;
    ObserveManagerCalls([&](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16) -> std::optional<TW_UINT16> {
        if (dg == DG_IMAGE && dat == DAT_IMAGEMEMXFER && ++blocks == 2) {
            handedOver = g_TwainParam[0].nMemThreadActive.load() || g_TwainParam[0].bMemWriting.load();
            index = g_TwainParam[0].nMemIndex.load();
            received = g_TwainParam[0].nMemRowCount.load();
        }
        return std::nullopt;
    });
    ASSERT_EQ(Scan(Info(254, true), Data(254, 9), kImgTypeUncompressed), std::vector<int>{kXferScanOver});
    EXPECT_EQ(handedOver, 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(received, kWideRowsPerBlock);
    EXPECT_EQ(Trace("DAT_IMAGEMEMXFER MSG_GET -> TWRC_SUCCESS").size(), 2u);
    EXPECT_EQ(g_TwainParam[0].nMemOffsetDotTop, 90);
    EXPECT_EQ(g_TwainParam[0].nMemHeight.load(), 110);
    EXPECT_EQ(g_TwainParam[0].nMemIndex.load(), static_cast<int>(110 * kWideStride));
    EXPECT_EQ(Messages(MSG_FILE_WRITE_END).size(), 1u);
    ExpectFile("Data001.tif", kWide, page.Rows(90, 110), COMPRESSION_NONE, 254);
}

struct SourceCase {
    const char* name;
    bool foreign;
    std::size_t imageInfos;  // the foreign source tells the length at once
};

class SynchroBothEdges : public EngineTest, public testing::WithParamInterface<SourceCase> {};

// 1000 rows, top 10, bottom 20: the expected scanner's length comes at the
// end and already lacks the top edge; a foreign source tells the whole
// length first and both edges come off it. Either way 970 rows.
TEST_P(SynchroBothEdges, LeaveTheRowsBetweenThem) {
    const SourceCase& c = GetParam();
    const BilevelRows page = AddPage("p", 64, 1000);
    if (c.foreign) {
        Install({"generic"});
        ConfigureGeneric("[Source]\nPages=" + m_pages + "\nResolution=254\n");
        ConfigureW10("[Source]\nProductName=Other Scanner\n");
    } else {
        Feeder();
    }
    ScopedEnv defaultSource("VYR_TWAIN_DEFAULT", c.foreign ? "Generic Sheet Scanner" : nullptr);
    m_releaseWritten = false;
    ASSERT_EQ(Scan(Info(254, true), Data(254, 1, 2)), std::vector<int>{kXferScanOver});
    EXPECT_EQ(Library().bOwnScanner, c.foreign ? 0 : 1);
    EXPECT_EQ(Trace("DAT_IMAGEINFO MSG_GET -> TWRC_SUCCESS").size(), c.imageInfos);
    EXPECT_EQ(g_TwainParam[0].nMemIndex.load(), 990 * 8);
    EXPECT_EQ(g_TwainParam[0].nMemHeight.load(), 970);
    ExpectFile("Data001.tif", 64, page.Rows(10, 970), COMPRESSION_CCITTFAX4, 254);
}

INSTANTIATE_TEST_SUITE_P(Sources, SynchroBothEdges,
                         testing::Values(SourceCase{"Expected", false, 2}, SourceCase{"Foreign", true, 1}), CaseName());

struct LongEdgeCase {
    const char* name;
    bool synchro;
    int topMm;
    int bottomMm;
    int height;  // of the page the host is told
};

class EdgeLongerThanThePage : public EngineTest, public testing::WithParamInterface<LongEdgeCase> {};

// An edge of 200 rows on a page of 100. Synchro mode leaves no rows: the
// height is 0, never negative, and the file is one white row. Fixed form
// keeps the length with every row white.
TEST_P(EdgeLongerThanThePage, LeavesAWhitePage) {
    const LongEdgeCase& c = GetParam();
    AddPage("p", 64, 100);
    Feeder();
    m_releaseWritten = false;
    ASSERT_EQ(Scan(Info(254, c.synchro), Data(254, c.topMm, c.bottomMm)), std::vector<int>{kXferScanOver});
    EXPECT_EQ(StoredPaths(), std::vector<std::string>{m_out + "Data001.tif"});
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    int width = 0, bpr = 0, height = -1;
    Library().DoMemTranGetAddr(0, &width, &bpr, &height);
    EXPECT_EQ(height, c.height);
    const std::size_t fileRows = c.height > 0 ? static_cast<std::size_t>(c.height) : 1;
    ExpectFile("Data001.tif", 64, std::vector<std::uint8_t>(8 * fileRows, 0), COMPRESSION_CCITTFAX4, 254);
}

INSTANTIATE_TEST_SUITE_P(Edges, EdgeLongerThanThePage,
                         testing::Values(LongEdgeCase{"SynchroTop", true, 20, 1, 0},
                                         LongEdgeCase{"SynchroBottom", true, 0, 20, 0},
                                         LongEdgeCase{"FixedFormTop", false, 20, 1, 100},
                                         LongEdgeCase{"FixedFormBottom", false, 0, 20, 100}),
                         CaseName());

// ---------------------------------------------------------------------------
// Slots

// Four pages in a row, continuous: slots 0, 1, 2, 0. Slot 0 is released
// only half by the host, so the fourth page has to wait; the test completes
// the release from the engine's own wait, when the source has not yet been
// asked for the fourth page's image information.
TEST_F(EngineTest, FourPagesUseSlots0120AndTheFourthWaitsForSlot0) {
    ConfigureW10("[Source]\nSeed=7\n");
    ScanSetInfo info = SmallPage();
    info.nImageSize = 4;    // A4: 827 x 1169 at 100 dpi
    info.nImageLength = 0;  // portrait
    ScanSetData data = Output();
    data.nScanCount = 4;
    m_releaseWritten = false;
    bool released = false;
    bool sawWait = false;
    m_hook = [&](UINT message, WPARAM wParam) {
        if (message == MSG_FILE_WRITE_END) {
            const int slot = static_cast<int>(wParam);
            Library().SetMemFreeFlag(slot, slot == 0 && !released ? 1 : kReleaseAll);
        } else if (message == WM_TIMER && !released) {
            const std::size_t ends = Messages(MSG_XFER_END).size();
            const bool fourthWaits = ends == 3 && g_nMemPos.load() == 0 && Library().GetMemFreeFlag(0) == 1;
            if (!fourthWaits && ends < 4) return;
            sawWait = fourthWaits && Trace("DAT_IMAGEINFO").size() == 3 && g_TwainParam[0].bMemFilling.load() == 0;
            released = true;
            m_messages.push_back({kTestReleasedSlot, 0, ""});
            Library().SetMemFreeFlag(0, 2);
        }
    };
    SetTimer(m_host, kPollTimer, 10, nullptr);

    EXPECT_EQ(Scan(info, data, kImgTypeGroup4, 1), (std::vector<int>{2, 2, 2, 1}));
    EXPECT_EQ(m_slots, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_TRUE(sawWait);
    EXPECT_LT(IndexOf(kTestReleasedSlot), IndexOf(MSG_PAGE_STORED, 3));
    EXPECT_GT(IndexOf(kTestReleasedSlot), IndexOf(MSG_PAGE_STORED, 2));
    ASSERT_EQ(StoredPaths(), (std::vector<std::string>{m_out + "Data001.tif", m_out + "Data002.tif", m_out + "Data003.tif",
                                                       m_out + "Data004.tif"}));
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const BilevelRows sheet = DrawingRows(827, 1169, 100, 7 + k);
        ExpectFile("Data00" + std::to_string(k + 1) + ".tif", 827, sheet.bits, COMPRESSION_CCITTFAX4, 100);
    }
}

// The fixed pool serves one page at a time: every page goes to slot 0.
TEST_F(EngineTest, FixedMemoryModeUsesSlot0ForEveryPage) {
    UsePref(4, "[MEMORY]\nMemoryMode=2\nMemorySize=4\n");
    const BilevelRows first = AddPage("a", 64, 300, 1);
    const BilevelRows second = AddPage("b", 64, 200, 2);
    Feeder();
    ScanSetData data = Data(100);
    data.nScanCount = 2;
    ASSERT_EQ(Scan(Info(100, false), data, kImgTypeGroup4, 1), (std::vector<int>{2, 1}));
    EXPECT_EQ(m_slots, (std::vector<int>{0, 0}));
    ExpectFile("Data001.tif", 64, first.bits, COMPRESSION_CCITTFAX4, 100);
    ExpectFile("Data002.tif", 64, second.bits, COMPRESSION_CCITTFAX4, 100);
}

// ---------------------------------------------------------------------------
// Failures

struct StartFailure {
    const char* name;
    const char* faults;
    bool missingFolder;
    UINT textId;
    const char* caption;  // null: the application's title
    MessageBoxIcon icon;
};

class PageNotStarted : public EngineTest, public testing::WithParamInterface<StartFailure> {};

// A page that fails before its first block gives its slot back: after a
// good page in slot 0, the failed one reports slot 0 again and the next
// good page takes slot 1.
TEST_P(PageNotStarted, ShowsItsMessageAndGivesTheSlotBack) {
    const StartFailure& c = GetParam();
    const BilevelRows page = AddPage("p", 64, 100);
    Feeder();
    ASSERT_EQ(Scan(Info(100, false), Data(100)), std::vector<int>{kXferScanOver});
    ASSERT_TRUE(TakeShownMessageBoxes().empty());
    m_messages.clear();

    Feeder(c.faults);
    ScanSetData failing = Data(100);
    if (c.missingFolder) failing.strDir = m_out + "missing/";
    EXPECT_EQ(Scan(Info(100, false), failing), std::vector<int>{kXferNotStarted});
    EXPECT_EQ(m_slots, (std::vector<int>{0, 0}));
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    std::string text = Text(c.textId);
    if (c.missingFolder) text += "\n" + m_out + "missing/Data001.tif";
    EXPECT_EQ(boxes[0].request.text, text);
    EXPECT_EQ(boxes[0].request.caption, c.caption != nullptr ? std::string(c.caption) : Text(kIdsAppTitle));
    EXPECT_EQ(boxes[0].request.owner, m_host);
    EXPECT_EQ(ButtonsOf(boxes[0].request.type), std::vector<int>{IDOK});
    EXPECT_EQ(IconOf(boxes[0].request.type), c.icon);
    EXPECT_EQ(XferEnds(), std::vector<WPARAM>{kXferNotStarted});
    EXPECT_TRUE(Messages(MSG_PAGE_STORED).empty());
    EXPECT_FALSE(Library().TWIsDSOpen());
    EXPECT_FALSE(Library().TWIsDSMOpen());
    EXPECT_EQ(OutFiles(), std::vector<std::string>{"Data001.tif"});
    EXPECT_FALSE(fs::exists(m_out + "missing"));
    m_messages.clear();

    Feeder();
    EXPECT_EQ(Scan(Info(100, false), Data(100)), std::vector<int>{kXferScanOver});
    EXPECT_EQ(m_slots, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(StoredPaths(), std::vector<std::string>{m_out + "Data002.tif"});
    ExpectFile("Data002.tif", 64, page.bits, COMPRESSION_CCITTFAX4, 100);
}

INSTANTIATE_TEST_SUITE_P(Steps, PageNotStarted,
                         testing::Values(StartFailure{"ImageInfo", "FailImageInfo=1\n", false, 4062,
                                                      "DG_IMAGE / DAT_IMAGEINFO / MSG_GET", MessageBoxIcon::Stop},
                                         StartFailure{"SetupMemXfer", "FailSetupMemXfer=1\n", false, 4063,
                                                      "DG_CONTROL / DAT_SETUPMEMXFER / MSG_GET", MessageBoxIcon::Stop},
                                         StartFailure{"FileNotCreated", "", true, 4085, nullptr,
                                                      MessageBoxIcon::Exclamation}),
                         CaseName());

struct EndedBySource {
    const char* name;
    const char* faults;
    const char* endCode;  // the source's answer in its trace
    std::size_t goodBlocks;
    int slotAfter;  // before the first block was handed over the slot goes back
};

class PageEndedBySource : public EngineTest, public testing::WithParamInterface<EndedBySource> {};

// A transfer the source ends with anything but success or done abandons the
// page: no box, the file removed, the session closed, the slot released.
TEST_P(PageEndedBySource, AbandonsThePageSilently) {
    const EndedBySource& c = GetParam();
    UsePref(4, "[DEBUG]\nDebug=1\n");
    AddPage("p", kWide, 200);
    Feeder(c.faults);
    EXPECT_EQ(Scan(Info(254, false), Data(254), kImgTypeUncompressed), std::vector<int>{kXferScanOver});
    EXPECT_EQ(Trace("DAT_IMAGEMEMXFER MSG_GET -> TWRC_SUCCESS").size(), c.goodBlocks);
    EXPECT_EQ(Trace(std::string("DAT_IMAGEMEMXFER MSG_GET -> ") + c.endCode).size(), 1u);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    EXPECT_NE(Log().find("DoMemTrasnferTiff : errflg = 1\n"), std::string::npos);
    EXPECT_EQ(XferEnds(), std::vector<WPARAM>{kXferScanOver});
    EXPECT_TRUE(Messages(MSG_PAGE_STORED).empty());
    EXPECT_TRUE(Messages(MSG_FILE_WRITE_END).empty());
    EXPECT_EQ(m_slots, std::vector<int>{c.slotAfter});
    EXPECT_TRUE(OutFiles().empty());
    EXPECT_FALSE(Library().TWIsDSOpen());
    EXPECT_FALSE(Library().TWIsDSMOpen());
    EXPECT_TRUE(WaitForReclaimer(0));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PageEndedBySource,
    testing::Values(EndedBySource{"CancelFirstBlock", "CancelAfterBlocks=0\n", "TWRC_CANCEL", 0, 2},
                    EndedBySource{"CancelThirdBlock", "CancelAfterBlocks=2\n", "TWRC_CANCEL", 2, 0},
                    EndedBySource{"FailFirstBlock", "FailAfterBlocks=0\n", "TWRC_FAILURE", 0, 2},
                    EndedBySource{"FailThirdBlock", "FailAfterBlocks=2\n", "TWRC_FAILURE", 2, 0}),
    CaseName());

struct StoreFailure {
    const char* name;
    const char* pref;
    int allocMb;
    std::uint64_t available;
    std::size_t allocLimit;  // 0: none
    int width;
    int height;
    const char* log;
    int slotAfter;
};

class BlockNotStored : public EngineTest, public testing::WithParamInterface<StoreFailure> {};

// A block that finds no room after three tries ends the page with 4096.
TEST_P(BlockNotStored, AbandonsThePageWith4096) {
    const StoreFailure& c = GetParam();
    UsePref(c.allocMb, std::string("[DEBUG]\nDebug=1\n") + c.pref);
    SetAvailablePhysicalMemoryForTest(c.available);
    if (c.allocLimit != 0) SetGlobalAllocLimitForTest(c.allocLimit);
    AddPage("p", c.width, c.height);
    Feeder();
    EXPECT_EQ(Scan(Info(254, false), Data(254), kImgTypeUncompressed), std::vector<int>{kXferScanOver});
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, Text(4096));
    EXPECT_EQ(boxes[0].request.caption, Text(kIdsAppTitle));
    EXPECT_EQ(IconOf(boxes[0].request.type), MessageBoxIcon::Stop);
    EXPECT_EQ(ButtonsOf(boxes[0].request.type), std::vector<int>{IDOK});
    const std::string log = Log();
    EXPECT_NE(log.find(c.log), std::string::npos) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_NE(log.find("DoMemTrasnferTiff : errflg = 3\n"), std::string::npos);
    EXPECT_EQ(XferEnds(), std::vector<WPARAM>{kXferScanOver});
    EXPECT_TRUE(Messages(MSG_PAGE_STORED).empty());
    EXPECT_EQ(m_slots, std::vector<int>{c.slotAfter});
    EXPECT_TRUE(OutFiles().empty());
    EXPECT_FALSE(Library().TWIsDSMOpen());
    EXPECT_TRUE(WaitForReclaimer(0));
}

INSTANTIATE_TEST_SUITE_P(
    Memory, BlockNotStored,
    testing::Values(
        // No movable block of any size: the first block has nowhere to go.
        StoreFailure{"NoMemoryAtAll", "", 4, std::uint64_t{8} << 20, 64 << 10, kWide, 200,
                     "DoMemTransferTiff : Can't allocate a memory.(Scan Start) retry count = 3, g_nMemPos = 0\n", 2},
        // A 1 MiB page block: the first 83 rows fit, the next block doesn't.
        StoreFailure{"PageOutgrowsItsBlock", "", 1, std::uint64_t{1} << 20, 0, kWide, 200,
                     "DoMemTransferTiff : Can't re-allocate a memory. retry count = 3, g_nMemPos = 0\n", 0},
        StoreFailure{"LastBlockDoesNotFit", "", 1, std::uint64_t{1} << 20, 0, kWide, 100,
                     "DoMemTransferTiff : Can't allocate a memory.(Scan End) retry count = 3\n", 0},
        // A 1 MiB fixed pool: the page outgrows it on its second block.
        StoreFailure{"PageOutgrowsTheFixedPool", "[MEMORY]\nMemoryMode=2\nMemorySize=1\n", 1, std::uint64_t{8} << 20, 0,
                     kWide, 200, "DoMemTransferTiff : Can't allocate a memory.(Scan End) retry count = 3\n", 0}),
    CaseName());

// A source that refuses to end the transfer: the page is kept all the same.
TEST_F(EngineTest, EndXferRefusedKeepsThePage) {
    const BilevelRows page = AddPage("p", 64, 100);
    Feeder();
    int refused = 0;
    ObserveManagerCalls([&](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg) -> std::optional<TW_UINT16> {
        if (dg != DG_CONTROL || dat != DAT_PENDINGXFERS || msg != MSG_ENDXFER) return std::nullopt;
        ++refused;
        return TWRC_FAILURE;
    });
    EXPECT_EQ(Scan(Info(100, false), Data(100)), std::vector<int>{kXferScanOver});
    EXPECT_EQ(refused, 1);
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, Text(4064));
    EXPECT_EQ(boxes[0].request.caption, "DG_CONTROL / DAT_PENDINGXFERS / MSG_ENDXFER");
    EXPECT_EQ(StoredPaths(), std::vector<std::string>{m_out + "Data001.tif"});
    EXPECT_EQ(XferEnds(), std::vector<WPARAM>{kXferScanOver});
    EXPECT_FALSE(Library().TWIsDSMOpen());
    ExpectFile("Data001.tif", 64, page.bits, COMPRESSION_CCITTFAX4, 100);
}

// ---------------------------------------------------------------------------
// The store rule and the shrink, called directly on a slot

struct AvailableCase {
    int top;
    int countBefore;
    int rows;
    int storable;
    int firstRow;  // -1: none
};

TEST_F(EngineTest, AvailableBytesDropTheRowsBeforeTheTopEdge) {
    CVyrTw& tw = Library();
    CVyrTwTestPeer peer(tw);
    const AvailableCase cases[] = {
        {0, 0, 4, 4, 0},   {3, 0, 5, 2, 3},   {10, 0, 5, 0, -1}, {10, 8, 5, 3, 2},
        {10, 10, 5, 5, 0}, {10, 40, 5, 5, 0}, {5, 0, 0, 0, -1},
    };
    constexpr int kBpr = 12;
    std::vector<std::uint8_t> block(kBpr * 5, 1);
    g_nMemPos.store(1);
    for (const AvailableCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << " count " << c.countBefore << " rows " << c.rows);
        tw.DoMemTranInitData(1);
        g_TwainParam[1].nMemOffsetDotTop = c.top;
        g_TwainParam[1].nMemRowCount.store(c.countBefore);
        std::uint8_t* first = nullptr;
        EXPECT_EQ(peer.GetAvailableBytes(block.data(), kBpr, c.rows, &first), c.storable * kBpr);
        EXPECT_EQ(first, c.firstRow < 0 ? nullptr : block.data() + c.firstRow * kBpr);
        EXPECT_EQ(g_TwainParam[1].nMemRowCount.load(), c.countBefore + c.rows);
        // An address already found stays.
        std::uint8_t* kept = block.data() + 1;
        peer.GetAvailableBytes(block.data(), kBpr, c.rows, &kept);
        EXPECT_EQ(kept, block.data() + 1);
    }
    g_TwainParam[1].nMemOffsetDotTop = 0;
}

// Blocks of 3, 4 and 3 rows with a top edge of 5: the first block stores
// nothing and sizes no memory; the rows from 5 on land in order; a block
// with no room left fails and its rows are not counted.
TEST_F(EngineTest, StoreRuleAppendsTheRowsFromTheTopEdgeOn) {
    CVyrTw& tw = Library();
    CVyrTwTestPeer peer(tw);
    const BilevelRows page = PatternRows(96, 13, 5);
    g_nMemPos.store(2);
    tw.DoMemTranInitData(2);
    TwainParam& p = g_TwainParam[2];
    p.nMemOffsetDotTop = 5;

    auto block = [&](int first, int rows) { return page.Rows(first, rows); };
    std::vector<std::uint8_t> b = block(0, 3);
    EXPECT_EQ(peer.StoreBlock(b.data(), 12, 3, 0), 1);
    EXPECT_EQ(p.nMemNext, -1);
    EXPECT_EQ(p.hMem.load(), nullptr);
    EXPECT_EQ(p.nMemIndex.load(), 0);
    EXPECT_EQ(p.nMemRowCount.load(), 3);

    b = block(3, 4);
    EXPECT_EQ(peer.StoreBlock(b.data(), 12, 4, 0), 1);
    EXPECT_EQ(p.nMemNext, 6 << 20);
    EXPECT_EQ(GlobalSize(p.hMem.load()), static_cast<SIZE_T>(6 << 20));
    EXPECT_EQ(p.bMemLocked.load(), 1);
    b = block(7, 3);
    EXPECT_EQ(peer.StoreBlock(b.data(), 12, 3, 0), 1);
    EXPECT_EQ(p.nMemIndex.load(), 5 * 12);
    EXPECT_EQ(p.nMemRowCount.load(), 10);
    EXPECT_EQ(p.nMemBytesPerRow.load(), 12);
    const std::uint8_t* data = p.pMemData.load();
    EXPECT_TRUE(SameRows(page.Rows(5, 5), std::vector<std::uint8_t>(data, data + 60), 12));

    // Room for one row more, three rows offered.
    p.nMemNext = 6 * 12;
    b = block(10, 3);
    EXPECT_EQ(peer.StoreBlock(b.data(), 12, 3, 1), 0);
    EXPECT_EQ(p.nMemIndex.load(), 5 * 12);
    EXPECT_EQ(p.nMemRowCount.load(), 10);
    tw.DoMemTranDestroy(2);
    p.nMemOffsetDotTop = 0;
}

struct ShrinkCase {
    int rows;
    int bpr;
    SIZE_T block;  // 0: the block the engine sizes from the free memory
    SIZE_T shrunk;
};

// Stored rows rounded up to 32: 1000 rows of 100 bytes in 10 000 000 bytes
// become 102 400 bytes.
TEST_F(EngineTest, ResizeShrinksTheBlockToWhole32RowSteps) {
    CVyrTw& tw = Library();
    const ShrinkCase cases[] = {
        {1000, 100, 10000000, 102400}, {1000, 100, 0, 102400}, {1024, 100, 0, 102400},
        {1025, 100, 0, 105600},        {1, 8, 0, 256},         {33, 12500, 0, 64 * 12500},
    };
    g_nMemPos.store(1);
    for (const ShrinkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows of " << c.bpr << " in " << c.block);
        tw.DoMemTranInitData(1);
        TwainParam& p = g_TwainParam[1];
        const BilevelRows page = PatternRows(c.bpr * 8, c.rows, 3);
        if (c.block != 0) {
            p.hMem.store(GlobalAlloc(GHND, c.block));
            p.nMemNext = static_cast<int>(c.block);
        }
        std::vector<std::uint8_t> rows = page.bits;
        ASSERT_EQ(tw.DoMemTranAlloc(rows.data(), c.bpr, c.rows, 0), 1);
        const SIZE_T before = c.block != 0 ? c.block : SIZE_T{6} << 20;
        EXPECT_EQ(GlobalSize(p.hMem.load()), before);
        EXPECT_EQ(p.nMemIndex.load(), c.rows * c.bpr);

        EXPECT_EQ(tw.DoMemResize(), 1);
        EXPECT_EQ(GlobalSize(p.hMem.load()), c.shrunk);
        EXPECT_EQ(p.nMemNext, static_cast<int>(c.shrunk));
        EXPECT_EQ(p.bMemLocked.load(), 1);
        const std::uint8_t* data = p.pMemData.load();
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(SameRows(page.bits, std::vector<std::uint8_t>(data, data + page.bits.size()), page.stride));
        // Already as small as it gets.
        EXPECT_EQ(tw.DoMemResize(), 1);
        EXPECT_EQ(GlobalSize(p.hMem.load()), c.shrunk);
        tw.DoMemTranDestroy(1);
    }
}

}  // namespace
