// The RTL reader on streams laid out as the scanner's and the previewer's
// writers make them: HP-GL/2 prologue (unrotated or rotated), one raster
// block of Group 4 data from libtiff's coder, page end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdf_cals_rtl_fixture.h"
#include "test_fs.h"
#include "viewer/io/page_reader.h"

namespace {

using fixture::Page;

// Defaults give a 400 dpi stream with the width word most significant byte first and a truthful
// byte count; each test changes just the fields it is about.
struct RtlOptions {
    int resolution = 400;
    bool widthLsbFirst = false;  // the previewer's writer
    int byteCountDelta = 0;      // added to the block's byte count
};

// Plot units are 1016 per inch, rounded to nearest.
int PlotUnits(double pixels, int resolution) { return static_cast<int>(pixels * 1016.0 / resolution + 0.5); }

// Puts a whole stream together around ready-made Group 4 data. The plot size goes into the
// prologue, the pixel size into the raster commands, and the data follows its byte count and a
// four-byte width word.
std::vector<std::uint8_t> RtlFile(const Page& page, const std::vector<std::uint8_t>& data, const RtlOptions& o = {}) {
    // A resolution of 0 is still written as 0 in the raster command below; only the plot size
    // falls back to 400, which also keeps PlotUnits from dividing by zero.
    const int res = o.resolution > 0 ? o.resolution : 400;
    const int w = PlotUnits(static_cast<double>(page.RowBytes() * 8), res);
    const int h = PlotUnits(page.height, res);
    char buf[128];
    std::vector<std::uint8_t> file;
    fixture::Append(file, "\033E\033%0B");
    // The comparison is strict, so a square page takes the rotated form: 1000 x 1000 at 400 dpi
    // gives 2540 plot units both ways and lands on RO90. Both forms name the height first.
    std::snprintf(buf, sizeof buf, w < h ? "BP;PS%d,%d;PUPA0,0;" : "BP;PS%d,%d;PURO90;PA0,0;", h, w);
    fixture::Append(file, buf);
    fixture::Append(file, "\033%0A\033&a1N");
    // The byte count covers the width word as well as the data, hence the 4. A nonzero
    // byteCountDelta makes the count disagree with what is really appended.
    std::snprintf(buf, sizeof buf, "\033*r%dS\033*r%dT\033*t%dR\033*r0A\033*b8M\033*b%dW", page.width, page.height,
                  o.resolution, static_cast<int>(data.size()) + 4 + o.byteCountDelta);
    fixture::Append(file, buf);
    const auto width = static_cast<std::uint32_t>(page.width);
    for (int i = 0; i < 4; ++i) {
        // Width 1201 is 0x04B1: least significant byte first it is stored as B1 04 00 00,
        // otherwise as 00 00 04 B1.
        const int shift = o.widthLsbFirst ? 8 * i : 24 - 8 * i;
        file.push_back(static_cast<std::uint8_t>(width >> shift));
    }
    fixture::Append(file, data);
    // These are 11 bytes, 4 to end the raster and 7 to go back to the plot language and end the
    // page. The byte count does not include them.
    fixture::Append(file, "\033*rC\033%2BPG;");
    return file;
}

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<std::uint8_t> Bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// Only the first match changes, and the header comes ahead of the binary data, so the edits below
// hit the header. Without a match the text comes back as it was, and a refusal case would then
// fail because the stream is still good.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(RtlPageReader, ReadsBothProloguesBitForBit) {
    struct Case {
        Page page;
        RtlOptions options;
        const char* form;  // which prologue the writer chose
    };
    const Case cases[] = {
        {fixture::Pattern(1, 3000), {}, "PUPA0,0"},
        {fixture::Pattern(7, 300), {300, false, 0}, "PUPA0,0"},
        {fixture::Pattern(9, 200), {400, true, 0}, "PUPA0,0"},
        {fixture::Pattern(250, 40), {}, "PURO90"},
        {fixture::Drawing(1201, 1700), {200, false, 0}, "PUPA0,0"},
        {fixture::Drawing(1700, 1201), {200, true, 0}, "PURO90"},
        {fixture::Drawing(1000, 1000), {}, "PURO90"},  // W >= H: rotated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page.width << "x" << c.page.height);
        TempDir dir;
        const std::string path = dir.File("page.rtl");
        const std::vector<std::uint8_t> file = RtlFile(c.page, fixture::EncodeG4(dir, c.page), c.options);
        // Makes sure the case really covers the prologue it names, since RtlFile picks the form
        // from the plot size and not from the table.
        ASSERT_NE(Text(file).find(c.form), std::string::npos);
        fixture::WriteBytes(path, file);
        auto reader = MakeRtlPageReader();
        fixture::ExpectPage(*reader, path, c.page, c.options.resolution);
    }
}

TEST(RtlPageReader, ResolutionZeroMeansFourHundred) {
    const Page page = fixture::Pattern(40, 200);
    TempDir dir;
    const std::string path = dir.File("page.rtl");
    // The stream itself says resolution 0, while the reader is expected to report 400 for it.
    fixture::WriteBytes(path, RtlFile(page, fixture::EncodeG4(dir, page), {0, false, 0}));
    auto reader = MakeRtlPageReader();
    fixture::ExpectPage(*reader, path, page, 400);
}

TEST(RtlPageReader, RefusesWhatIsNotItsStream) {
    const Page page = fixture::Pattern(40, 200);
    TempDir dir;
    const std::vector<std::uint8_t> data = fixture::EncodeG4(dir, page);
    const std::string good = Text(RtlFile(page, data));
    // The count exactly as RtlFile prints it for this data. Together with the following W it finds
    // the block command in the good stream.
    const std::string count = std::to_string(data.size() + 4);
    struct Case {
        const char* name;
        std::string file;
    };
    // Each case spoils one thing in a stream that is otherwise good, so a refusal can be put down
    // to that change. A count of 3 cannot hold the four-byte width word, and data + 4 + 12 reaches
    // one byte beyond the 11-byte page end.
    const Case cases[] = {
        {"shorter than 255 bytes", good.substr(0, 254)},
        {"another reset", Replace(good, "\033E", "\033F")},
        {"another plot set-up", Replace(good, "PUPA0,0;", "PUPA0,1;")},
        {"lower-case command", Replace(good, "\033*t400R", "\033*t400r")},
        {"a number that is no number", Replace(good, "\033*r40S", "\033*rxS")},
        {"width 0", Replace(good, "\033*r40S", "\033*r0S")},
        {"negative width", Replace(good, "\033*r40S", "\033*r-40S")},
        {"height 0", Replace(good, "\033*r200T", "\033*r0T")},
        {"negative resolution", Replace(good, "\033*t400R", "\033*t-400R")},
        {"absurd width", Replace(good, "\033*r40S", "\033*r99999999999S")},
        {"absurd count", Replace(good, count + "W", "99999999999999999999999W")},
        {"count 0", Replace(good, count + "W", "0W")},
        {"count without the width word", Replace(good, count + "W", "3W")},
        {"count past the end", Replace(good, count + "W", std::to_string(data.size() + 4 + 12) + "W")},
        {"another compression", Replace(good, "\033*b8M", "\033*b2M")},
        {"prologue without escapes", Replace(good, "\033%0A", "%0A")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("page.rtl");
        fixture::WriteBytes(path, Bytes(c.file));
        auto reader = MakeRtlPageReader();
        ReaderPage out;
        EXPECT_EQ(reader->Open(path.c_str(), out), ReaderVerdict::NotMine);
    }
    // The 11 bytes of the page end are not needed: the count may reach the end.
    const std::string path = dir.File("page.rtl");
    // Data, width word and page end add up to just this count, so the block stops at the last byte
    // of the file. One more is the refused case in the table.
    fixture::WriteBytes(path, Bytes(Replace(good, count + "W", std::to_string(data.size() + 4 + 11) + "W")));
    auto reader = MakeRtlPageReader();
    ReaderPage out;
    EXPECT_EQ(reader->Open(path.c_str(), out), ReaderVerdict::Accepted);
}

// A row the decoder cannot give is not delivered, and none after it.
TEST(RtlPageReader, DamagedDataEndTheRows) {
    const Page page = fixture::Drawing(800, 600);
    TempDir dir;
    const std::vector<std::uint8_t> data = fixture::EncodeG4(dir, page);
    // RtlFile counts the bytes it is given, so the header agrees with the shortened data and Open
    // accepts the stream. The damage shows only when rows are decoded.
    std::vector<std::uint8_t> half(data.begin(), data.begin() + data.size() / 2);
    std::vector<std::uint8_t> zeroed = data;
    std::fill_n(zeroed.begin() + zeroed.size() / 3, 40, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        int unsure;  // rows before the failure that may have decoded wrongly
    };
    // The line that runs into the zeros may still end before they become
    // an invalid code word; the lines before it cannot.
    const Case cases[] = {{"cut in half", half, 0}, {"zeros inside", zeroed, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("page.rtl");
        fixture::WriteBytes(path, RtlFile(page, c.data));
        auto reader = MakeRtlPageReader();
        ReaderPage out;
        ASSERT_EQ(reader->Open(path.c_str(), out), ReaderVerdict::Accepted);
        std::vector<std::vector<std::uint8_t>> rows;
        std::vector<std::uint8_t> row(out.rowBytes);
        // The height bound stops the loop even if every row is delivered, so a reader that misses
        // the damage fails the checks below instead of running on.
        while (static_cast<int>(rows.size()) < page.height && reader->ReadRow(row.data(), row.size()))
            rows.push_back(row);
        const int y = static_cast<int>(rows.size());
        // Leaves out the last unsure rows: with 100 rows delivered and unsure 1, rows 0 to 98 must
        // match the page.
        for (int i = 0; i + c.unsure < y; ++i)
            ASSERT_TRUE(std::equal(rows[i].begin(), rows[i].end(), page.Row(i))) << i;
        // The damage lies well inside the data, so some rows must come out before it, but not the
        // full page.
        EXPECT_GT(y, 0);
        EXPECT_LT(y, page.height);
        // After the first failure the reader must go on refusing; a later row decoded from damaged
        // data would be delivered at the wrong place.
        for (int rest = y; rest < page.height; ++rest) EXPECT_FALSE(reader->ReadRow(row.data(), row.size()));
        reader->Close();
    }
}

}  // namespace
