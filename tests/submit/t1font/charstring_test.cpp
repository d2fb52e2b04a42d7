/*
 * Checks how a glyph outline becomes an encrypted Type 1 charstring, from the single number up to
 * the whole glyph. The first tests cover the cipher, the number forms, the choice of the shortest
 * command and the growth of the buffer. The later ones build native outlines by hand with Outline,
 * pass them through Convert, which writes one eexec section into the shared font buffer, and read
 * the commands back. The last test damages such outlines and expects a refusal that leaves no
 * charstring behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "submit/t1font/charstring.h"
#include "submit/t1font/eexec.h"
#include "submit/t1font/font_buffer.h"
#include "submit/t1font/glyph_charstring.h"
#include "type1_reader.h"

namespace {

// The cipher key depends on all the bytes before it, so text sent in pieces decrypts as one run
// only if each call starts with the key that the last one returned.
TEST(Type1Encrypt, DecryptsBackAndChainsTheKey) {
    std::vector<std::uint8_t> text(300);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 7);
    auto whole = text;
    const std::uint16_t key = Type1Encrypt(whole.data(), whole.size(), 55665);
    // Two calls, the second with the key the first returned, give the same bytes.
    auto split = text;
    Type1Encrypt(split.data() + 100, split.size() - 100, Type1Encrypt(split.data(), 100, 55665));
    EXPECT_EQ(split, whole);
    // The final 0 keeps all decrypted bytes; no lead bytes were put in front of this text.
    EXPECT_EQ(Type1Decrypt(whole, 55665, 0), text);
    EXPECT_NE(key, 55665);
    // The first cipher byte of 0 under 55665 is 55665 >> 8 = 0xD9.
    std::uint8_t zero = 0;
    Type1Encrypt(&zero, 1, 55665);
    EXPECT_EQ(zero, 0xD9);
}

// Values from -107 to 107 take one byte, v + 139. Up to 1131 on either side they take two: 1131 is
// (250 - 247) * 256 + 255 + 108. Beyond that comes 255 and four bytes, high byte first. The table
// holds both sides of each border.
TEST(CsNumber, TheFourTypeOneForms) {
    const std::pair<long, std::vector<std::uint8_t>> cases[] = {
        {0, {139}},
        {107, {246}},
        {-107, {32}},
        {108, {247, 0}},
        {1131, {250, 255}},
        {-108, {251, 0}},
        {-1131, {254, 255}},
        {1132, {255, 0, 0, 4, 108}},
        {1200, {255, 0, 0, 4, 176}},
        {-1132, {255, 255, 255, 251, 148}},
        {40000, {255, 0, 0, 0x9C, 0x40}},
    };
    for (const auto& [v, bytes] : cases) {
        CsBuffer cs;
        ASSERT_TRUE(cs.Start());
        // The half added here shows the direction of the cut: -107 becomes -106.5 and must still
        // be written as -107, so the fraction is dropped downwards and not towards zero. 40000 in
        // 16.16 form needs more than 32 signed bits.
        ASSERT_TRUE(CsNumber(cs, Units(v) + 0x8000));  // the fraction is dropped
        // The first four bytes are the lead bytes that Start puts in, so the number begins at
        // offset 4. Without CS_ENDCHAR the buffer is still plain and can be compared directly.
        EXPECT_EQ(std::vector<std::uint8_t>(cs.Data() + 4, cs.Data() + cs.Length()), bytes) << v;
    }
}

// The commands one CsCommand call writes, read back.
std::vector<std::string> Written(int command, std::initializer_list<Fixed16> args) {
    CsBuffer cs;
    // EXPECT and not ASSERT, because a fatal assertion can return only from a void function.
    EXPECT_TRUE(CsCommand(cs, CS_START));
    EXPECT_TRUE(CsCommand(cs, command, args));
    // CS_ENDCHAR also encrypts the buffer, and CharstringCommands expects encrypted bytes, so it
    // must come last and before the buffer is read.
    EXPECT_TRUE(CsCommand(cs, CS_ENDCHAR));
    auto commands = CharstringCommands(std::vector<std::uint8_t>(cs.Data(), cs.Data() + cs.Length()));
    EXPECT_EQ(commands.back(), "endchar");
    // The closing endchar is taken off so that callers see just what their own command wrote.
    commands.pop_back();
    return commands;
}

// A short form is used when the arguments it leaves out are zero. hsbw needs both y values to be
// zero. hvcurveto needs dy1 and dx3 to be zero, vhcurveto dx1 and dy3; a curve that fits both is
// written as hvcurveto. One that starts and ends horizontally fits neither and keeps all six
// numbers.
TEST(CsCommand, ShortestFormsInTheDocumentedOrder) {
    const auto u = Units;
    struct Case {
        int command;
        // The array behind each list lives as long as cases, since it initializes a member of a
        // local aggregate. A Case copied out of this test would point to an array that is gone.
        std::initializer_list<Fixed16> args;
        const char* expected;
    };
    const Case cases[] = {
        {CS_SBW, {u(10), 0, u(500), 0}, "10 500 hsbw"},
        {CS_SBW, {u(10), u(5), u(500), 0}, "10 5 500 0 sbw"},
        {CS_SBW, {u(10), 0, u(500), u(3)}, "10 0 500 3 sbw"},
        {CS_RLINETO, {u(7), 0}, "7 hlineto"},
        {CS_RLINETO, {0, u(-7)}, "-7 vlineto"},
        {CS_RLINETO, {0, 0}, "0 hlineto"},  // dy = 0 is tested first
        {CS_RLINETO, {u(3), u(4)}, "3 4 rlineto"},
        {CS_RMOVETO, {u(7), 0}, "7 hmoveto"},
        {CS_RMOVETO, {0, u(7)}, "7 vmoveto"},
        {CS_RMOVETO, {u(1), u(2)}, "1 2 rmoveto"},
        {CS_RRCURVETO, {u(1), 0, u(2), u(3), 0, u(4)}, "1 2 3 4 hvcurveto"},
        {CS_RRCURVETO, {0, u(1), u(2), u(3), u(4), 0}, "1 2 3 4 vhcurveto"},
        {CS_RRCURVETO, {0, 0, u(2), u(3), 0, 0}, "0 2 3 0 hvcurveto"},
        {CS_RRCURVETO, {u(1), 0, u(2), u(3), u(4), 0}, "1 0 2 3 4 0 rrcurveto"},
        {CS_CLOSEPATH, {}, "closepath"},
    };
    for (const auto& c : cases) {
        const auto written = Written(c.command, c.args);
        ASSERT_EQ(written.size(), 1u) << c.expected;
        EXPECT_EQ(written[0], c.expected);
    }
}

TEST(CsBuffer, GrowsPastItsFirstThousandBytes) {
    CsBuffer cs;
    ASSERT_TRUE(CsCommand(cs, CS_START));
    // Both numbers lie beyond 1131 and so take five bytes each; with the command byte a line is 11
    // bytes, and 400 of them make 4400.
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(CsCommand(cs, CS_RLINETO, {Units(2000 + i), Units(-3000)}));
    ASSERT_TRUE(CsCommand(cs, CS_ENDCHAR));
    EXPECT_EQ(cs.Length(), 4 + 400 * 11 + 1u);
    const auto commands = CharstringCommands(std::vector<std::uint8_t>(cs.Data(), cs.Data() + cs.Length()));
    // 400 lines and the endchar. Index 399 is the last line, with 2000 + 399 as its dx, so bytes
    // written after the growth are checked too.
    ASSERT_EQ(commands.size(), 401u);
    EXPECT_EQ(commands[399], "2399 -3000 rlineto");
}

// A native outline buffer written by hand.
class Outline {
public:
    // Starts a polygon whose size is just its header for now; Record raises it. Record always
    // extends the latest polygon, so Polygon has to be called first.
    Outline& Polygon(int x, int y) {
        m_polygon = m_bytes.size();
        TTPOLYGONHEADER h{sizeof h, TT_POLYGON_TYPE, {LongToFixed(x << 16), LongToFixed(y << 16)}};
        Append(&h, sizeof h);
        return *this;
    }
    Outline& Record(WORD type, std::initializer_list<std::pair<int, int>> points) {
        const WORD head[2] = {type, static_cast<WORD>(points.size())};
        Append(head, sizeof head);
        for (auto [x, y] : points) {
            const POINTFX p{LongToFixed(x * 65536), LongToFixed(y * 65536)};
            Append(&p, sizeof p);
        }
        // The size counts header and records together and is the first field of the header, so it
        // is rewritten in place after each record.
        const auto cb = static_cast<DWORD>(m_bytes.size() - m_polygon);
        std::memcpy(m_bytes.data() + m_polygon, &cb, sizeof cb);
        return *this;
    }
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

private:
    void Append(const void* p, size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    std::vector<std::uint8_t> m_bytes;
    // An offset and not a pointer, because Append may move the bytes when the vector grows.
    size_t m_polygon = 0;
};

struct Converted {
    int result;
    std::string plain;                   // the decrypted section
    std::vector<std::uint8_t> charstring;  // still encrypted
};

// The font buffer is shared, so it is emptied first; text of an earlier glyph would otherwise be
// found in the section. The trailer is written even when the glyph was refused, so that the
// section can still be read. A refused glyph leaves charstring empty.
Converted Convert(const std::vector<std::uint8_t>& outline, GLYPHMETRICS gm, unsigned code = 0x41) {
    ReleaseFontBuffer();
    PsPrintf("currentfile eexec\n");
    EexecBegin();
    const int result = TTTO_PutT1CharDown(FontContext{}, Type1Font{}, code, gm, outline.data(), outline.size());
    EexecTrailer();
    const auto sections = EexecSections(FontBufferText());
    Converted c{result, sections.plain.at(0), {}};
    const auto strings = Charstrings(c.plain);
    if (!strings.empty()) c.charstring = strings[0].second;
    return c;
}

// The origin's x becomes the side bearing and the cell increment the advance width, the two
// numbers of hsbw.
GLYPHMETRICS Metrics(int originX, int advance) {
    GLYPHMETRICS gm{};
    gm.gmptGlyphOrigin = {originX, 0};
    gm.gmCellIncX = static_cast<std::int16_t>(advance);
    return gm;
}

// Coordinates are cut to whole units first and then subtracted, so cutting errors don't add up. In
// the three-point spline the x values 66.67, 133.33 and 200 become 66, 133 and 200, which gives
// the steps 66, 67 and 67.
TEST(TTTO_PutT1CharDown, OutlinesAsCharstrings) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        Outline outline;
        GLYPHMETRICS gm;
        V expected;
    };
    std::vector<Case> cases;
    cases.push_back({"space: no outline", Outline{}, Metrics(0, 651), V{"0 651 hsbw", "endchar"}});
    cases.push_back({"square of four lines", Outline{}, Metrics(100, 700),
                     V{"100 700 hsbw", "100 vmoveto", "500 hlineto", "500 vlineto", "-500 hlineto", "-500 vlineto",
                       "closepath", "endchar"}});
    // hsbw leaves the current point at (100, 0), so the move to (100, 100) is purely vertical.
    cases.back().outline.Polygon(100, 100).Record(TT_PRIM_LINE, {{600, 100}, {600, 600}, {100, 600}, {100, 100}});
    // Two control points: two cubics meeting at their midpoint (200, 200).
    cases.push_back({"three-point spline", Outline{}, Metrics(0, 500),
                     V{"0 500 hsbw", "0 hmoveto", "66 133 67 67 67 0 rrcurveto", "66 0 67 -67 67 -133 rrcurveto",
                       "closepath", "endchar"}});
    cases.back().outline.Polygon(0, 0).Record(TT_PRIM_QSPLINE, {{100, 200}, {300, 200}, {400, 0}});
    cases.push_back({"horizontal then vertical", Outline{}, Metrics(0, 500),
                     V{"0 500 hsbw", "0 hmoveto", "200 100 100 200 hvcurveto", "closepath", "endchar"}});
    // The quadratic's control (300, 0) gives cubic controls two thirds of the way to it from both
    // ends, (200, 0) and (300, 100). The steps are then 200 0, 100 100 and 0 200, which fits
    // hvcurveto.
    cases.back().outline.Polygon(0, 0).Record(TT_PRIM_QSPLINE, {{300, 0}, {300, 300}});
    cases.push_back({"vertical then horizontal", Outline{}, Metrics(0, 500),
                     V{"0 500 hsbw", "0 hmoveto", "200 100 100 200 vhcurveto", "closepath", "endchar"}});
    cases.back().outline.Polygon(0, 0).Record(TT_PRIM_QSPLINE, {{0, 300}, {300, 300}});
    cases.push_back({"deltas 1200 and -1131", Outline{}, Metrics(0, 1300),
                     V{"0 1300 hsbw", "0 hmoveto", "1200 hlineto", "-1131 vlineto", "closepath", "endchar"}});
    cases.back().outline.Polygon(0, 0).Record(TT_PRIM_LINE, {{1200, 0}, {1200, -1131}});
    // The next polygon moves from where the last one ended, not from its start.
    cases.push_back({"two polygons", Outline{}, Metrics(10, 900),
                     V{"10 900 hsbw", "10 20 rmoveto", "30 hlineto", "closepath", "-20 80 rmoveto", "5 vlineto",
                       "closepath", "endchar"}});
    cases.back().outline.Polygon(20, 20).Record(TT_PRIM_LINE, {{50, 20}});
    cases.back().outline.Polygon(30, 100).Record(TT_PRIM_LINE, {{30, 105}});
    // A difference of two 16-bit coordinates beyond 16 bits keeps its value.
    cases.push_back({"delta of 40000", Outline{}, Metrics(-20000, 1000),
                     V{"-20000 1000 hsbw", "0 hmoveto", "40000 hlineto", "closepath", "endchar"}});
    cases.back().outline.Polygon(-20000, 0).Record(TT_PRIM_LINE, {{20000, 0}});

    // Not const, as Bytes has no const form.
    for (auto& c : cases) {
        const Converted out = Convert(c.outline.Bytes(), c.gm);
        ASSERT_EQ(out.result, 0) << c.what;
        EXPECT_NE(out.plain.find("% TTTO_PutT1CharDown( ) ch:[A] \n/G41 "), std::string::npos) << c.what;
        EXPECT_EQ(CharstringCommands(out.charstring), c.expected) << c.what;
    }
}

// An empty outline is a valid glyph and not an error. The decrypted bytes are four lead bytes, 139
// for 0, the pair 249 31 for 2 * 256 + 31 + 108 = 651, then 13 for hsbw and 14 for endchar: nine
// in all, the length given before RD.
TEST(TTTO_PutT1CharDown, TheSpaceGlyphByteForByte) {
    const Converted out = Convert({}, Metrics(0, 651), 0x20);
    ASSERT_EQ(out.result, 0);
    EXPECT_NE(out.plain.find("/G20 9 RD "), std::string::npos);
    EXPECT_NE(out.plain.find(" ND "), std::string::npos);
    EXPECT_EQ(Type1Decrypt(out.charstring, 4330, 0), (std::vector<std::uint8_t>{71, 36, 181, 202, 139, 249, 31, 13, 14}));
}

TEST(TTTO_PutT1CharDown, RefusesRecordsItCannotConvertOrThatDontFit) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    Outline cubic;
    // This outline is well formed; it is the record type alone that is refused.
    cubic.Polygon(0, 0).Record(TT_PRIM_CSPLINE, {{1, 1}, {2, 2}, {3, 0}});
    Outline line;
    // The base for the damaged copies has 36 bytes: a header of 16, a record head of 4 and two
    // points of 8. Each copy breaks one size, so that one bounds check has to catch it.
    line.Polygon(0, 0).Record(TT_PRIM_LINE, {{5, 5}, {6, 6}});
    std::vector<Case> cases = {{"cubic spline", cubic.Bytes()}};
    auto tooLong = line.Bytes();
    tooLong[0] += 8;  // the polygon claims more than the buffer holds
    cases.push_back({"polygon past the end", tooLong});
    auto shortHeader = line.Bytes();
    shortHeader[0] = 8;  // smaller than its own header
    cases.push_back({"polygon smaller than its header", shortHeader});
    auto manyPoints = line.Bytes();
    // Byte 18 is the low byte of the point count, after the 16-byte header and the 2-byte type.
    // Three points need 28 bytes with the head, but the polygon has 20 left.
    manyPoints[18] = 3;  // three points in the room of two
    cases.push_back({"record past its polygon", manyPoints});
    auto cut = line.Bytes();
    cut.resize(10);
    cases.push_back({"buffer ends inside a header", cut});
    auto stray = line.Bytes();
    stray.resize(sizeof(TTPOLYGONHEADER) + 2);  // room for half a record head
    // The polygon's size is made to agree with the shortened buffer, 18 bytes, so the check of
    // polygon against buffer passes and the two bytes left over must be noticed.
    stray[0] = static_cast<std::uint8_t>(stray.size());
    cases.push_back({"half a record head", stray});
    for (const auto& c : cases) {
        const Converted out = Convert(c.bytes, Metrics(0, 500));
        EXPECT_EQ(out.result, -1) << c.what;
        // No RD means that the refusal came before any part of the charstring reached the font
        // buffer.
        EXPECT_EQ(out.plain.find("RD"), std::string::npos) << c.what;
    }
}

}  // namespace
