// The CALS reader on files laid out as the scanner writes them: sixteen
// 128-byte records, then Group 4 data from libtiff's coder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdf_cals_rtl_fixture.h"
#include "test_fs.h"
#include "viewer/io/page_reader.h"

namespace {

using fixture::Page;

// Blanks go on before the cut, so short text is filled up and long text is cut to the same 128
// bytes: "rtype: 1" has 8 characters and gets 120 blanks.
std::string Record(const std::string& text) { return (text + std::string(128, ' ')).substr(0, 128); }

// The two arguments are whole records, key included, so a caller can leave a key out by passing
// other text such as "notes: none". Counting from 0, rpelcnt is record 8 at byte 1024 and rdensty
// is record 9 at byte 1152.
std::string Header(const std::string& rpelcnt, const std::string& rdensty) {
    const char* records[] = {"srcdocid: NONE", "dstdocid: NONE",  "txtfilid: NONE", "figid: NONE",
                             "srcgph: NONE",   "doccls: UNCLASS", "rtype: 1",       "rorient: 000,270"};
    std::string header;
    for (const char* r : records) header += Record(r);
    header += Record(rpelcnt);
    header += Record(rdensty);
    header += Record("notes: ZEL");
    // Eight records from the table, three single ones and these five blank ones make sixteen, 2048
    // bytes. The blank part begins at byte 1408, where the refusal cases put their foreign bytes.
    header += std::string(5 * 128, ' ');
    return header;
}

// The rpelcnt record is the return value and the rdensty record comes back through the reference.
// Width 33, height 17 and density 400 give "rpelcnt: 000033,000017" and "rdensty: 0400".
std::string Numbers(int width, int height, int density, std::string& rdensty) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "rdensty: %04d", density);
    rdensty = buf;
    std::snprintf(buf, sizeof buf, "rpelcnt: %06d,%06d", width, height);
    return buf;
}

// The header goes in as it is, whatever its length, so a test can also build a file that ends
// inside the header.
std::vector<std::uint8_t> CalsFile(const std::string& header, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> file(header.begin(), header.end());
    fixture::Append(file, data);
    return file;
}

std::vector<std::uint8_t> CalsFile(const Page& page, int density, const std::vector<std::uint8_t>& data) {
    std::string rdensty;
    const std::string rpelcnt = Numbers(page.width, page.height, density, rdensty);
    return CalsFile(Header(rpelcnt, rdensty), data);
}

TEST(CalsPageReader, ReadsThePageBitForBit) {
    struct Case {
        Page page;
        int density;
    };
    // The small widths lie around a byte boundary: 7 and 8 pixels fit in one byte, 9 need two and
    // 33 need five, so wrong handling of the last, partly used byte of a row shows up.
    const Case cases[] = {
        {fixture::Pattern(1, 1), 400},      {fixture::Pattern(7, 3), 200},       {fixture::Pattern(8, 5), 300},
        {fixture::Pattern(9, 4), 400},      {fixture::Pattern(33, 17), 1200},    {fixture::Pattern(250, 40), 400},
        {fixture::Drawing(1203, 851), 200}, {fixture::Drawing(14400, 300), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page.width << "x" << c.page.height);
        TempDir dir;
        const std::string path = dir.File("page.cal");
        fixture::WriteBytes(path, CalsFile(c.page, c.density, fixture::EncodeG4(dir, c.page)));
        auto reader = MakeCalsPageReader();
        fixture::ExpectPage(*reader, path, c.page, c.density);
    }
}

TEST(CalsPageReader, DensityZeroMeansFourHundredAndTheFieldsMayBeLoose) {
    const Page page = fixture::Pattern(33, 17);
    struct Case {
        const char* rpelcnt;
        const char* rdensty;
        int resolution;
    };
    // The page stays 33 x 17 throughout, so a misread size fails the page comparison. The leading
    // zeros also hold the parsing to base 10: as octal, "0033" would be 27 and "0000000150" would
    // be 104.
    const Case cases[] = {
        {"rpelcnt: 000033,000017", "rdensty: 0000", 400},
        {"rpelcnt: 000033,000017", "notes: no density", 400},
        {"rpelcnt:33,17", "rdensty:300", 300},
        {"rpelcnt:   0033 ,  17", "rdensty:  0000000150", 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rpelcnt);
        TempDir dir;
        const std::string path = dir.File("page.cal");
        fixture::WriteBytes(path, CalsFile(Header(c.rpelcnt, c.rdensty), fixture::EncodeG4(dir, page)));
        auto reader = MakeCalsPageReader();
        fixture::ExpectPage(*reader, path, page, c.resolution);
    }
}

TEST(CalsPageReader, RefusesWhatIsNotItsFile) {
    const Page page = fixture::Pattern(33, 17);
    std::string rdensty;
    const std::string rpelcnt = Numbers(33, 17, 400, rdensty);
    const std::string good = Header(rpelcnt, rdensty);
    // Each call changes one byte in a fresh copy of the good header, so a refusal can be put down
    // to that byte. The position must be below 2048, since the index is not checked.
    auto withByte = [&](std::size_t at, char c) {
        std::string h = good;
        h[at] = c;
        return h;
    };
    struct Case {
        const char* name;
        std::string header;
    };
    // Record names count from one: byte 1408 is 11 * 128, the first of record 12, and 1700 is 13 *
    // 128 + 36, in record 14. The absurd height 4294967313 is 2^32 + 17, which a 32-bit parse that
    // wraps would take for the right height, 17.
    const Case cases[] = {
        {"a mark in record 12", withByte(1408, 'x')},
        {"a line feed in the last record", withByte(2047, '\n')},
        {"a zero byte in record 14", withByte(1700, '\0')},
        {"no size", Header("notes: none", rdensty)},
        {"width 0", Header("rpelcnt: 000000,000017", rdensty)},
        {"rows still open (interrupted write)", Header("rpelcnt: 000033,000000", rdensty)},
        {"one number only", Header("rpelcnt: 000033", rdensty)},
        {"not numbers", Header("rpelcnt: wide,long", rdensty)},
        {"negative", Header("rpelcnt: -33,17", rdensty)},
        {"absurd width", Header("rpelcnt: 99999999,000017", rdensty)},
        {"absurd height", Header("rpelcnt: 000033,4294967313", rdensty)},
        {"key in capitals", Header("RPELCNT: 000033,000017", rdensty)},
        {"key with a space", Header("rpelcnt : 000033,000017", rdensty)},
        {"header cut short", good.substr(0, 2047)},
    };
    const std::vector<std::uint8_t> data = fixture::EncodeG4(TempDir(), page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("page.cal");
        // The short header gets no data behind it. Group 4 bytes would fill the missing place, and
        // the file would no longer end inside the header.
        fixture::WriteBytes(path, CalsFile(c.header, c.header.size() < 2048 ? std::vector<std::uint8_t>{} : data));
        auto reader = MakeCalsPageReader();
        ReaderPage out;
        EXPECT_EQ(reader->Open(path.c_str(), out), ReaderVerdict::NotMine);
        // A row of 33 pixels takes 5 bytes, so the read below asks for a plausible size and can
        // fail only because no page is open.
        std::uint8_t row[8];
        EXPECT_FALSE(reader->ReadRow(row, 5));
    }
}

TEST(CalsPageReader, RefusesPathsThatAreNoFile) {
    TempDir dir;
    // One reader takes all four calls, so it must also cope with an Open that follows a refusal.
    auto reader = MakeCalsPageReader();
    ReaderPage out;
    EXPECT_EQ(reader->Open(dir.File("missing.cal").c_str(), out), ReaderVerdict::NotMine);
    EXPECT_EQ(reader->Open(dir.path().c_str(), out), ReaderVerdict::NotMine);
    EXPECT_EQ(reader->Open("", out), ReaderVerdict::NotMine);
    EXPECT_EQ(reader->Open(nullptr, out), ReaderVerdict::NotMine);
}

// Rows the decoder cannot give are white; every row of the page comes.
TEST(CalsPageReader, DamagedDataGiveWhiteRows) {
    const Page page = fixture::Drawing(800, 600);
    TempDir dir;
    const std::vector<std::uint8_t> data = fixture::EncodeG4(dir, page);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    const Case cases[] = {
        {"cut in half", std::vector<std::uint8_t>(data.begin(), data.begin() + data.size() / 2)},
        {"no data at all", {}},
        {"not Group 4", std::vector<std::uint8_t>(400, 0x00)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("page.cal");
        fixture::WriteBytes(path, CalsFile(page, 400, c.data));
        auto reader = MakeCalsPageReader();
        ReaderPage out;
        // The header is good in all three cases, and that is enough for Open: even a file without
        // any data is accepted, and the damage shows only in the rows.
        ASSERT_EQ(reader->Open(path.c_str(), out), ReaderVerdict::Accepted);
        const fixture::Delivered d = fixture::ReadAllRows(*reader, out);
        EXPECT_EQ(d.rowsDelivered, page.height);
        // A prefix of the page, then white.
        const int firstWrong = fixture::FirstDifferentRow(page, d.rows);
        // The damage must show somewhere, otherwise the case proves nothing. A negative row would
        // also spoil the start offset computed in the next line.
        ASSERT_GE(firstWrong, 0);
        // Rows before firstWrong equal the source by its definition, so only the rest is looked
        // at. With rows of 100 bytes and firstWrong 300, the check starts at byte 30000; a zero
        // byte is eight white pixels.
        for (std::size_t i = firstWrong * out.rowBytes; i < d.rows.size(); ++i) ASSERT_EQ(d.rows[i], 0) << i;
        reader->Close();
    }
}

TEST(CalsPageReader, OneReaderReadsOneFileAfterAnother) {
    TempDir dir;
    const Page first = fixture::Pattern(9, 4);
    const Page second = fixture::Drawing(300, 200);
    fixture::WriteBytes(dir.File("a.cal"), CalsFile(first, 400, fixture::EncodeG4(dir, first)));
    fixture::WriteBytes(dir.File("b.cal"), CalsFile(second, 200, fixture::EncodeG4(dir, second)));
    auto reader = MakeCalsPageReader();
    ReaderPage out;
    ASSERT_EQ(reader->Open(dir.File("a.cal").c_str(), out), ReaderVerdict::Accepted);
    // Nine pixels need two bytes. One of the four rows is read, so the first file is left in the
    // middle of its page.
    std::uint8_t row[2];
    ASSERT_TRUE(reader->ReadRow(row, 2));
    // Opened again without a close in between: the first run ends cleanly.
    fixture::ExpectPage(*reader, dir.File("b.cal"), second, 200);
    // The second page has been read to its end, and the three unread rows of a.cal must not turn
    // up after it.
    EXPECT_FALSE(reader->ReadRow(row, 2));
}

}  // namespace
