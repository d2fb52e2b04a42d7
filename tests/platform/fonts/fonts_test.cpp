/*
 * Checks font enumeration, font creation and glyph outlines through the GDI calls, using fonts
 * installed for the tests and fonts loaded from memory. Enumerate gathers the candidates of a face
 * by way of the Collect callback. SelectedFont keeps a font selected in a device context for the
 * length of a scope, its Outline method fetches the native glyph data, and Parse turns those bytes
 * into polygons while checking their framing. The tests that name an installed face start with
 * VYR_REQUIRE_TEST_FONTS, and a font has to be selected out of its context before it can be
 * deleted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "font_env.h"
#include "platform/fonts/fonts.h"

namespace {

// Registered while the globals are initialised, since googletest wants its environments before
// RUN_ALL_TESTS. The framework owns the object and deletes it, so it must not be deleted here.
testing::Environment* const g_fontEnv = testing::AddGlobalTestEnvironment(new FontEnv);

// One callback's arguments copied by value, so that they can be examined after the enumeration has
// returned.
struct Seen {
    LOGFONTA lf;
    NEWTEXTMETRICA tm;
    DWORD type;
    std::string style;
};

// The LOGFONTA passed in is the first member of an ENUMLOGFONTEXA, which is how the style name
// behind it is reached. The LPARAM carries the address of the caller's vector. The static_cast of
// the metrics compiles only because NEWTEXTMETRICA derives from TEXTMETRICA in these headers.
int Collect(const LOGFONTA* lf, const TEXTMETRICA* tm, DWORD type, LPARAM p) {
    const auto* ex = reinterpret_cast<const ENUMLOGFONTEXA*>(lf);
    reinterpret_cast<std::vector<Seen>*>(p)->push_back(
        {*lf, *static_cast<const NEWTEXTMETRICA*>(tm), type, reinterpret_cast<const char*>(ex->elfStyle)});
    // A non-zero result asks for the next candidate; zero would end the enumeration after the
    // first.
    return 1;
}

// Returns the candidates in the order of the callbacks, which the tests below index into. The
// result is empty when nothing matches the face and character set.
std::vector<Seen> Enumerate(const char* face, BYTE charSet = DEFAULT_CHARSET) {
    LOGFONTA lf{};
    lf.lfCharSet = charSet;
    // Copies at most LF_FACESIZE - 1 characters; the zeroed structure supplies the terminator for
    // a longer name.
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    std::vector<Seen> seen;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExA(dc, &lf, Collect, reinterpret_cast<LPARAM>(&seen), 0);
    ReleaseDC(nullptr, dc);
    return seen;
}

// A FIXED holds its fraction first and its whole part second, so {0, 1} is 1.0 and the matrix
// reads 1, 0, 0, 1.
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

TEST(EnumFontFamiliesEx, EveryStyleOfTheFamilyOncePerCharacterSet) {
    VYR_REQUIRE_TEST_FONTS();
    struct Case {
        const char* face;
        BYTE charSet;
        // weight, italic, charset, font type of each candidate in order
        std::vector<std::tuple<LONG, bool, BYTE, DWORD>> expected;
    };
    // Character set 128 is SHIFTJIS_CHARSET and font type 4 is TRUETYPE_FONTTYPE. With
    // DEFAULT_CHARSET a font is reported once for each set it supports, so IPAGothic's single
    // style comes twice, as 128 and as 0. Naming a set keeps just that one, which leaves DejaVu
    // Sans with no candidate for Shift-JIS. Face names match without regard to case.
    const Case cases[] = {
        // The condensed and light fonts are families of their own.
        {"DejaVu Sans", DEFAULT_CHARSET,
         {{400, false, 0, TRUETYPE_FONTTYPE}, {400, true, 0, TRUETYPE_FONTTYPE},
          {700, false, 0, TRUETYPE_FONTTYPE}, {700, true, 0, TRUETYPE_FONTTYPE}}},
        {"dejavu SANS", DEFAULT_CHARSET, {{400, false, 0, 4}, {400, true, 0, 4}, {700, false, 0, 4}, {700, true, 0, 4}}},
        {"IPAGothic", DEFAULT_CHARSET, {{400, false, 128, 4}, {400, false, 0, 4}}},
        {"IPAGothic", SHIFTJIS_CHARSET, {{400, false, 128, 4}}},
        {"DejaVu Sans", SHIFTJIS_CHARSET, {}},
        {"VyrBitmapTest", DEFAULT_CHARSET, {{400, false, 0, RASTER_FONTTYPE}}},
        {"Vyr Type One", DEFAULT_CHARSET, {{400, false, 0, 0}}},
        {"Vyr Cubic", DEFAULT_CHARSET, {{400, false, 0, TRUETYPE_FONTTYPE}}},
        {"No Such Face", DEFAULT_CHARSET, {}},
        {"", DEFAULT_CHARSET, {}},
    };
    for (const auto& c : cases) {
        const auto seen = Enumerate(c.face, c.charSet);
        // Has to be an ASSERT, because the loop below indexes the expected list by the number of
        // candidates seen.
        ASSERT_EQ(seen.size(), c.expected.size()) << c.face;
        for (size_t i = 0; i < seen.size(); ++i) {
            const auto& [weight, italic, charSet, type] = c.expected[i];
            EXPECT_EQ(seen[i].lf.lfWeight, weight) << c.face << " " << i;
            EXPECT_EQ(seen[i].lf.lfItalic != 0, italic) << c.face << " " << i;
            EXPECT_EQ(seen[i].lf.lfCharSet, charSet) << c.face << " " << i;
            EXPECT_EQ(seen[i].tm.tmCharSet, charSet) << c.face << " " << i;
            EXPECT_EQ(seen[i].type, type) << c.face << " " << i;
        }
    }
}

TEST(EnumFontFamiliesEx, MetricsInFontUnits) {
    VYR_REQUIRE_TEST_FONTS();
    const auto seen = Enumerate("DejaVu Sans");
    ASSERT_FALSE(seen.empty());
    // The order is the one fixed by the test above: index 0 is the regular style and index 3 the
    // bold italic.
    const Seen& book = seen[0];
    EXPECT_STREQ(book.lf.lfFaceName, "DejaVu Sans");
    EXPECT_EQ(book.style, "Book");
    // The em is 2048 units, and the ascent, descent and cell height below are in those same units,
    // not in pixels.
    EXPECT_EQ(book.tm.ntmSizeEM, 2048u);
    EXPECT_EQ(book.tm.tmHeight, book.tm.tmAscent + book.tm.tmDescent);
    EXPECT_EQ(book.tm.ntmCellHeight, static_cast<UINT>(book.tm.tmHeight));
    EXPECT_GT(book.tm.tmAscent, 1500);
    EXPECT_EQ(book.tm.tmFirstChar, 0x20);
    EXPECT_EQ(book.tm.tmLastChar, 0xFF);
    EXPECT_EQ(book.tm.ntmFlags & (NTM_REGULAR | NTM_BOLD | NTM_ITALIC), NTM_REGULAR);
    EXPECT_EQ(seen[3].tm.ntmFlags & (NTM_REGULAR | NTM_BOLD | NTM_ITALIC), NTM_BOLD | NTM_ITALIC);
    // The two lowest bits hold the pitch and the higher ones the family, so the family is masked
    // off before comparing.
    EXPECT_EQ(book.lf.lfPitchAndFamily & 3, VARIABLE_PITCH);
    EXPECT_EQ(Enumerate("DejaVu Sans Mono")[0].lf.lfPitchAndFamily & 3, FIXED_PITCH);
}

TEST(EnumFontFamiliesEx, TheCallbackStopsIt) {
    VYR_REQUIRE_TEST_FONTS();
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    int calls = 0;
    // Captures nothing, so it converts to the plain function pointer the call expects; the counter
    // travels through the LPARAM.
    auto once = [](const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM p) {
        ++*reinterpret_cast<int*>(p);
        return 0;
    };
    // The enumeration returns the callback's last result, here 0. This family has four candidates,
    // so a count of 1 shows that the zero stopped it. A null device context is accepted.
    EXPECT_EQ(EnumFontFamiliesExA(nullptr, &lf, once, reinterpret_cast<LPARAM>(&calls), 0), 0);
    EXPECT_EQ(calls, 1);
}

// The outline of one code, as polygons of (record type, points) in whole
// font units; fractions are kept as halves.
struct Polygon {
    // Where the contour begins. It is held apart from the records, each of which goes on from the
    // last point before it.
    std::pair<double, double> start;
    std::vector<std::pair<WORD, std::vector<std::pair<double, double>>>> records;
};

// Walks the buffer polygon by polygon. Each header's cb counts the header and all its records, so
// a rectangle takes 16 bytes of header, 4 of record head and 3 points of 8 bytes, 44 in all. The
// expectations make this a check of the format as well as a reader.
std::vector<Polygon> Parse(const std::vector<BYTE>& buf) {
    std::vector<Polygon> out;
    // Turns a signed 16.16 number into a double: whole part 2 with fraction 0x8000 becomes 2.5.
    auto fx = [](const POINTFX& p) { return std::pair{FixedToLong(p.x) / 65536.0, FixedToLong(p.y) / 65536.0}; };
    size_t at = 0;
    while (at + sizeof(TTPOLYGONHEADER) <= buf.size()) {
        TTPOLYGONHEADER h;
        // Copied out, not cast in place, so that the reading does not depend on the alignment of
        // the byte buffer.
        std::memcpy(&h, buf.data() + at, sizeof h);
        EXPECT_EQ(h.dwType, TT_POLYGON_TYPE);
        EXPECT_LE(at + h.cb, buf.size());
        Polygon p{fx(h.pfxStart), {}};
        size_t r = at + sizeof h;
        // A record is a WORD type, a WORD point count and then that many 8-byte points.
        while (r + 4 <= at + h.cb) {
            WORD head[2];
            std::memcpy(head, buf.data() + r, 4);
            std::vector<std::pair<double, double>> pts;
            for (WORD i = 0; i < head[1]; ++i) {
                POINTFX q;
                std::memcpy(&q, buf.data() + r + 4 + 8 * i, 8);
                pts.push_back(fx(q));
            }
            p.records.emplace_back(head[0], pts);
            r += 4 + 8u * head[1];
        }
        // The records must fill the polygon exactly, with neither a gap nor an overrun at its end.
        EXPECT_EQ(r, at + h.cb);
        out.push_back(p);
        at += h.cb;
    }
    // The same holds for the whole buffer: the polygons account for every byte of the returned
    // size.
    EXPECT_EQ(at, buf.size());
    return out;
}

// Owns a device context and a font for one scope. The constructor does not fail when no font is
// found; callers ask Ok, or let Outline report the error.
class SelectedFont {
public:
    explicit SelectedFont(const char* face, LONG weight = FW_NORMAL, BYTE italic = 0, BYTE charSet = DEFAULT_CHARSET) {
        LOGFONTA lf{};
        lf.lfHeight = 2048;
        lf.lfWeight = weight;
        lf.lfItalic = italic;
        lf.lfCharSet = charSet;
        // Restricts the match to TrueType fonts, so asking for an installed bitmap face gives a
        // null font.
        lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        m_dc = GetDC(nullptr);
        m_font = CreateFontIndirectA(&lf);
        // The previous object is kept for the destructor, which must put it back first:
        // DeleteObject refuses a font that is still selected.
        if (m_font != nullptr) m_previous = SelectObject(m_dc, m_font);
    }
    ~SelectedFont() {
        if (m_font != nullptr) {
            SelectObject(m_dc, m_previous);
            EXPECT_TRUE(DeleteObject(m_font));
        }
        ReleaseDC(nullptr, m_dc);
    }
    bool Ok() const { return m_font != nullptr; }
    HDC Dc() const { return m_dc; }
    HFONT Font() const { return m_font; }

    // Asks for the size with an empty buffer, then fetches the data with one of that size. Both
    // calls fill gm. A glyph without contours gives 0 and an empty buf, while GDI_ERROR leaves buf
    // with its former contents, so the result has to be tested before buf is parsed.
    DWORD Outline(UINT code, GLYPHMETRICS& gm, std::vector<BYTE>& buf) const {
        const DWORD n = GetGlyphOutlineA(m_dc, code, GGO_NATIVE, &gm, 0, nullptr, &kIdentity);
        if (n == GDI_ERROR) return n;
        buf.assign(n, 0);
        return GetGlyphOutlineA(m_dc, code, GGO_NATIVE, &gm, n, buf.data(), &kIdentity);
    }

private:
    HDC m_dc = nullptr;
    HFONT m_font = nullptr;
    HGDIOBJ m_previous = nullptr;
};

TEST(GetGlyphOutline, StraightAndCurvedContoursInFontUnits) {
    VYR_REQUIRE_TEST_FONTS();
    SelectedFont font("DejaVu Sans");
    ASSERT_TRUE(font.Ok());
    GLYPHMETRICS gm{};
    std::vector<BYTE> buf;

    // 'l' is one rectangle: the start and three more corners, the closing edge implied.
    ASSERT_NE(font.Outline('l', gm, buf), GDI_ERROR);
    auto polys = Parse(buf);
    ASSERT_EQ(polys.size(), 1u);
    ASSERT_EQ(polys[0].records.size(), 1u);
    EXPECT_EQ(polys[0].records[0].first, TT_PRIM_LINE);
    EXPECT_EQ(polys[0].records[0].second.size(), 3u);
    // Four corners with just two distinct x and two distinct y values make an upright rectangle.
    std::set<double> xs, ys;
    xs.insert(polys[0].start.first);
    ys.insert(polys[0].start.second);
    for (auto [x, y] : polys[0].records[0].second) xs.insert(x), ys.insert(y);
    EXPECT_EQ(xs.size(), 2u);
    EXPECT_EQ(ys.size(), 2u);
    // The glyph origin is the upper left corner of the black box, so it is compared with the
    // smallest x and, as y grows upwards, with the largest y.
    EXPECT_EQ(*xs.begin(), gm.gmptGlyphOrigin.x);
    EXPECT_EQ(*ys.rbegin(), gm.gmptGlyphOrigin.y);
    EXPECT_EQ(*xs.rbegin() - *xs.begin(), gm.gmBlackBoxX);
    EXPECT_EQ(*ys.begin(), 0);
    EXPECT_EQ(gm.gmCellIncY, 0);
    EXPECT_GT(gm.gmCellIncX, 400);

    // 'o' is two closed curves; every spline ends on the curve and the last
    // record of each ends at its start.
    ASSERT_NE(font.Outline('o', gm, buf), GDI_ERROR);
    polys = Parse(buf);
    ASSERT_EQ(polys.size(), 2u);
    for (const auto& p : polys) {
        bool spline = false;
        for (const auto& [type, pts] : p.records) {
            EXPECT_TRUE(type == TT_PRIM_LINE || type == TT_PRIM_QSPLINE);
            // A quadratic record needs at least a control point and an end point.
            spline = spline || (type == TT_PRIM_QSPLINE && pts.size() >= 2);
        }
        EXPECT_TRUE(spline);
        // Here the closing point is written out, unlike the straight contour above, whose last
        // edge is implied.
        EXPECT_EQ(p.records.back().second.back(), p.start);
    }

    // The space has no outline but its advance.
    EXPECT_EQ(font.Outline(' ', gm, buf), 0u);
    // The metrics are filled in even though the outline takes no bytes.
    EXPECT_GT(gm.gmCellIncX, 0);
}

TEST(GetGlyphOutline, CubicOutlinesAsCubicRecords) {
    VYR_REQUIRE_TEST_FONTS();
    SelectedFont font("Vyr Cubic");
    ASSERT_TRUE(font.Ok());
    GLYPHMETRICS gm{};
    std::vector<BYTE> buf;
    ASSERT_NE(font.Outline('o', gm, buf), GDI_ERROR);
    const auto polys = Parse(buf);
    ASSERT_EQ(polys.size(), 2u);
    for (const auto& p : polys)
        for (const auto& [type, pts] : p.records) {
            EXPECT_TRUE(type == TT_PRIM_LINE || type == TT_PRIM_CSPLINE);
            if (type == TT_PRIM_CSPLINE) {
                // A cubic segment is two control points and an end point, so a record of several
                // segments holds a multiple of three.
                EXPECT_EQ(pts.size() % 3, 0u);
            }
        }
}

// A contour of control points only: it starts at the midpoint of its last
// and first points and goes round through all of them back there.
TEST(GetGlyphOutline, AContourWithoutPointsOnTheCurve) {
    const std::string bytes = ReadText(std::string(VYR_SOURCE_DIR) + "/tests/data/fonts/vyrround.ttf");
    HFONT font = CreateFontFromMemory(bytes.data(), bytes.size(), ANSI_CHARSET);
    ASSERT_NE(font, nullptr);
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    GLYPHMETRICS gm{};
    const DWORD n = GetGlyphOutlineA(dc, 'O', GGO_NATIVE, &gm, 0, nullptr, &kIdentity);
    ASSERT_NE(n, GDI_ERROR);
    // Sized from the query just made; the check for GDI_ERROR must come first, since that value
    // read as a size would be about four thousand million bytes.
    std::vector<BYTE> buf(n);
    ASSERT_EQ(GetGlyphOutlineA(dc, 'O', GGO_NATIVE, &gm, n, buf.data(), &kIdentity), n);
    const auto polys = Parse(buf);
    ASSERT_EQ(polys.size(), 1u);
    // The last control point is (0, 1000) and the first (0, 0), so their midpoint (0, 500) is the
    // start.
    EXPECT_EQ(polys[0].start, (std::pair<double, double>{0, 500}));
    ASSERT_EQ(polys[0].records.size(), 1u);
    EXPECT_EQ(polys[0].records[0].first, TT_PRIM_QSPLINE);
    // In a quadratic record all points but the last are control points, with the curve passing
    // through the midpoint of each neighbouring pair. Between (0, 0) and (1000, 0) that is (500,
    // 0), which is not stored.
    const std::vector<std::pair<double, double>> expected = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 500}};
    EXPECT_EQ(polys[0].records[0].second, expected);
    EXPECT_EQ(gm.gmCellIncX, 1100);
    SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
}

TEST(GetGlyphOutline, CodesInTheFontsCodePage) {
    VYR_REQUIRE_TEST_FONTS();
    SelectedFont latin("DejaVu Sans");
    SelectedFont japanese("IPAGothic", FW_NORMAL, 0, SHIFTJIS_CHARSET);
    ASSERT_TRUE(latin.Ok() && japanese.Ok());
    GLYPHMETRICS gm{};
    std::vector<BYTE> buf;
    struct Case {
        // Held by reference, since a SelectedFont releases its handles when it is destroyed; both
        // fonts outlive the table.
        const SelectedFont& font;
        UINT code;
        bool found;
    };
    const Case cases[] = {
        {latin, 0x80, true},      // the euro sign in 1252
        {latin, 0xE9, true},      // e acute
        {latin, 0x81, false},     // undefined in 1252
        {latin, 0x93FA, false},   // no double-byte codes in 1252
        {latin, 0x3042, false},   // a Unicode value is not a code
        {japanese, 0x93FA, true}, // U+65E5 in 932
        {japanese, 0x82A0, true}, // hiragana a
        {japanese, 0xB1, true},   // half-width katakana
        {japanese, 0x93, false},  // a lead byte alone
        {japanese, 0x41, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.font.Outline(c.code, gm, buf) != GDI_ERROR, c.found) << std::hex << c.code;
}

TEST(GetGlyphOutline, RefusesWhatItCannotDo) {
    VYR_REQUIRE_TEST_FONTS();
    SelectedFont font("DejaVu Sans");
    ASSERT_TRUE(font.Ok());
    GLYPHMETRICS gm{};
    // Eight bytes cannot hold even the 16-byte polygon header, so no outline fits.
    BYTE small[8];
    const MAT2 doubled{{0, 2}, {0, 0}, {0, 0}, {0, 2}};
    EXPECT_EQ(GetGlyphOutlineA(font.Dc(), 'A', GGO_NATIVE, &gm, 0, nullptr, &doubled), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(font.Dc(), 'A', GGO_NATIVE, &gm, 0, nullptr, nullptr), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(font.Dc(), 'A', 1 /* bitmap */, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(font.Dc(), 'A', GGO_NATIVE, &gm, sizeof small, small, &kIdentity), GDI_ERROR);
    // A request for metrics alone succeeds with 0, as there is no outline data to return.
    EXPECT_EQ(GetGlyphOutlineA(font.Dc(), 'A', GGO_METRICS, &gm, 0, nullptr, &kIdentity), 0u);
    // The stock font of a fresh context has no glyphs.
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_NATIVE, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    ReleaseDC(nullptr, dc);
    // A font still selected is not freed.
    EXPECT_FALSE(DeleteObject(font.Font()));
}

TEST(CreateFontIndirect, TheClosestStyleElseASyntheticOne) {
    VYR_REQUIRE_TEST_FONTS();
    GLYPHMETRICS regular{}, bold{}, synthetic{}, slanted{};
    std::vector<BYTE> buf, slantBuf, regularBuf;
    // The temporary SelectedFont lives to the end of the statement, so its font is deselected and
    // deleted as soon as the outline has been copied to the buffer.
    ASSERT_NE(SelectedFont("DejaVu Sans").Outline('l', regular, regularBuf), GDI_ERROR);
    ASSERT_NE(SelectedFont("DejaVu Sans", FW_BOLD).Outline('l', bold, buf), GDI_ERROR);
    // The installed bold font, not an emboldened regular one.
    EXPECT_GT(bold.gmBlackBoxX, regular.gmBlackBoxX);
    // 2048 / 24 is 85 units in integer division; a box wider by exactly that would point to the
    // synthetic bold.
    EXPECT_NE(bold.gmBlackBoxX, regular.gmBlackBoxX + 2048 / 24);

    // IPAGothic has neither bold nor italic: emboldened by a 24th of the em,
    // slanted by tan 12 degrees (0x366A in 16.16) of each point's height.
    GLYPHMETRICS ipa{};
    std::vector<BYTE> ipaBuf;
    ASSERT_NE(SelectedFont("IPAGothic").Outline('l', ipa, ipaBuf), GDI_ERROR);
    ASSERT_NE(SelectedFont("IPAGothic", FW_BOLD).Outline('l', synthetic, buf), GDI_ERROR);
    // The box may differ by one unit through rounding, but the advance below must grow by exactly
    // 85.
    EXPECT_NEAR(synthetic.gmBlackBoxX, ipa.gmBlackBoxX + 2048 / 24, 1);
    EXPECT_EQ(synthetic.gmCellIncX, ipa.gmCellIncX + 2048 / 24);
    // Any non-zero lfItalic asks for italic, not just 1.
    ASSERT_NE(SelectedFont("IPAGothic", FW_NORMAL, 255).Outline('l', slanted, slantBuf), GDI_ERROR);
    EXPECT_EQ(slanted.gmCellIncX, ipa.gmCellIncX);
    const auto upright = Parse(ipaBuf), oblique = Parse(slantBuf);
    ASSERT_EQ(upright.size(), oblique.size());
    for (size_t i = 0; i < upright.size(); ++i) {
        // 0x366A is 13930, and divided by 65536 that is about 0.2126, so a point 1000 units up
        // moves some 213 units to the right. The height itself stays the same, which is why y is
        // compared exactly and x within one unit.
        auto shear = [](std::pair<double, double> p) { return std::pair{p.first + p.second * 0x366A / 65536.0, p.second}; };
        const auto s0 = shear(upright[i].start);
        EXPECT_NEAR(oblique[i].start.first, s0.first, 1);
        EXPECT_EQ(oblique[i].start.second, s0.second);
        // Slanting must keep the structure of the outline; equal counts also make the indexing
        // below valid.
        ASSERT_EQ(upright[i].records.size(), oblique[i].records.size());
        for (size_t r = 0; r < upright[i].records.size(); ++r) {
            ASSERT_EQ(upright[i].records[r].second.size(), oblique[i].records[r].second.size());
            for (size_t k = 0; k < upright[i].records[r].second.size(); ++k)
                EXPECT_NEAR(oblique[i].records[r].second[k].first, shear(upright[i].records[r].second[k]).first, 1);
        }
    }

    // No font for a missing face, and none but TrueType with OUT_TT_ONLY_PRECIS.
    EXPECT_FALSE(SelectedFont("No Such Face").Ok());
    // The bitmap face is there, as the enumeration test shows, but it is not TrueType.
    EXPECT_FALSE(SelectedFont("VyrBitmapTest").Ok());
}

TEST(GetGlyphOutline, DamagedFontsGiveErrorsOrBoundedOutlines) {
    VYR_REQUIRE_TEST_FONTS();
    SelectedFont font("Vyr Damaged");
    ASSERT_TRUE(font.Ok());
    GLYPHMETRICS gm{};
    std::vector<BYTE> buf;
    int failed = 0;
    for (UINT c = 0x20; c < 0x100; ++c) {
        const DWORD n = font.Outline(c, gm, buf);
        // Codes that fail are counted and passed over, as buf then holds nothing belonging to this
        // code.
        if (n == GDI_ERROR) {
            ++failed;
            continue;
        }
        Parse(buf);  // every record inside its polygon
    }
    // Without a single failure the damaged glyphs would not have been exercised at all.
    EXPECT_GT(failed, 0);
}

TEST(CreateFontFromMemory, TakesOnlyFontBytes) {
    VYR_REQUIRE_TEST_FONTS();
    const std::string bytes = ReadText(kDejaVuSans);
    HFONT font = CreateFontFromMemory(bytes.data(), bytes.size(), ANSI_CHARSET);
    ASSERT_NE(font, nullptr);
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    GLYPHMETRICS gm{};
    EXPECT_NE(GetGlyphOutlineA(dc, 'A', GGO_NATIVE, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    SelectObject(dc, previous);
    // Succeeds because the font was selected out of the context on the line before.
    EXPECT_TRUE(DeleteObject(font));
    ReleaseDC(nullptr, dc);
    const std::string junk(1000, 'x');
    EXPECT_EQ(CreateFontFromMemory(junk.data(), junk.size(), ANSI_CHARSET), nullptr);
    // The beginning of a real font is not enough: its first 100 bytes are refused like the junk
    // above.
    EXPECT_EQ(CreateFontFromMemory(bytes.data(), 100, ANSI_CHARSET), nullptr);
}

}  // namespace
