// The scanning library's RTL files: the stream checked byte for byte where
// it is fixed, the coded data through libtiff's Group 4 decoder.
#include "scanlib/output/rtl_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "file_size_limit.h"
#include "libtiff_g4.h"
#include "outside_tool.h"
#include "scanlib/output/rtl_log.h"
#include "test_fs.h"
#include "drawgen/drawgen.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kTrailer = "\033*rC\033%2BPG;";

// 1 bit per pixel rows, MSB first, 1 = black, stride bytes apart.
struct Page {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> bits;

    const std::uint8_t* Row(int r) const { return bits.data() + static_cast<std::size_t>(r) * stride; }
    // The rows as a decoder gives them back: pad bits clear, no extra bytes.
    std::vector<std::uint8_t> Visible() const {
        const std::size_t bpr = (static_cast<std::size_t>(width) + 7) / 8;
        const auto lastMask = static_cast<std::uint8_t>(0xFF << ((8 - width % 8) % 8));
        std::vector<std::uint8_t> out;
        for (int r = 0; r < height; ++r) {
            out.insert(out.end(), Row(r), Row(r) + bpr);
            out.back() &= lastMask;
        }
        return out;
    }
};

// pixel(x, y) gives black; pad bits and bytes past the width are set, as a
// scanner may leave them, so that a coder reading past the width shows.
template <typename Pixel>
Page MakePage(int width, int height, std::size_t extraBytes, Pixel pixel) {
    Page page{width, height, (static_cast<std::size_t>(width) + 7) / 8 + extraBytes, {}};
    page.bits.assign(page.stride * static_cast<std::size_t>(height), 0xFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!pixel(x, y)) page.bits[y * page.stride + x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
    return page;
}

Page DrawingPage(int width, int height, int dpi, std::uint32_t seed) {
    const drawgen::PageSpec spec{width, height, dpi, seed};
    return Page{width, height, (static_cast<std::size_t>(width) + 7) / 8, drawgen::GeneratePage(spec)};
}

// White, with the pad bits of each row set.
Page WhitePage(int width, int height) {
    Page page{width, height, (static_cast<std::size_t>(width) + 7) / 8, {}};
    page.bits.assign(page.stride * static_cast<std::size_t>(height), 0);
    const auto pad = static_cast<std::uint8_t>(0xFF >> (width % 8 == 0 ? 8 : width % 8));
    for (int y = 0; y < height; ++y) page.bits[(y + 1) * page.stride - 1] = pad;
    return page;
}

std::string BigEndian32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
            static_cast<char>(v & 0xFF)};
}

// The stream's head, everything before the raster data count: reset, the
// plot set-up in HP-GL/2 and back to RTL, negative motion off, the raster
// width and height, the resolution, the start of raster graphics and the
// compression method.
std::string ExpectedHead(const std::string& plot, int width, int rows, int resolution) {
    return "\033E\033%0B" + plot + "\033%0A\033&a1N" + "\033*r" + std::to_string(width) + "S" + "\033*r" +
           std::to_string(rows) + "T" + "\033*t" + std::to_string(resolution) + "R" + "\033*r0A" + "\033*b8M";
}

// A stream cut at its raster block.
struct Stream {
    std::string head;  // up to and with "\033*b8M"
    long long count = -1;
    std::string width;  // the 4 bytes that lead the block
    std::string data;
    std::string tail;
};

std::optional<Stream> Split(const std::string& bytes) {
    const std::string method = "\033*b8M\033*b";
    const auto at = bytes.find(method);
    if (at == std::string::npos) return std::nullopt;
    Stream s;
    s.head = bytes.substr(0, at + 5);
    std::size_t pos = at + method.size();
    const std::size_t digits = bytes.find_first_not_of("0123456789", pos);
    if (digits == std::string::npos || digits == pos || bytes[digits] != 'W') return std::nullopt;
    s.count = std::stoll(bytes.substr(pos, digits - pos));
    pos = digits + 1;
    if (s.count < 4 || bytes.size() - pos < static_cast<std::size_t>(s.count)) return std::nullopt;
    s.width = bytes.substr(pos, 4);
    s.data = bytes.substr(pos + 4, static_cast<std::size_t>(s.count) - 4);
    s.tail = bytes.substr(pos + static_cast<std::size_t>(s.count));
    return s;
}

class RtlWriterTest : public ::testing::Test {
protected:
    // Writes the page through slot and closes it; false when a call fails.
    bool WritePage(const std::string& path, const Page& page, int resolution, int slot = 0) {
        if (m_writer.Open(slot, path.c_str(), page.width, resolution) != 0) return false;
        for (int r = 0; r < page.height; ++r)
            if (m_writer.WriteRow(slot, page.Row(r), static_cast<int>(page.stride)) != 0) return false;
        return m_writer.Close(slot) == 0;
    }

    // The page's file, cut at the raster block; fails the test when it isn't one.
    Stream WriteAndSplit(const Page& page, int resolution) {
        const std::string path = m_dir.File("page.rtl");
        EXPECT_TRUE(WritePage(path, page, resolution));
        auto s = Split(ReadText(path));
        if (!s) {
            ADD_FAILURE() << "no raster block";
            return {};
        }
        EXPECT_EQ(s->count, static_cast<long long>(s->data.size()) + 4);
        EXPECT_EQ(s->width, BigEndian32(static_cast<std::uint32_t>(page.width)));
        EXPECT_EQ(s->tail, kTrailer);
        return *s;
    }

    TempDir m_dir;
    RtlWriter m_writer;
};

// Plot size and orientation, and the numbers of the raster block.
TEST_F(RtlWriterTest, PrologueCarriesPlotSizeOrientationAndPage) {
    struct Case {
        int width, rows, resolution;
        std::string plot;
        int writtenResolution;
    };
    const Case cases[] = {
        // Wider than long: turned, PS carries the length first.
        {14400, 7200, 400, "BP;PS18288,36576;PURO90;PA0,0;", 400},
        {7200, 14400, 400, "BP;PS36576,18288;PUPA0,0;", 400},
        // W from whole bytes: 7201 pixels count as 7208.
        {7201, 14400, 400, "BP;PS36576,18308;PUPA0,0;", 400},
        // As wide as long is turned.
        {800, 800, 400, "BP;PS2032,2032;PURO90;PA0,0;", 400},
        // 25 rows are 63.5 units: a half rounds up.
        {8, 25, 400, "BP;PS64,20;PUPA0,0;", 400},
        // No resolution: 400.
        {14400, 7200, 0, "BP;PS18288,36576;PURO90;PA0,0;", 400},
        {1000, 3000, 200, "BP;PS15240,5080;PUPA0,0;", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plot + " " + std::to_string(c.width) + "x" + std::to_string(c.rows));
        const Stream s = WriteAndSplit(WhitePage(c.width, c.rows), c.resolution);
        EXPECT_EQ(s.head, ExpectedHead(c.plot, c.width, c.rows, c.writtenResolution));
    }
}

// Whole files of tiny white pages, every byte from the format: a white row
// on a white reference line is one V0 code (a single 1 bit); the encoder
// hands out whole 16-bit units, and its end is the pending bits, EOFB
// (two 000000000001 codes) and zero bits, 6 bytes in all.
TEST_F(RtlWriterTest, SmallPagesAreTheExactStream) {
    struct Case {
        const char* name;
        int width, rows, resolution;
        std::string file;
    };
    const Case cases[] = {
        {"turned", 16, 2, 400,
         "\033E\033%0B"
         "BP;PS5,41;PURO90;PA0,0;"
         "\033%0A\033&a1N\033*r16S\033*r2T\033*t400R\033*r0A\033*b8M\033*b10W"
         "\0\0\0\x10"
         "\xC0\x04\x00\x40\x00\x00"
         "\033*rC\033%2BPG;"s},
        // Width 1 counts as 8 pixels for the plot.
        {"upright", 1, 9, 400,
         "\033E\033%0B"
         "BP;PS23,20;PUPA0,0;"
         "\033%0A\033&a1N\033*r1S\033*r9T\033*t400R\033*r0A\033*b8M\033*b10W"
         "\0\0\0\x01"
         "\xFF\x80\x08\x00\x80\x00"
         "\033*rC\033%2BPG;"s},
        // No rows: no data and no EOFB, the block holds just the width.
        {"empty", 100, 0, 400,
         "\033E\033%0B"
         "BP;PS0,264;PURO90;PA0,0;"
         "\033%0A\033&a1N\033*r100S\033*r0T\033*t400R\033*r0A\033*b8M\033*b4W"
         "\0\0\0\x64"
         "\033*rC\033%2BPG;"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File(std::string(c.name) + ".rtl");
        ASSERT_TRUE(WritePage(path, WhitePage(c.width, c.rows), c.resolution));
        EXPECT_EQ(ReadText(path), c.file);
    }
}

TEST_F(RtlWriterTest, CodedDataDecodeToTheRows) {
    const auto checker = [](int x, int y) { return (x + y) % 2 == 1; };
    struct Case {
        const char* name;
        Page page;
    };
    const Case cases[] = {
        {"width 1", MakePage(1, 7, 0, [](int, int y) { return y % 3 == 0; })},
        {"width 9", MakePage(9, 12, 0, [](int x, int y) { return x == y % 9 || x == 8; })},
        {"width 100, wide rows in memory", MakePage(100, 40, 3, [](int x, int y) { return (x / 7 + y / 5) % 2; })},
        {"rows starting black", MakePage(70, 20, 0, [](int x, int y) { return x < 10 + y; })},
        {"all white", WhitePage(300, 10)},
        {"all black", MakePage(300, 10, 0, [](int, int) { return true; })},
        {"checkerboard", MakePage(64, 16, 0, checker)},
        {"drawing", DrawingPage(1700, 1100, 200, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stream s = WriteAndSplit(c.page, 200);
        const auto rows = g4ref::Decode(reinterpret_cast<const std::uint8_t*>(s.data.data()), s.data.size(),
                                        c.page.width, c.page.height);
        ASSERT_TRUE(rows.has_value());
        EXPECT_TRUE(*rows == c.page.Visible());
    }
}

// The next page's slot is opened while the current one is still written.
TEST_F(RtlWriterTest, SlotsKeepTheirOwnPages) {
    const Page first = DrawingPage(400, 300, 100, 1);
    const Page second = MakePage(33, 50, 0, [](int x, int y) { return x == y; });
    const std::string a = m_dir.File("a.rtl"), b = m_dir.File("b.rtl");
    ASSERT_EQ(m_writer.Open(2, a.c_str(), first.width, 100), 0);
    ASSERT_EQ(m_writer.Open(0, b.c_str(), second.width, 300), 0);
    for (int r = 0; r < first.height; ++r) ASSERT_EQ(m_writer.WriteRow(2, first.Row(r), 50), 0);
    ASSERT_EQ(m_writer.Close(2), 0);
    for (int r = 0; r < second.height; ++r) ASSERT_EQ(m_writer.WriteRow(0, second.Row(r), 5), 0);
    ASSERT_EQ(m_writer.Close(0), 0);

    for (const auto& [path, page, dpi] : {std::tuple{a, &first, 100}, std::tuple{b, &second, 300}}) {
        const auto s = Split(ReadText(path));
        ASSERT_TRUE(s.has_value()) << path;
        EXPECT_NE(s->head.find("\033*r" + std::to_string(page->height) + "T\033*t" + std::to_string(dpi) + "R"),
                  std::string::npos);
        const auto rows = g4ref::Decode(reinterpret_cast<const std::uint8_t*>(s->data.data()), s->data.size(),
                                        page->width, page->height);
        ASSERT_TRUE(rows.has_value());
        EXPECT_TRUE(*rows == page->Visible()) << path;
    }
}

// The finished file replaces the raw data under the same name, emptied at
// the open and private to its owner; nothing else is left beside it. A name
// longer than 255 characters is used whole.
TEST_F(RtlWriterTest, FinishedFileReplacesTheRawData) {
    const std::string sub = m_dir.File(std::string(200, 'd'));
    ASSERT_TRUE(fs::create_directory(sub));
    const std::string path = sub + "/" + std::string(100, 'n') + ".rtl";
    ASSERT_GT(path.size(), 255u);
    WriteText(path, std::string(5000, 'x'));

    const Page page = MakePage(20, 30, 0, [](int x, int y) { return x * y % 7 == 0; });
    ASSERT_EQ(m_writer.Open(1, path.c_str(), page.width, 400), 0);
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_TRUE(m_writer.IsOpen(1));
    for (int r = 0; r < page.height; ++r) ASSERT_EQ(m_writer.WriteRow(1, page.Row(r), 3), 0);
    ASSERT_EQ(m_writer.Close(1), 0);
    EXPECT_FALSE(m_writer.IsOpen(1));

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sub)) names.push_back(e.path().string());
    EXPECT_EQ(names, std::vector<std::string>{path});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);  // as every other output file
    const auto s = Split(ReadText(path));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->head, ExpectedHead("BP;PS76,61;PUPA0,0;", 20, 30, 400));
}

TEST_F(RtlWriterTest, BadArgumentsAreRefused) {
    const std::string path = m_dir.File("p.rtl");
    const std::string missing = m_dir.File("no/such/dir.rtl");
    struct OpenCase {
        int slot;
        const char* path;
        int width;
    };
    for (const OpenCase& c :
         {OpenCase{-1, path.c_str(), 8}, OpenCase{3, path.c_str(), 8}, OpenCase{0, nullptr, 8}, OpenCase{0, "", 8},
          OpenCase{0, missing.c_str(), 8}, OpenCase{0, path.c_str(), 0}, OpenCase{0, path.c_str(), -4}}) {
        SCOPED_TRACE(std::to_string(c.slot) + " " + (c.path ? c.path : "null") + " " + std::to_string(c.width));
        EXPECT_EQ(m_writer.Open(c.slot, c.path, c.width, 400), -1);
        EXPECT_FALSE(m_writer.IsOpen(c.slot));
    }
    EXPECT_FALSE(fs::exists(path));

    const std::uint8_t row[4] = {0xF0, 0x0F, 0xAA, 0x55};
    EXPECT_EQ(m_writer.WriteRow(0, row, 4), -1);  // not open
    EXPECT_EQ(m_writer.Close(0), -1);             // not open: nothing to do
    for (int slot : {-1, 3, 1000}) {
        EXPECT_EQ(m_writer.WriteRow(slot, row, 4), -1);
        EXPECT_EQ(m_writer.Close(slot), -1);
        EXPECT_EQ(m_writer.BuildRtlFile(slot, path.c_str(), (path + ".x").c_str()), -1);
    }

    // Refused rows leave the page as it was: a row of 25 pixels needs 4 bytes.
    ASSERT_EQ(m_writer.Open(0, path.c_str(), 25, 400), 0);
    EXPECT_EQ(m_writer.WriteRow(0, nullptr, 4), -1);
    EXPECT_EQ(m_writer.WriteRow(0, row, 0), -1);
    EXPECT_EQ(m_writer.WriteRow(0, row, 3), -1);
    EXPECT_EQ(m_writer.WriteRow(0, row, -4), -1);
    EXPECT_EQ(m_writer.WriteRow(0, row, 4), 0);
    ASSERT_EQ(m_writer.Close(0), 0);
    EXPECT_EQ(m_writer.Close(0), -1);
    const auto s = Split(ReadText(path));
    ASSERT_TRUE(s.has_value());
    EXPECT_NE(s->head.find("\033*r1T"), std::string::npos);
    const auto rows = g4ref::Decode(reinterpret_cast<const std::uint8_t*>(s->data.data()), s->data.size(), 25, 1);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(*rows, (std::vector<std::uint8_t>{0xF0, 0x0F, 0xAA, 0x00}));
}

// A full disk takes the open and fails every write: the row that brings
// coded bytes fails, and so does the end of the data.
TEST_F(RtlWriterTest, FailedWritesOfTheRawData) {
    const std::string full = m_dir.File("full.rtl");
    const Page white = WhitePage(64, 1);
    const Page busy = MakePage(64, 1, 0, [](int x, int) { return x % 2 == 0; });
    FileSizeLimit noRoom(0);
    ASSERT_EQ(m_writer.Open(0, full.c_str(), 64, 400), 0);
    EXPECT_EQ(m_writer.WriteRow(0, white.Row(0), 8), 0);  // one bit, nothing written yet
    EXPECT_EQ(m_writer.WriteRow(0, busy.Row(0), 8), -1);
    EXPECT_EQ(m_writer.Close(0), -1);
    EXPECT_FALSE(m_writer.IsOpen(0));
    EXPECT_FALSE(fs::exists(full + ".new"));
}

// The writer's file is never a device, a FIFO or what a link points to:
// nothing is opened, and the open fails at once.
TEST_F(RtlWriterTest, ADeviceFifoOrLinkIsNotOpened) {
    const std::string fifo = m_dir.File("fifo.rtl");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::string kept = m_dir.File("kept.rtl");
    WriteText(kept, "kept");
    const std::string link = m_dir.File("link.rtl");
    fs::create_symlink(kept, link);
    for (const std::string& path : {std::string("/dev/null"), fifo, link}) {
        EXPECT_EQ(m_writer.Open(0, path.c_str(), 64, 400), -1) << path;
        EXPECT_FALSE(m_writer.IsOpen(0));
    }
    EXPECT_EQ(ReadText(kept), "kept");
}

// When the stream can't be built, Close still succeeds and the name keeps
// the raw coded data; BuildRtlFile can make the stream from it later.
TEST_F(RtlWriterTest, FailedBuildKeepsTheRawData) {
    const Page page = DrawingPage(500, 200, 100, 3);
    const std::string good = m_dir.File("good.rtl");
    ASSERT_TRUE(WritePage(good, page, 100, 0));
    const std::string expected = ReadText(good);
    const auto s = Split(expected);
    ASSERT_TRUE(s.has_value());

    // A directory in the way of "<name>.new".
    const std::string raw = m_dir.File("raw.rtl");
    ASSERT_TRUE(fs::create_directory(raw + ".new"));
    ASSERT_TRUE(WritePage(raw, page, 100, 1));
    EXPECT_EQ(ReadText(raw), s->data);
    EXPECT_TRUE(fs::is_directory(raw + ".new"));

    // Refused: the same file as both ends, and raw data shorter than counted.
    EXPECT_EQ(m_writer.BuildRtlFile(1, raw.c_str(), raw.c_str()), -1);
    EXPECT_EQ(ReadText(raw), s->data);
    const std::string shortRaw = m_dir.File("short.raw"), partial = m_dir.File("partial.rtl");
    WriteText(shortRaw, s->data.substr(0, s->data.size() - 1));
    EXPECT_EQ(m_writer.BuildRtlFile(1, shortRaw.c_str(), partial.c_str()), -1);
    EXPECT_TRUE(fs::exists(shortRaw));
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(m_writer.BuildRtlFile(1, m_dir.File("none.raw").c_str(), partial.c_str()), -1);
    EXPECT_FALSE(fs::exists(partial));

    const std::string built = m_dir.File("built.rtl");
    ASSERT_EQ(m_writer.BuildRtlFile(1, raw.c_str(), built.c_str()), 0);
    EXPECT_EQ(ReadText(built), expected);
    EXPECT_FALSE(fs::exists(raw));

    // The raw file gone before the close: nothing is built, Close succeeds.
    const std::string gone = m_dir.File("gone.rtl");
    ASSERT_EQ(m_writer.Open(2, gone.c_str(), page.width, 100), 0);
    for (int r = 0; r < page.height; ++r) ASSERT_EQ(m_writer.WriteRow(2, page.Row(r), 63), 0);
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    EXPECT_EQ(m_writer.Close(2), 0);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(gone + ".new"));
}

// The log switch comes from ./Pref.ini at every open; the log lives on the
// system drive.
class RtlLogTest : public RtlWriterTest {
protected:
    void SetUp() override {
        m_old = fs::current_path();
        fs::current_path(m_dir.path());
    }
    void TearDown() override { fs::current_path(m_old); }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadText(m_dir.File("VyrScan_rtl.log")));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    ScopedEnv m_drive{"VYR_SYSTEMDRIVE", m_dir.path().c_str()};
    fs::path m_old;
    TempDir m_victim;
};

TEST_F(RtlLogTest, TwoLinesPerRowWhenSwitchedOn) {
    const Page page = MakePage(40, 5, 0, [](int x, int y) { return x % (y + 2) == 0; });
    ASSERT_EQ(RtlLogPath(), m_dir.File("VyrScan_rtl.log"));
    WriteText("Pref.ini", "[debug]\ndebug_rtl = 2\n");
    ASSERT_TRUE(WritePage("page.rtl", page, 400, 1));
    EXPECT_TRUE(m_writer.IsLogOn());

    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u * page.height);
    const std::regex nbyte(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d : RtlWrite : nbyte : (\d+))");
    long long coded = 0;
    for (int r = 0; r < page.height; ++r) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[2 * r], m, nbyte)) << lines[2 * r];
        coded += std::stoll(m[1]);
        EXPECT_EQ(lines[2 * r + 1].substr(19), " : RtlWrite : Height[1] : " + std::to_string(r));
    }
    const auto s = Split(ReadText("page.rtl"));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(coded + 6, static_cast<long long>(s->data.size()));  // the rows, then the 6-byte end

    // Switched off for the next page: no more lines.
    for (const char* pref : {"[DEBUG]\nDebug_rtl=0\n", "[DEBUG]\nDebug=1\n"}) {
        SCOPED_TRACE(pref);
        WriteText("Pref.ini", pref);
        ASSERT_TRUE(WritePage("page.rtl", page, 400));
        EXPECT_FALSE(m_writer.IsLogOn());
        EXPECT_EQ(LogLines().size(), 2u * page.height);
    }
}

// With the log in a shared folder (sticky, writable by all), another
// user's link there is not written through, and a FIFO does not hold the
// page; the page itself is written all the same.
TEST_F(RtlLogTest, TheLogIsNeverALinkOfAnotherUserOrAFifo) {
    ::chmod(m_dir.path().c_str(), 01777);
    const std::string victim = m_victim.File("victim");
    WriteText(victim, "keep");
    WriteText("Pref.ini", "[DEBUG]\nDebug_rtl=1\n");
    const std::string log = m_dir.File("VyrScan_rtl.log");
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "planted link");
        fs::remove(log);
        if (fifo) {
            ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
        } else {
            fs::create_symlink(victim, log);
            ASSERT_EQ(::lchown(log.c_str(), 65534, 65534), 0);
        }
        ASSERT_TRUE(WritePage("page.rtl", DrawingPage(64, 8, 100, 3), 100));
        EXPECT_EQ(ReadText(victim), "keep");
        EXPECT_EQ(fs::symlink_status(log).type(), fifo ? fs::file_type::fifo : fs::file_type::symlink);
    }
}

TEST_F(RtlLogTest, NoLogWithoutTheSetting) {
    ASSERT_TRUE(WritePage("page.rtl", DrawingPage(300, 100, 100, 9), 100));
    EXPECT_FALSE(fs::exists(m_dir.File("VyrScan_rtl.log")));
}

}  // namespace
