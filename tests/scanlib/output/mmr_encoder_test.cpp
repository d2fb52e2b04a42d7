// The library's MMR encoder: exact bits where they are fixed (finish block,
// pending unit, long runs), libtiff's Group 4 decoder and encoder as the
// reference for whole pages, narrow rows that code to more bytes than they
// hold, and the call rules.
#include "scanlib/output/mmr_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libtiff_g4.h"
#include "drawgen/drawgen.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Page {
    int width = 0;
    int height = 0;
    Bytes rows;  // Stride() bytes a row

    std::size_t Stride() const { return (static_cast<std::size_t>(width) + 7) / 8; }
    const std::uint8_t* Row(int y) const { return rows.data() + static_cast<std::size_t>(y) * Stride(); }

    // The page as a decoder gives it back: bits past the width cleared.
    Page Masked() const {
        Page p = *this;
        const int used = width % 8;
        if (used == 0) return p;
        for (int y = 0; y < height; ++y)
            p.rows[(static_cast<std::size_t>(y) + 1) * Stride() - 1] &= static_cast<std::uint8_t>(0xFF << (8 - used));
        return p;
    }
};

// A page whose pixel (x, y) is black when black(x, y); the bits past the
// width are set when garbage(y).
Page Paint(
    int width, int height, const std::function<bool(int, int)>& black,
    const std::function<bool(int)>& garbage = [](int) { return false; }) {
    Page p{width, height, {}};
    p.rows.assign(p.Stride() * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = p.rows.data() + static_cast<std::size_t>(y) * p.Stride();
        for (int x = 0; x < width; ++x)
            if (black(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        if (garbage(y) && width % 8 != 0) row[p.Stride() - 1] |= static_cast<std::uint8_t>(0xFF >> (width % 8));
    }
    return p;
}

// A small deterministic generator, so that pages do not change with the
// standard library.
struct Lcg {
    std::uint32_t state;
    std::uint32_t Next() { return (state = state * 1664525u + 1013904223u) >> 8; }
};

Page FromRows(int width, const std::vector<Bytes>& rows) {
    Page p{width, static_cast<int>(rows.size()), {}};
    for (const Bytes& r : rows) p.rows.insert(p.rows.end(), r.begin(), r.end());
    return p;
}

// Codes the page row by row; every row call must succeed with an even size.
Bytes Encode(const Page& page) {
    Bytes out;
    EXPECT_TRUE(MmrEncStart(page.width));
    for (int y = 0; y < page.height; ++y) {
        int size = -1;
        MmrBytes coded = MmrEncRow(page.Row(y), size);
        EXPECT_NE(coded, nullptr) << "row " << y;
        EXPECT_EQ(size % 2, 0) << "row " << y;
        if (!coded || size < 0) return {};
        out.insert(out.end(), coded.get(), coded.get() + size);
    }
    int size = -1;
    MmrBytes tail = MmrEncFinish(size);
    EXPECT_EQ(size, 6);
    if (tail) out.insert(out.end(), tail.get(), tail.get() + size);
    return out;
}

std::string BitString(const Bytes& bytes) {
    std::string s;
    for (std::uint8_t b : bytes)
        for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) ? '1' : '0';
    return s;
}

// The codes before EOFB and EOFB itself: a stream without its zero fill,
// which is all that may differ between two correct coders.
std::string WithoutFill(const Bytes& bytes) {
    std::string s = BitString(bytes);
    s.erase(s.find_last_not_of('0') + 1);
    return s;
}

constexpr const char* kEofb = "000000000001000000000001";

// Codes the page and checks it against libtiff both ways.
void ExpectLikeLibtiff(const Page& page) {
    const Page masked = page.Masked();
    const Bytes ours = Encode(page);
    ASSERT_FALSE(ours.empty());
    const auto decoded = g4ref::Decode(ours.data(), ours.size(), page.width, page.height);
    ASSERT_TRUE(decoded.has_value()) << "libtiff refused the data";
    EXPECT_TRUE(*decoded == masked.rows) << "libtiff decoded other rows";
    const Bytes theirs = g4ref::Encode(masked.rows.data(), page.width, page.height, page.Stride());
    const std::string a = WithoutFill(ours);
    const std::string b = WithoutFill(theirs);
    EXPECT_EQ(a.substr(a.size() - 24), kEofb);
    EXPECT_TRUE(a == b) << "codes differ from libtiff's at bit "
                        << std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
}

TEST(MmrEncoder, FinishRightAfterStartIsEofbAlone) {
    ASSERT_TRUE(MmrEncStart(1728));
    int size = 0;
    MmrBytes tail = MmrEncFinish(size);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(Bytes(tail.get(), tail.get() + size), (Bytes{0x00, 0x10, 0x01, 0x00, 0x00, 0x00}));
}

// An all-white row under an all-white reference is one bit, so sixteen of
// them fill the first unit; the finish block then starts on a fresh unit.
TEST(MmrEncoder, BitsWaitForAWholeUnit) {
    const Bytes white(216, 0);
    ASSERT_TRUE(MmrEncStart(1728));
    for (int i = 1; i <= 16; ++i) {
        int size = -1;
        MmrBytes coded = MmrEncRow(white.data(), size);
        ASSERT_NE(coded, nullptr);
        if (i < 16) {
            EXPECT_EQ(size, 0) << "row " << i;
        } else {
            ASSERT_EQ(size, 2);
            EXPECT_EQ(coded[0], 0xFF);
            EXPECT_EQ(coded[1], 0xFF);
        }
    }
    int size = 0;
    MmrBytes tail = MmrEncFinish(size);
    EXPECT_EQ(Bytes(tail.get(), tail.get() + size), (Bytes{0x00, 0x10, 0x01, 0x00, 0x00, 0x00}));
}

// One row under a white reference: black pixels [first, last), the rest white.
struct LongRunCase {
    const char* name;
    int width;
    int first;
    int last;
    std::string bits;  // the row's codes
};

TEST(MmrEncoder, LongRunsUseExtendedMakeUpCodes) {
    const std::string h = "001", ext2560 = "000000011111", v0 = "1";
    const std::string white0 = "00110101", white63 = "00110100", whiteMakeUp64 = "11011";
    const std::string black10 = "0000100", black63 = "000001100111";
    const LongRunCase cases[] = {
        {"white 5184", 5194, 5184, 5194, h + ext2560 + ext2560 + whiteMakeUp64 + white0 + black10},
        {"white 2623", 2633, 2623, 2633, h + ext2560 + white63 + black10},
        {"white 2624", 2634, 2624, 2634, h + ext2560 + whiteMakeUp64 + white0 + black10},
        {"black 2623", 2633, 0, 2623, h + white0 + ext2560 + black63 + v0},
    };
    for (const LongRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = Paint(c.width, 1, [&](int x, int) { return x >= c.first && x < c.last; });
        EXPECT_EQ(WithoutFill(Encode(page)), c.bits + kEofb);
    }
}

struct Pattern {
    const char* name;
    std::function<bool(int, int)> black;
    std::function<bool(int)> garbage;
};

std::vector<Pattern> Patterns() {
    auto none = [](int) { return false; };
    auto noise = [](std::uint32_t seed, std::uint32_t oneIn) {
        auto lcg = std::make_shared<Lcg>(Lcg{seed});
        return [lcg, oneIn](int, int) { return lcg->Next() % oneIn == 0; };
    };
    return {
        {"all white", [](int, int) { return false; }, none},
        {"all black", [](int, int) { return true; }, none},
        {"checkerboard 1", [](int x, int y) { return ((x + y) & 1) != 0; }, none},
        {"checkerboard 8", [](int x, int y) { return ((x / 8 + y / 8) & 1) != 0; }, none},
        {"sparse noise", noise(7, 9), none},
        {"dense noise", noise(11, 2), none},
        // Black from pixel 0 for a length that changes from row to row.
        {"starts black", [](int x, int y) { return x < 1 + (y * 13) % 40 || (x * 7 + y) % 23 == 0; }, none},
        // Bars that shift and narrow: pass modes and vertical codes of every size.
        {"bars", [](int x, int y) { return (x + y / 2) % (3 + y % 7) < 2; }, none},
        {"garbage past the width", noise(5, 3), [](int y) { return y % 3 != 1; }},
    };
}

TEST(MmrEncoder, PagesDecodeAndMatchLibtiffBitForBit) {
    for (const Pattern& p : Patterns()) {
        for (int width : {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 100, 1000, 4097}) {
            SCOPED_TRACE(std::string(p.name) + ", width " + std::to_string(width));
            ExpectLikeLibtiff(Paint(width, 24, p.black, p.garbage));
        }
    }
}

TEST(MmrEncoder, DrawingsDecodeAndMatchLibtiffBitForBit) {
    for (std::uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const drawgen::PageSpec spec{3000, 400, 200, seed};
        ExpectLikeLibtiff(Page{spec.width, spec.height, drawgen::GeneratePage(spec)});
    }
}

// Every pair of a reference row and a row, for each width up to 8, with
// garbage past the width: all the mode sequences a narrow row can take.
TEST(MmrEncoder, EveryPairOfNarrowRows) {
    for (int width = 1; width <= 8; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        std::vector<Bytes> rows;
        const unsigned count = 1u << width;
        const auto junk = static_cast<std::uint8_t>(0xFF >> width);
        for (unsigned ref = 0; ref < count; ++ref) {
            for (unsigned row = 0; row < count; ++row) {
                rows.push_back({static_cast<std::uint8_t>((ref << (8 - width)) | junk)});
                rows.push_back({static_cast<std::uint8_t>(row << (8 - width))});
            }
        }
        ExpectLikeLibtiff(FromRows(width, rows));
    }
}

// Fifteen white rows leave 15 pending bits; a busy row after them takes more
// bytes than a row holds when the row is narrow (width 1: 15 + 4 bits are
// two bytes). Run under AddressSanitizer, this shows the row buffer is big
// enough for the worst rows of each width.
TEST(MmrEncoder, NarrowRowsAfterFifteenPendingBits) {
    bool outgrewTheRow = false;
    for (int width = 1; width <= 16; ++width) {
        const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
        std::vector<Bytes> busy;
        for (unsigned bits = 0; bits < (1u << std::min(width, 6)); ++bits) {
            // The low pixels vary, the rest alternate; 1010... is the worst row.
            const Page one = Paint(width, 1, [&](int x, int) { return x < 6 ? ((bits >> x) & 1) != 0 : (x & 1) == 0; });
            busy.push_back(one.rows);
        }
        for (const Bytes& row : busy) {
            SCOPED_TRACE("width " + std::to_string(width) + ", row " + BitString(row));
            std::vector<Bytes> rows(15, Bytes(stride, 0));
            rows.push_back(row);
            const Page page = FromRows(width, rows);
            ASSERT_TRUE(MmrEncStart(width));
            int size = -1;
            for (int y = 0; y < 15; ++y) ASSERT_NE(MmrEncRow(page.Row(y), size), nullptr);
            MmrBytes coded = MmrEncRow(row.data(), size);
            ASSERT_NE(coded, nullptr);
            outgrewTheRow = outgrewTheRow || static_cast<std::size_t>(size) > stride;
            ExpectLikeLibtiff(page);
        }
    }
    EXPECT_TRUE(outgrewTheRow);
}

TEST(MmrEncoder, RowsNeedAPage) {
    int size = -1;
    ASSERT_TRUE(MmrEncStart(64));
    MmrEncFinish(size);
    const Bytes row(8, 0xF0);
    EXPECT_EQ(MmrEncRow(row.data(), size), nullptr) << "after the finish";
    EXPECT_EQ(size, 0);
    for (int width : {0, -1, -1728}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(MmrEncStart(64));
        EXPECT_FALSE(MmrEncStart(width));
        size = -1;
        EXPECT_EQ(MmrEncRow(row.data(), size), nullptr) << "after a refused start";
        EXPECT_EQ(size, 0);
    }
}

TEST(MmrEncoder, WidthsBeyondTheLimitAreRefused) {
    EXPECT_TRUE(MmrEncStart(1 << 24));
    for (int width : {(1 << 24) + 1, INT_MAX}) {
        SCOPED_TRACE(width);
        EXPECT_FALSE(MmrEncStart(width));
        int size = -1;
        const Bytes row(8, 0xF0);
        EXPECT_EQ(MmrEncRow(row.data(), size), nullptr) << "after a refused start";
    }
}

// A page abandoned half way leaves neither its pending bits nor its
// reference line to the next one.
TEST(MmrEncoder, StartBeginsAfresh) {
    const Page page = Paint(100, 6, [](int x, int y) { return (x * 3 + y) % 11 < 4; });
    const Bytes clean = Encode(page);
    const Bytes white(page.Stride(), 0);
    const struct {
        const char* name;
        std::vector<const std::uint8_t*> rows;
    } abandoned[] = {
        {"three bits pending", {white.data(), white.data(), white.data()}},
        {"a black reference line", {page.Row(3)}},
    };
    for (const auto& a : abandoned) {
        SCOPED_TRACE(a.name);
        ASSERT_TRUE(MmrEncStart(page.width));
        int size = 0;
        for (const std::uint8_t* row : a.rows) ASSERT_NE(MmrEncRow(row, size), nullptr);
        EXPECT_EQ(Encode(page), clean);
    }
}

}  // namespace
