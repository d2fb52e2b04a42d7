// The MMR codec against libtiff's Group 4 coder, both ways, and its call
// rules: lines per call, the carry byte, the finish block, streams cut short,
// uncompressed mode and damaged data.
#include "viewer/codec/mmr_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libtiff_g4.h"
#include "mmr_reference.h"
#include "mmr_test_support.h"

namespace {

using mmrtest::Bits;
using mmrtest::MakePage;
using mmrtest::Page;
using mmrtest::Pattern;

struct PageCase {
    std::string name;
    Page page;
};

std::vector<PageCase> EdgePages() {
    std::vector<PageCase> cases;
    const Pattern patterns[] = {Pattern::White,       Pattern::Black, Pattern::Checkerboard,
                                Pattern::StartsBlack, Pattern::Noise, Pattern::VerticalBars};
    for (int width : {1, 2, 7, 8, 9, 15, 31, 64, 65, 100, 1001}) {
        for (Pattern p : patterns) {
            const int height = width == 1001 ? 40 : 23;
            cases.push_back(
                {std::string(mmrtest::Name(p)) + " width " + std::to_string(width), MakePage(width, height, p)});
        }
    }
    cases.push_back({"drawing 1700x1100", mmrtest::DrawingPage(1700, 1100, 100, 3)});
    cases.push_back({"drawing 2339x1653", mmrtest::DrawingPage(2339, 1653, 200, 11)});
    return cases;
}

// Rows with white runs 0..2700 followed by black runs 2700..0, between
// all-white rows, so that every run length of both colours is coded in
// horizontal mode, make-up and extended make-up codes included.
Page AllRunLengths() {
    const int kLongest = 2700;
    Page p = mmrtest::BlankPage(2 * kLongest + 8, 2 * (kLongest + 1));
    for (int r = 0; r <= kLongest; ++r) {
        const int y = 2 * r + 1;
        for (int x = r; x < r + (kLongest - r) + 1; ++x) p.Set(x, y);
    }
    return p;
}

TEST(MmrDecode, DecodesLibtiffGroup4BitForBit) {
    std::vector<PageCase> cases = EdgePages();
    cases.push_back({"all run lengths", AllRunLengths()});
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> data =
            g4ref::Encode(c.page.rows.data(), c.page.width, c.page.height, c.page.Stride());
        ASSERT_FALSE(data.empty());
        std::int32_t lines = 0;
        EXPECT_EQ(mmrtest::OurDecode(data, c.page.width, c.page.height, lines), c.page.rows);
        EXPECT_EQ(lines, c.page.height);
    }
}

// MmrDecodeRows into the caller's rows: the row bytes in either polarity
// (bits past the width 0), the padding of the stride untouched, whether the
// rows start as garbage or as zeros, over two calls.
TEST(MmrDecode, RowsGoStraightIntoTheCallersBufferInEitherPolarity) {
    std::vector<PageCase> cases = EdgePages();
    cases.push_back({"all run lengths", AllRunLengths()});
    constexpr std::uint8_t kPadding = 0xA5;
    for (const PageCase& c : cases) {
        const std::vector<std::uint8_t> data =
            g4ref::Encode(c.page.rows.data(), c.page.width, c.page.height, c.page.Stride());
        const std::size_t rowBytes = c.page.Stride();
        const std::size_t stride = rowBytes + 3;
        for (const MmrPolarity polarity : {MmrPolarity::BlackIsOne, MmrPolarity::WhiteIsOne}) {
            for (const MmrRowStart start : {MmrRowStart::Any, MmrRowStart::Zeroed}) {
                SCOPED_TRACE(c.name + (polarity == MmrPolarity::WhiteIsOne ? ", white is one" : ", black is one") +
                             (start == MmrRowStart::Zeroed ? ", zeroed" : ", garbage"));
                std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(c.page.height), kPadding);
                for (int y = 0; y < c.page.height; ++y)
                    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(y * stride), rowBytes,
                                start == MmrRowStart::Zeroed ? 0 : 0x5A);
                ASSERT_TRUE(MmrDecodeStart(data.data(), c.page.width, c.page.height, data.size()));
                const MmrRowFormat format{stride, polarity, start};
                const std::int32_t half = c.page.height / 2;
                EXPECT_EQ(MmrDecodeRows(out.data(), half, format), half);
                EXPECT_EQ(MmrDecodeRows(out.data() + static_cast<std::size_t>(half) * stride, c.page.height, format),
                          c.page.height - half);
                MmrDecodeEnd();
                for (int y = 0; y < c.page.height; ++y) {
                    std::vector<std::uint8_t> want(
                        c.page.rows.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                        c.page.rows.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
                    if (polarity == MmrPolarity::WhiteIsOne) {
                        for (auto& b : want) b = static_cast<std::uint8_t>(~b);
                        if (c.page.width % 8 != 0)
                            want.back() &= static_cast<std::uint8_t>(0xFF00 >> (c.page.width % 8));
                    }
                    want.insert(want.end(), 3, kPadding);
                    const auto row = out.begin() + static_cast<std::ptrdiff_t>(y * stride);
                    ASSERT_EQ(std::vector<std::uint8_t>(row, row + static_cast<std::ptrdiff_t>(stride)), want)
                        << "row " << y;
                }
            }
        }
    }
}

// Skipped lines move the run on as decoded ones do: the rows after them are
// the page's own, and the count stops at the page's end.
TEST(MmrDecode, SkippedLinesAreDecodedAndDropped) {
    std::vector<PageCase> pages = EdgePages();
    pages.push_back({"all run lengths", AllRunLengths()});
    for (const PageCase& c : pages) {
        SCOPED_TRACE(c.name);
        const std::size_t rowBytes = c.page.Stride();
        const std::vector<std::uint8_t> data = g4ref::Encode(c.page.rows.data(), c.page.width, c.page.height, rowBytes);
        const std::int32_t skip = c.page.height / 2 + 1;
        ASSERT_TRUE(MmrDecodeStart(data.data(), c.page.width, c.page.height, data.size()));
        EXPECT_EQ(MmrSkipRows(skip), std::min(skip, c.page.height));
        std::vector<std::uint8_t> out(rowBytes * static_cast<std::size_t>(c.page.height));
        const std::int32_t rest = MmrDecodeRows(out.data(), c.page.height, {rowBytes});
        EXPECT_EQ(rest, std::max(c.page.height - skip, 0));
        EXPECT_EQ(MmrSkipRows(1), 0);
        MmrDecodeEnd();
        EXPECT_EQ(MmrSkipRows(1), -1);
        if (rest > 0) {
            const auto from =
                c.page.rows.begin() + static_cast<std::ptrdiff_t>(skip) * static_cast<std::ptrdiff_t>(rowBytes);
            EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(rest) *
                                                                               static_cast<std::ptrdiff_t>(rowBytes)),
                      std::vector<std::uint8_t>(from, c.page.rows.end()));
        }
    }
}

TEST(MmrEncode, LibtiffAndOurDecoderGiveTheRowsBack) {
    std::vector<PageCase> cases = EdgePages();
    cases.push_back({"all run lengths", AllRunLengths()});
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> ours = mmrtest::OurEncode(c.page);
        const auto byLibtiff = g4ref::Decode(ours.data(), ours.size(), c.page.width, c.page.height);
        ASSERT_TRUE(byLibtiff.has_value());
        EXPECT_EQ(*byLibtiff, c.page.rows);
        std::int32_t lines = 0;
        EXPECT_EQ(mmrtest::OurDecode(ours, c.page.width, c.page.height, lines), c.page.rows);

        // The same code words as libtiff's encoder; only the zero fill after
        // EOFB may be a byte longer.
        const std::vector<std::uint8_t> theirs =
            g4ref::Encode(c.page.rows.data(), c.page.width, c.page.height, c.page.Stride());
        ASSERT_GE(ours.size(), theirs.size());
        ASSERT_LE(ours.size(), theirs.size() + 1);
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), ours.begin()));
        EXPECT_TRUE(std::all_of(ours.begin() + static_cast<std::ptrdiff_t>(theirs.size()), ours.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(MmrEncode, BlankRowIsOneBitAndFinishBlockHoldsCarryAndEofb) {
    ASSERT_TRUE(MmrEncodeStart(100));
    std::size_t size = 0;
    MmrBuffer finish = MmrEncodeFinish(size);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(finish.get(), finish.get() + 4),
              (std::vector<std::uint8_t>{0x00, 0x10, 0x01, 0x00}));

    // One all-white row of 100 pixels is V0 at the row end: the single bit 1,
    // held back as carry byte and sent first in the finish block.
    ASSERT_TRUE(MmrEncodeStart(100));
    const std::vector<std::uint8_t> white(13, 0);
    std::int32_t lines = 0;
    MmrBuffer data = EncodeMMR(white.data(), white.size(), lines, size);
    ASSERT_TRUE(data);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(size, 0u);
    finish = MmrEncodeFinish(size);
    ASSERT_EQ(size, 4u);
    // 1 000000000001 000000000001 0000000
    EXPECT_EQ(std::vector<std::uint8_t>(finish.get(), finish.get() + 4),
              Bits("1000 0000 0000 1000 0000 0000 1000 0000"));
}

TEST(MmrEncode, CarryByteJoinsTheCallsIntoOneStream) {
    // Row by row and in one call give the same bytes.
    const Page page = mmrtest::DrawingPage(777, 300, 100, 5);
    const std::vector<std::uint8_t> whole = mmrtest::OurEncode(page);

    ASSERT_TRUE(MmrEncodeStart(page.width));
    std::vector<std::uint8_t> pieces;
    for (int y = 0; y < page.height; y += 7) {
        const int n = std::min(7, page.height - y);
        std::int32_t lines = 0;
        std::size_t size = 0;
        MmrBuffer data = EncodeMMR(page.rows.data() + y * page.Stride(), n * page.Stride(), lines, size);
        ASSERT_TRUE(data);
        EXPECT_EQ(lines, n);
        pieces.insert(pieces.end(), data.get(), data.get() + size);
    }
    std::size_t size = 0;
    MmrBuffer finish = MmrEncodeFinish(size);
    pieces.insert(pieces.end(), finish.get(), finish.get() + size);
    EXPECT_EQ(pieces, whole);

    // Eight blank rows, one per call: a bit each, a whole byte at the eighth.
    ASSERT_TRUE(MmrEncodeStart(100));
    const std::vector<std::uint8_t> white(13, 0);
    for (int i = 1; i <= 8; ++i) {
        std::int32_t lines = 0;
        MmrBuffer data = EncodeMMR(white.data(), white.size(), lines, size);
        ASSERT_TRUE(data);
        ASSERT_EQ(size, i == 8 ? 1u : 0u) << i;
        if (i == 8) {
            EXPECT_EQ(data[0], 0xFF);
        }
    }
    finish = MmrEncodeFinish(size);
    EXPECT_EQ(std::vector<std::uint8_t>(finish.get(), finish.get() + 4),
              (std::vector<std::uint8_t>{0x00, 0x10, 0x01, 0x00}));
}

TEST(MmrEncode, ByteCountMustBeWholeRows) {
    ASSERT_TRUE(MmrEncodeStart(20));  // 3 bytes a row
    const std::vector<std::uint8_t> rows(9, 0x5A);
    std::int32_t lines = -1;
    std::size_t size = 99;
    EXPECT_FALSE(EncodeMMR(rows.data(), 8, lines, size));
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(size, 0u);
    MmrBuffer data = EncodeMMR(rows.data(), 9, lines, size);
    EXPECT_TRUE(data);
    EXPECT_EQ(lines, 3);
    MmrEncodeFinish(size);
    EXPECT_FALSE(EncodeMMR(rows.data(), 9, lines, size)) << "no encoder run after the finish";
}

TEST(MmrEncode, BitsPastTheWidthAreNotLookedAt) {
    Page clean = MakePage(13, 9, Pattern::Noise);
    Page dirty = clean;
    for (int y = 0; y < dirty.height; ++y) dirty.rows[y * dirty.Stride() + 1] |= 0x07;
    EXPECT_EQ(mmrtest::OurEncode(dirty), mmrtest::OurEncode(clean));
}

TEST(MmrDecode, LinesPerCallStopAtCountAndHeight) {
    const Page page = MakePage(50, 10, Pattern::Noise);
    const std::vector<std::uint8_t> data = g4ref::Encode(page.rows.data(), page.width, page.height, page.Stride());
    const std::size_t stride = page.Stride();
    ASSERT_TRUE(MmrDecodeStart(data.data(), page.width, page.height, data.size()));
    std::vector<std::uint8_t> got;
    const int expected[] = {4, 4, 2, 0};
    for (int want : expected) {
        std::int32_t lines = -1;
        MmrBuffer rows = DecodeMMR_and_Rotate(4, lines);
        ASSERT_TRUE(rows);
        EXPECT_EQ(lines, want);
        got.insert(got.end(), rows.get(), rows.get() + lines * stride);
    }
    MmrDecodeEnd();
    EXPECT_EQ(got, page.rows);

    // Data that end early: the rows of the buffer past the last line stay clear.
    ASSERT_TRUE(MmrDecodeStart(data.data(), page.width, page.height, data.size() / 2));
    std::int32_t decoded = -1;
    MmrBuffer rows = DecodeMMR_and_Rotate(page.height, decoded);
    ASSERT_TRUE(rows);
    ASSERT_LT(decoded, page.height);
    EXPECT_TRUE(
        std::all_of(rows.get() + decoded * stride, rows.get() + page.height * stride, [](auto b) { return b == 0; }));
    MmrDecodeEnd();

    std::int32_t lines = -1;
    EXPECT_FALSE(DecodeMMR_and_Rotate(1, lines)) << "no decoder run after the end";
    EXPECT_EQ(lines, 0);
}

// A count far beyond the page gets a buffer of the rows left, not of the
// count.
TEST(MmrDecode, ACountPastThePageGetsTheRowsLeft) {
    const Page page = MakePage(1 << 20, 3, Pattern::Noise);
    const std::vector<std::uint8_t> data = g4ref::Encode(page.rows.data(), page.width, page.height, page.Stride());
    ASSERT_TRUE(MmrDecodeStart(data.data(), page.width, page.height, data.size()));
    std::int32_t lines = -1;
    MmrBuffer rows = DecodeMMR_and_Rotate(1, lines);
    ASSERT_TRUE(rows);
    EXPECT_EQ(lines, 1);
    rows = DecodeMMR_and_Rotate(INT32_MAX, lines);
    ASSERT_TRUE(rows);
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(std::equal(rows.get(), rows.get() + 2 * page.Stride(), page.rows.begin() + page.Stride()));
    MmrDecodeEnd();
}

TEST(MmrDecode, StartRefusesSizesThatMakeNoPage) {
    const std::uint8_t byte = 0x80;
    EXPECT_FALSE(MmrDecodeStart(&byte, 0, 10, 1));
    EXPECT_FALSE(MmrDecodeStart(&byte, -5, 10, 1));
    EXPECT_FALSE(MmrDecodeStart(&byte, 10, 0, 1));
    EXPECT_FALSE(MmrDecodeStart(nullptr, 10, 10, 1));
    EXPECT_FALSE(MmrDecodeStart(&byte, 1 << 30, 10, 1));
    EXPECT_TRUE(MmrDecodeStart(nullptr, 10, 10, 0));
    std::int32_t lines = -1;
    EXPECT_TRUE(DecodeMMR_and_Rotate(3, lines));
    EXPECT_EQ(lines, 0);
    MmrDecodeEnd();
}

// Cutting the data anywhere gives the lines completed before the cut, with
// no error; the line in progress is dropped.
TEST(MmrDecode, StreamCutShortKeepsTheCompleteLines) {
    const Page page = mmrtest::DrawingPage(640, 200, 75, 9);
    const std::vector<std::uint8_t> data = g4ref::Encode(page.rows.data(), page.width, page.height, page.Stride());
    const std::size_t stride = page.Stride();
    std::int32_t previous = 0;
    for (std::size_t cut = 0; cut < data.size(); cut += 1 + cut / 9) {
        SCOPED_TRACE(cut);
        const std::vector<std::uint8_t> head(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
        std::int32_t lines = -1;
        const std::vector<std::uint8_t> rows = mmrtest::OurDecode(head, page.width, page.height, lines);
        ASSERT_EQ(rows.size(), page.rows.size());
        ASSERT_GE(lines, previous);
        ASSERT_LT(lines, page.height);
        EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + lines * stride, page.rows.begin()));
        EXPECT_TRUE(std::all_of(rows.begin() + lines * stride, rows.end(), [](auto b) { return b == 0; }));
        previous = lines;
    }
    EXPECT_GT(previous, page.height / 2);

    // A cut inside a horizontal-mode run: a blank line (V0), then 001 and
    // the first half of a white run code.
    std::int32_t lines = -1;
    mmrtest::OurDecode(Bits("1 001 0011"), 16, 2, lines);
    EXPECT_EQ(lines, 1);
}

TEST(MmrDecode, EofbEndsTheDataBeforeTheHeight) {
    const Page page = MakePage(33, 12, Pattern::StartsBlack);
    std::vector<std::uint8_t> data = mmrtest::OurEncode(page);
    data.insert(data.end(), {0xFF, 0xFF, 0xFF});  // not image data
    std::int32_t lines = -1;
    const std::vector<std::uint8_t> rows = mmrtest::OurDecode(data, page.width, 20, lines);
    EXPECT_EQ(lines, 12);
    EXPECT_TRUE(std::equal(page.rows.begin(), page.rows.end(), rows.begin()));
}

TEST(MmrDecode, UncompressedMode) {
    // Width 16; three lines.
    const std::vector<std::uint8_t> data = Bits(
        // Line 1 against the white first reference.
        "0000001111"  // enter uncompressed mode at pixel 0
        "01"          // one white, one black: pixels 0, 1
        "1"           // one black: pixel 2
        "000001"      // five white: 3..7
        "00001"       // four white, one black: 8..11, 12
        "000000001"   // exit after two white: 13, 14
        "1"           // tag: the next run is black
        "1"           // V0: black from 15 to b1 = 16, the line end
        // Line 2, the same pixels: V0 at each changing element of line 1
        // (1, 3, 12, 13, 15) and at the end.
        "111111"
        // Line 3.
        "0000001111"  // enter uncompressed mode at pixel 0
        "00001"       // four white, one black: 0..3, 4
        "0000001"     // exit after no white pixel
        "0"           // tag: the next run is white
        "0001"        // pass: b1 = 12, b2 = 13 on line 2; a0 = 13
        "011");       // VR1: a1 = b1 (15) + 1 = 16, the line end
    std::int32_t lines = -1;
    const std::vector<std::uint8_t> rows = mmrtest::OurDecode(data, 16, 3, lines);
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(rows, Bits("0110 0000 0000 1001"
                         "0110 0000 0000 1001"
                         "0000 1000 0000 0000"));
}

TEST(MmrDecode, InvalidCodeWordIsADecodeErrorWithItsLine) {
    struct Case {
        const char* what;
        const char* bits;
        const char* message;
    };
    const Case cases[] = {
        {"an extension other than uncompressed mode", "1 1 0000001000 1111",
         "DecodeMMR_and_Rotate: Decode error. LineNo = 2.\n"},
        {"a black run code that does not exist", "001 1000 0000000000 1111",
         "DecodeMMR_and_Rotate: Decode error. LineNo = 0.\n"},
        {"an EOL inside a line", "010 000000000001 1111", "DecodeMMR_and_Rotate: Decode error. LineNo = 0.\n"},
        {"an uncompressed code that does not exist", "1 0000001111 000000000001 1111",
         "DecodeMMR_and_Rotate: Decode error. LineNo = 1.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> data = Bits(c.bits);
        ASSERT_TRUE(MmrDecodeStart(data.data(), 16, 5, data.size()));
        std::int32_t lines = -1;
        testing::internal::CaptureStderr();
        MmrBuffer rows = DecodeMMR_and_Rotate(5, lines);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_FALSE(rows);
        MmrDecodeEnd();
    }
}

// Random streams of code words, many of them damaged: modes that send a0
// back, runs past the line end, uncompressed mode, stray bits and EOLs. Our
// decoder must give what the plain decoder gives.
std::string RandomStream(std::mt19937& rng, int width) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto put = [](std::string& s, const ccitt::Code& c) {
        for (int i = c.length - 1; i >= 0; --i) s += (c.bits >> i) & 1 ? '1' : '0';
    };
    auto putRun = [&](std::string& s, ccitt::Colour colour) {
        const int kind = pick(20);
        const std::uint32_t run = kind == 0  ? 2560u * static_cast<unsigned>(1 + pick(3)) + pick(200)
                                  : kind < 4 ? static_cast<std::uint32_t>(64 + pick(width + 64))
                                             : static_cast<std::uint32_t>(pick(std::min(width + 4, 64)));
        ccitt::ForEachRunCode(colour, run, [&](const ccitt::Code& c) { put(s, c); });
    };
    std::string s;
    const int codes = 1 + pick(300);
    for (int i = 0; i < codes; ++i) {
        const int what = pick(100);
        if (what < 55) {
            static const int kDeltas[] = {0, 0, 0, 0, 1, -1, 2, -2, 3, -3};
            put(s, ccitt::VerticalCode(kDeltas[pick(10)]));
        } else if (what < 67) {
            put(s, ccitt::kPassCode);
        } else if (what < 85) {
            put(s, ccitt::kHorizontalCode);
            const ccitt::Colour first = pick(2) ? ccitt::Colour::White : ccitt::Colour::Black;
            putRun(s, first);
            putRun(s, ccitt::Opposite(first));
        } else if (what < 92) {
            put(s, ccitt::kUncompressedModeCode);
            for (int k = pick(12); k > 0; --k)
                put(s, pick(4) ? ccitt::kUncompressedBlackCodes[pick(5)] : ccitt::kUncompressedFiveWhiteCode);
            if (pick(10)) {
                put(s, ccitt::kUncompressedExitCodes[pick(5)]);
                s += pick(2) ? '1' : '0';
            }
        } else if (what < 94) {
            put(s, ccitt::kEolCode);
        } else {
            for (int k = 1 + pick(12); k > 0; --k) s += pick(2) ? '1' : '0';
        }
    }
    return s;
}

TEST(MmrDecode, DamagedStreamsDecodeAsThePlainDecoderSays) {
    std::mt19937 rng(2024);
    int errors = 0, complete = 0;
    for (int i = 0; i < 4000; ++i) {
        const int width = 1 + static_cast<int>(rng() % (i % 4 == 0 ? 300 : 40));
        const int height = 1 + static_cast<int>(rng() % 30);
        const std::vector<std::uint8_t> data = Bits(RandomStream(rng, width));
        SCOPED_TRACE("case " + std::to_string(i) + ", width " + std::to_string(width));
        const mmrref::Result want = mmrref::Decode(data.data(), data.size(), width, height);
        ASSERT_TRUE(MmrDecodeStart(data.data(), width, height, data.size()));
        std::int32_t lines = -1;
        testing::internal::CaptureStderr();
        MmrBuffer rows = DecodeMMR_and_Rotate(height, lines);
        const std::string message = testing::internal::GetCapturedStderr();
        MmrDecodeEnd();
        if (want.error) {
            ++errors;
            ASSERT_FALSE(rows);
            EXPECT_EQ(message, "DecodeMMR_and_Rotate: Decode error. LineNo = " + std::to_string(want.lines) + ".\n");
            continue;
        }
        ASSERT_TRUE(rows) << message;
        ASSERT_EQ(lines, want.lines);
        ASSERT_TRUE(std::equal(want.rows.begin(), want.rows.end(), rows.get()));
        if (lines == height) ++complete;
    }
    // The mix reaches both ends.
    EXPECT_GT(errors, 400);
    EXPECT_GT(complete, 400);
}

TEST(MmrDecode, RunsPastTheLineEndAreClipped) {
    // Width 10. Line 1: horizontal mode, white 3 (1000), black 64 + 0
    // (0000001111 0000110111), which runs past the end. Line 2: V0 V0, the
    // same pixels. Line 3: horizontal mode with two 2560 make-up codes in
    // the white run and black 5 (0011): all white.
    const std::vector<std::uint8_t> data = Bits(
        "001 1000 0000001111 0000110111"
        "1 1"
        "001 000000011111 000000011111 00110101 0011");
    std::int32_t lines = -1;
    const std::vector<std::uint8_t> rows = mmrtest::OurDecode(data, 10, 3, lines);
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(rows, Bits("0001 1111 1100 0000"
                         "0001 1111 1100 0000"
                         "0000 0000 0000 0000"));
}

}  // namespace

// The shared decode (painting on other threads) against the plain one: the
// same rows in every format, over calls that mix the two, with the stream
// whole, cut short and damaged part way.
TEST(MmrDecodeShared, GivesThePlainDecodersRowsCountsAndErrors) {
    struct Case {
        std::string name;
        Page page;
        std::size_t cut = 0;    // > 0: the stream ends there
        std::size_t spoil = 0;  // > 0: zeros (no code) from there on
    };
    const Page tall = mmrtest::DrawingPage(2339, 1653, 200, 11);
    const Page noise = MakePage(1001, 1300, Pattern::Noise);
    const std::size_t tallSize = g4ref::Encode(tall.rows.data(), tall.width, tall.height, tall.Stride()).size();
    const Case cases[] = {
        {"drawing", tall},
        {"noise", noise},
        {"bars", MakePage(65, 3000, Pattern::VerticalBars)},
        {"drawing, cut short", tall, tallSize * 2 / 3},
        {"drawing, damaged", tall, 0, tallSize * 3 / 5},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data =
            g4ref::Encode(c.page.rows.data(), c.page.width, c.page.height, c.page.Stride());
        if (c.cut > 0) data.resize(c.cut);
        if (c.spoil > 0) std::fill(data.begin() + static_cast<std::ptrdiff_t>(c.spoil), data.end(), 0);
        const std::size_t stride = c.page.Stride() + 5;
        for (const MmrPolarity polarity : {MmrPolarity::BlackIsOne, MmrPolarity::WhiteIsOne}) {
            for (const MmrRowStart start : {MmrRowStart::Any, MmrRowStart::Zeroed}) {
                for (const int workers : {2, 3, 5}) {
                    SCOPED_TRACE(c.name + ", " + std::to_string(workers) + " workers" +
                                 (polarity == MmrPolarity::WhiteIsOne ? ", white is one" : "") +
                                 (start == MmrRowStart::Zeroed ? ", zeroed" : ""));
                    const MmrRowFormat format{stride, polarity, start};
                    // Three calls: plain, shared, plain; the run goes on across them.
                    const std::int32_t first = 100, second = c.page.height - 300;
                    const auto decode = [&](bool shared, std::vector<std::int32_t>& counts,
                                            std::vector<std::int32_t>& errors) {
                        std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(c.page.height), 0);
                        MmrDecoder d;
                        EXPECT_TRUE(d.Start(data.data(), c.page.width, c.page.height, data.size()));
                        std::int32_t row = 0;
                        for (const std::int32_t n : {first, second, c.page.height}) {
                            std::uint8_t* at = out.data() + static_cast<std::size_t>(row) * stride;
                            const std::int32_t got = shared && n == second ? d.DecodeRowsShared(at, n, format, workers)
                                                                           : d.DecodeRows(at, n, format);
                            counts.push_back(got);
                            errors.push_back(d.ErrorLine());
                            row += std::max(got, 0);
                        }
                        return out;
                    };
                    std::vector<std::int32_t> plainCounts, plainErrors, sharedCounts, sharedErrors;
                    const std::vector<std::uint8_t> plain = decode(false, plainCounts, plainErrors);
                    const std::vector<std::uint8_t> shared = decode(true, sharedCounts, sharedErrors);
                    EXPECT_EQ(sharedCounts, plainCounts);
                    EXPECT_EQ(sharedErrors, plainErrors);
                    EXPECT_TRUE(shared == plain) << "the rows differ";
                }
            }
        }
    }
}
