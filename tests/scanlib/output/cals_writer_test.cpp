// The CALS files of the scanning library: the header checked byte for byte,
// the data through libtiff's Group 4 decoder and ImageMagick's CALS reader.
#include "scanlib/output/cals_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bilevel_page.h"
#include "libtiff_g4.h"
#include "outside_tool.h"
#include "test_fs.h"

namespace {

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    const std::string text = ReadText(path);
    return {text.begin(), text.end()};
}

// The sixteen records as the format fixes them.
std::string ExpectedHeader(const std::string& rowCount, const std::string& density) {
    // Sixteen records of 128 characters make the 2048-byte header. The two null entries are places
    // for the row count and density and must be filled before the loop, because a std::string
    // cannot be built from a null pointer.
    const char* texts[] = {"srcdocid: NONE",
                           "dstdocid: NONE",
                           "txtfilid: NONE",
                           "figid: NONE",
                           "srcgph: NONE",
                           "doccls: UNCLASS",
                           "rtype: 1",
                           "rorient: 000,270",
                           nullptr,
                           nullptr,
                           "notes: ZEL",
                           "",
                           "",
                           "",
                           "",
                           ""};
    texts[8] = rowCount.c_str();
    texts[9] = density.c_str();
    std::string header;
    for (const char* text : texts) {
        std::string record(text);
        // resize pads with blanks, so an empty text becomes a record of 128 spaces.
        record.resize(128, ' ');
        header += record;
    }
    return header;
}

std::string HeaderOf(const std::string& path) { return ReadText(path).substr(0, CalsWriter::kHeaderSize); }

// Writes rows first up to, but not including, first + count, so that a test can split a page over
// several calls. It stops at the first failing row and returns that row's result.
int WriteRows(int slot, const BilevelPage& page, int first, int count) {
    for (int r = first; r < first + count; ++r) {
        const int result = CalsWriter::WriteRow(slot, page.Row(r), static_cast<int>(page.stride));
        if (result != 0) return result;
    }
    return 0;
}

// A failed ASSERT here ends only this helper; the calling test goes on. RowCount has to be read
// before Close, because a closed slot reports 0.
void WritePage(int slot, const std::string& path, const BilevelPage& page, int dpi) {
    ASSERT_EQ(CalsWriter::Open(slot, path.c_str(), page.width, dpi), 0);
    ASSERT_EQ(WriteRows(slot, page, 0, page.height), 0);
    EXPECT_EQ(CalsWriter::RowCount(slot), page.height);
    ASSERT_EQ(CalsWriter::Close(slot), 0);
    EXPECT_FALSE(CalsWriter::IsOpen(slot));
}

// The rows libtiff decodes from the file's data.
std::optional<std::vector<std::uint8_t>> DecodedRows(const std::string& path, int width, int height) {
    const std::vector<std::uint8_t> file = ReadBytes(path);
    // A file shorter than its header gives no rows. Without this check the unsigned subtraction
    // below would wrap to a huge size.
    if (file.size() < static_cast<std::size_t>(CalsWriter::kHeaderSize)) return std::nullopt;
    return g4ref::Decode(file.data() + CalsWriter::kHeaderSize, file.size() - CalsWriter::kHeaderSize, width, height);
}

TEST(CalsHeader, RecordsByteForByteWhileWritingAndAfterClose) {
    TempDir dir;
    const std::string path = dir.File("page.cal");
    // A diagonal line: each row differs from the one above it.
    BilevelPage page{7200, 10800, 900, std::vector<std::uint8_t>(900 * 10800)};
    // Row y has one black pixel at x = y % 7200. Row 7201, for example, sets pixel 1, which is bit
    // 0x40 of byte 0. Using y % 8 for the bit works because 7200 is a multiple of 8.
    for (int y = 0; y < page.height; ++y) page.bits[900 * static_cast<std::size_t>(y) + y % 7200 / 8] = 0x80 >> (y % 8);
    ASSERT_EQ(CalsWriter::Open(1, path.c_str(), page.width, 400), 0);
    // The whole file is compared, so right after Open it holds the header and nothing more. The
    // row count is not known yet and stands at zero.
    EXPECT_EQ(ReadText(path), ExpectedHeader("rpelcnt: 007200,000000", "rdensty: 0400"));
    ASSERT_EQ(WriteRows(1, page, 0, 5000), 0);
    // After 5000 rows the count is still zero: it is filled in by Close, not kept up to date while
    // writing.
    EXPECT_EQ(HeaderOf(path), ExpectedHeader("rpelcnt: 007200,000000", "rdensty: 0400"));
    ASSERT_EQ(WriteRows(1, page, 5000, page.height - 5000), 0);
    ASSERT_EQ(CalsWriter::Close(1), 0);

    EXPECT_EQ(HeaderOf(path), ExpectedHeader("rpelcnt: 007200,010800", "rdensty: 0400"));
    // The data start right after the header.
    const auto rows = DecodedRows(path, page.width, page.height);
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(*rows == page.bits);
}

TEST(CalsHeader, SmallNumbersArePaddedWithZeros) {
    TempDir dir;
    const std::string path = dir.File("small.cal");
    WritePage(0, path, PaintedPage(9, 3, Checker), 72);
    // The width and row count take six digits and the density four, so 9, 3 and 72 become 000009,
    // 000003 and 0072.
    EXPECT_EQ(HeaderOf(path), ExpectedHeader("rpelcnt: 000009,000003", "rdensty: 0072"));
}

struct RowCase {
    const char* name;
    BilevelPage page;
};

TEST(CalsRows, DataDecodeToExactlyTheRowsWritten) {
    const RowCase cases[] = {
        {"width 1", PaintedPage(1, 5, [](int, int y) { return y % 2 == 0; })},
        {"width 7", PaintedPage(
                        7, 6, [](int x, int y) { return x == y; }, true)},
        {"width 9", PaintedPage(
                        9, 9, [](int x, int y) { return (x + 2 * y) % 3 == 0; }, true)},
        {"width 100", PaintedPage(
                          100, 40, [](int x, int y) { return x * x + y * y < 900; }, true)},
        {"drawing", DrawingPage(2400, 700, 3)},
        {"starts black", PaintedPage(64, 8, [](int x, int) { return x < 20; })},
        {"all white", PaintedPage(
                          333, 20, [](int, int) { return false; }, true)},
        {"all black", PaintedPage(
                          333, 20, [](int, int) { return true; }, true)},
        {"checkerboard", PaintedPage(129, 33, Checker)},
    };
    TempDir dir;
    int slot = 0;
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes round the slots in the order 1, 2, 0, so each is reused after a Close. The path
        // stays the same, which also means that every Open must empty the file left by the
        // previous case.
        slot = (slot + 1) % CalsWriter::kSlots;
        const std::string path = dir.File("rows.cal");
        WritePage(slot, path, c.page, 300);
        const auto rows = DecodedRows(path, c.page.width, c.page.height);
        ASSERT_TRUE(rows.has_value());
        // Most of these widths do not fill their last byte; width 9 takes two bytes and leaves
        // seven pad bits. The decoder returns those bits cleared, so the expected rows are
        // compared without them.
        EXPECT_TRUE(*rows == c.page.WithoutPadBits().bits);
    }
}

// The engine opens the next page's file while the writer is still on the
// previous one; opening must not disturb the page being coded.
TEST(CalsRows, NextSlotOpenedWhileAPageIsWritten) {
    TempDir dir;
    const BilevelPage first = DrawingPage(1800, 400, 8);
    const BilevelPage second = DrawingPage(1000, 300, 9);
    const std::string a = dir.File("a.cal");
    const std::string b = dir.File("b.cal");
    ASSERT_EQ(CalsWriter::Open(2, a.c_str(), first.width, 200), 0);
    ASSERT_EQ(WriteRows(2, first, 0, 150), 0);
    // This falls between rows 149 and 150 of the first page. Group 4 codes each row against the
    // one above, so losing the reference row or the pending bits here would spoil the rest of the
    // first page.
    ASSERT_EQ(CalsWriter::Open(0, b.c_str(), second.width, 200), 0);
    ASSERT_EQ(WriteRows(2, first, 150, first.height - 150), 0);
    ASSERT_EQ(CalsWriter::Close(2), 0);
    EXPECT_TRUE(CalsWriter::IsOpen(0));
    // The second page gets its rows only after the first is closed. The test covers opening a slot
    // early, not interleaving the rows of two pages.
    ASSERT_EQ(WriteRows(0, second, 0, second.height), 0);
    ASSERT_EQ(CalsWriter::Close(0), 0);

    // DecodedRows returns an optional, and an empty one never equals a vector, so data that cannot
    // be decoded fails this check as well.
    EXPECT_TRUE(DecodedRows(a, first.width, first.height) == first.bits);
    EXPECT_TRUE(DecodedRows(b, second.width, second.height) == second.bits);
}

TEST(CalsRows, ImageMagickReadsTheSamePage) {
    VYR_REQUIRE_TOOLS("convert");
    VYR_REQUIRE_SETUP(MagickReads("CALS"), "ImageMagick's CALS coder");
    const RowCase cases[] = {
        {"width 9", PaintedPage(9, 9, Checker, true)},
        {"drawing", DrawingPage(1700, 900, 4)},
    };
    TempDir dir;
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("magick.cal");
        WritePage(0, path, c.page, 200);
        EXPECT_TRUE(MagickReadsAs(path, c.page));
    }
}

TEST(CalsEmptyPage, NoRowsGiveEofbAloneAndARowCountOfZero) {
    TempDir dir;
    const std::string path = dir.File("empty.cal");
    ASSERT_EQ(CalsWriter::Open(0, path.c_str(), 1234, 300), 0);
    ASSERT_EQ(CalsWriter::Close(0), 0);
    const std::string file = ReadText(path);
    EXPECT_EQ(file.substr(0, CalsWriter::kHeaderSize), ExpectedHeader("rpelcnt: 001234,000000", "rdensty: 0300"));
    // EOFB (two EOLs) and zero bits up to the 6-byte finish block.
    EXPECT_EQ(file.substr(CalsWriter::kHeaderSize), std::string("\x00\x10\x01\x00\x00\x00", 6));
}

TEST(CalsOpen, CreatesTheFileEmptiedWithTheModeOfEveryOutputFile) {
    TempDir dir;
    const std::string path = dir.File("old.cal");
    // Longer than the file that will replace it, so a missing truncation would leave '#'
    // characters behind the new data.
    WriteText(path, std::string(10000, '#'));
    ::chmod(path.c_str(), 0644);
    // With the mask at zero the file shows exactly the mode that Open requests. The mask belongs
    // to the whole process, so it is put back straight after the call, before any assertion on the
    // file can end the test.
    const mode_t mask = ::umask(0);
    ASSERT_EQ(CalsWriter::Open(0, dir.File("new.cal").c_str(), 10, 200), 0);
    ::umask(mask);
    ASSERT_EQ(CalsWriter::Close(0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("new.cal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);  // the umask decides, as for the other formats

    ASSERT_EQ(CalsWriter::Open(0, path.c_str(), 10, 200), 0);
    ASSERT_EQ(CalsWriter::Close(0), 0);
    // An empty page is the 2048-byte header plus the 6-byte finish block, 2054 bytes in all.
    EXPECT_EQ(ReadText(path).size(), static_cast<std::size_t>(CalsWriter::kHeaderSize + 6));
    EXPECT_EQ(ReadText(path).find('#'), std::string::npos);
}

TEST(CalsOpen, ReopeningAnOpenSlotAbandonsTheOldFile) {
    TempDir dir;
    const BilevelPage page = PaintedPage(50, 10, Checker);
    ASSERT_EQ(CalsWriter::Open(1, dir.File("old.cal").c_str(), 80, 200), 0);
    ASSERT_EQ(WriteRows(1, PaintedPage(80, 4, Checker), 0, 4), 0);
    // Opens slot 1 again without a Close in between. The new page has another width, so state kept
    // from the old one would show in the decoded rows.
    WritePage(1, dir.File("new.cal"), page, 200);
    EXPECT_TRUE(DecodedRows(dir.File("new.cal"), page.width, page.height) == page.bits);
    // The old file keeps the row count of zero from its Open although four rows were passed in,
    // because only Close fills in the count.
    EXPECT_EQ(HeaderOf(dir.File("old.cal")), ExpectedHeader("rpelcnt: 000080,000000", "rdensty: 0200"));
}

TEST(CalsErrors, BadArgumentsAndMissingDirectoriesOpenNothing) {
    TempDir dir;
    const std::string good = dir.File("good.cal");
    struct Case {
        const char* name;
        int slot;
        const char* path;
        int width;
        int resolution;
    };
    const std::string missing = dir.File("missing/page.cal");
    const Case cases[] = {
        {"missing directory", 0, missing.c_str(), 100, 200},
        {"empty path", 0, "", 100, 200},
        {"null path", 0, nullptr, 100, 200},
        {"width 0", 0, good.c_str(), 0, 200},
        {"negative width", 0, good.c_str(), -8, 200},
        {"resolution 0", 0, good.c_str(), 100, 0},
        {"negative resolution", 0, good.c_str(), 100, -300},
        {"slot -1", -1, good.c_str(), 100, 200},
        {"slot 3", 3, good.c_str(), 100, 200},
        // The header is flushed as it is written, so a full disk fails the open.
        {"full device", 0, "/dev/full", 100, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CalsWriter::Open(c.slot, c.path, c.width, c.resolution), -1);
        EXPECT_FALSE(CalsWriter::IsOpen(c.slot));
        // A failed Open leaves nothing to close, so Close fails too. This holds for the valid slot
        // 0 as well as for the numbers out of range.
        EXPECT_EQ(CalsWriter::Close(c.slot), -1);
    }
    // The bad widths, resolutions and slots all used this path, so each must be refused before a
    // file is created.
    EXPECT_FALSE(std::filesystem::exists(good));
}

TEST(CalsErrors, SlotsThatAreNotOpenRefuseEveryCall) {
    const std::uint8_t row[16] = {};
    // Slots 0 to 2 are valid numbers that are merely closed; the others are out of range. The
    // slots are shared by all tests in the process, so a test that left one open would make this
    // one fail.
    for (int slot : {-100, -1, 0, 1, 2, 3, 1000}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(CalsWriter::WriteRow(slot, row, 16), -1);
        EXPECT_EQ(WriteCalsRecord(slot, "text"), -1);
        EXPECT_EQ(CalsWriter::Close(slot), -1);
        EXPECT_FALSE(CalsWriter::IsOpen(slot));
        // The row count of a closed slot is 0, not the -1 that the other calls return.
        EXPECT_EQ(CalsWriter::RowCount(slot), 0);
    }
}

TEST(CalsRecord, TextIsPaddedOrCutToOneRecord) {
    TempDir dir;
    const std::string path = dir.File("record.cal");
    ASSERT_EQ(CalsWriter::Open(2, path.c_str(), 10, 200), 0);
    const std::string longText(200, 'a');
    EXPECT_EQ(WriteCalsRecord(2, longText.c_str()), 0);
    EXPECT_EQ(WriteCalsRecord(2, "b"), 0);
    // Null is refused without closing the slot, so the writer stays usable.
    EXPECT_EQ(WriteCalsRecord(2, nullptr), -1);
    EXPECT_TRUE(CalsWriter::IsOpen(2));  // nothing was written
    // Records written after Open follow the header. The 200 characters are cut to 128, and "b"
    // gets 127 blanks.
    EXPECT_EQ(ReadText(path).substr(CalsWriter::kHeaderSize), std::string(128, 'a') + "b" + std::string(127, ' '));
    CalsWriter::Close(2);
}

// A disk that fills up (a file size limit, in a child process) at different
// places: in the header, in the data, or with the finish block.
TEST(CalsErrorsDeathTest, FullDiskFailsAndLeavesTheSlotClosed) {
    TempDir dir;
    const BilevelPage page = DrawingPage(2000, 600, 5);
    const std::string path = dir.File("full.cal");
    // A complete file is written first, because the limits below are derived from its size.
    WritePage(0, path, page, 200);
    const long fullSize = static_cast<long>(ReadText(path).size());
    struct Case {
        const char* name;
        long limit;
        bool opens;
    };
    // With a limit of 1000 the 2048-byte header does not fit and Open fails. A limit equal to the
    // header size lets Open succeed but leaves no room for data. Three bytes short of the full
    // size cuts the 6-byte finish block in half.
    const Case cases[] = {
        {"in the header", 1000, false},
        {"after the header", CalsWriter::kHeaderSize, true},
        {"in the data", (CalsWriter::kHeaderSize + fullSize) / 2, true},
        {"at the finish block", fullSize - 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fill = [&] {
            // By default SIGXFSZ kills the process when a write passes the limit. Ignored, it lets
            // the write fail with an error that the writer can report.
            std::signal(SIGXFSZ, SIG_IGN);
            // Sets the hard limit too, which an ordinary process cannot raise again, so this must
            // only run in the child.
            const rlimit limit{static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const int opened = CalsWriter::Open(1, path.c_str(), page.width, 200);
            // Each exit code names the step that went wrong. _Exit runs no destructors, so the
            // child does not remove the temporary directory that the parent still uses.
            if (opened != (c.opens ? 0 : -1) || CalsWriter::IsOpen(1) != c.opens) std::_Exit(2);
            if (!c.opens) std::_Exit(0);
            const int rows = WriteRows(1, page, 0, page.height);
            // Both results are accepted, as buffered data may not reach the disk until Close.
            if (rows != 0 && rows != -1) std::_Exit(3);
            // Close must fail either way: the slot was already closed by a failed row, or the last
            // write fails now.
            if (CalsWriter::Close(1) != -1 || CalsWriter::IsOpen(1)) std::_Exit(4);
            std::_Exit(0);
        };
        // The pattern also requires that the child prints nothing to stderr.
        EXPECT_EXIT(fill(), testing::ExitedWithCode(0), "^$");
    }
}

}  // namespace
