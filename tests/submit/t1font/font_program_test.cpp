/*
 * Checks whole font programs made from installed faces, from the choice of the font to the
 * finished PostScript text. Most tests call Convert, split the program into its eexec sections and
 * look at the glyph names and the text around them. Replay and FromOutline turn the written
 * commands and the platform's outline into the same list of absolute segments, so the two can be
 * compared point by point. At the end t1disasm and fontforge read the programs as independent
 * judges. Tests are skipped or failed by the VYR_REQUIRE macros before they touch a font or tool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "submit/t1font/font_select.h"
#include "t1font_fixture.h"
#include "type1_reader.h"

namespace {

// Registered during static initialization, so the environment is known before the tests run.
// GoogleTest owns the object and deletes it.
testing::Environment* const g_fontEnv = testing::AddGlobalTestEnvironment(new FontEnv);

// Each entry is a FIXED with the fraction first, so {0, 1} is 1.0. The outline comes back without
// scaling or rotation.
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Keeps the order in which the glyphs stand in the section, so the tests check the download order
// as well as the set.
std::vector<std::string> GlyphNames(const std::string& plain) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Charstrings(plain)) names.push_back(name);
    return names;
}

TEST(ConvertStampFont, DownloadsEachCodeOnce) {
    VYR_REQUIRE_TEST_FONTS();
    // A is repeated and a line end follows, yet just the space, A and B may be downloaded.
    const Conversion c = Convert(" AAB\r\n", "DejaVu Sans", 0);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.name.composite, 0);
    EXPECT_EQ(c.name.charSet, 0);
    EXPECT_EQ(std::strncmp(c.name.name, "HVBTT", 5), 0);
    const Sections s = EexecSections(c.program);
    // The first section is the base font with .notdef alone; the second reopens that font by name
    // and adds the glyphs.
    ASSERT_EQ(s.plain.size(), 2u);
    EXPECT_FALSE(s.unterminated);
    EXPECT_EQ(GlyphNames(s.plain[0]), std::vector<std::string>{".notdef"});
    EXPECT_EQ(GlyphNames(s.plain[1]), (std::vector<std::string>{"G20", "G41", "G42"}));
    // Position 0: the font and its two dictionaries must be open before the first glyph is defined
    // in them.
    EXPECT_EQ(s.plain[1].find(std::string("/") + c.name.name + " findfont dup\n/Private get begin\n/CharStrings get begin\n"), 0u);
    // The program starts as a PostScript file and ends with the style flags.
    EXPECT_EQ(c.program.rfind("%!PS\n/FEbuf 2 string def\n", 0), 0u);
    const std::string tail = "% ---- TTTO_DownLoadChars\n/ZELTTFlagBold false def\n/ZELTTFlagItalic false def\n"
                             "/ZELTTFlagUnderline false def\n";
    // The tail is compared at the very end of the program, so text written after the flags would
    // fail here too.
    EXPECT_EQ(c.program.substr(c.program.size() - tail.size()), tail);
    EXPECT_NE(c.program.find("/FontName /" + std::string(c.name.name) + " def\n"), std::string::npos);
    // Outlines are kept in the font's own units, 2048 to the em, and the matrix scales them to a
    // size of one.
    EXPECT_NE(c.program.find("/FontMatrix [1 2048 div 0 0 1 2048 div 0 0] def\n"), std::string::npos);
    EXPECT_NE(c.program.find("/Weight (Normal) def\n/ItalicAngle 0 def\n/isFixedPitch false def\n"), std::string::npos);
    EXPECT_NE(c.program.find("32 255 FE\n"), std::string::npos);
    // The pitch bits alone decide, not the family bits beside them.
    EXPECT_NE(Convert(" A", "DejaVu Sans Mono", 0).program.find("/isFixedPitch true def\n"), std::string::npos);
    // Lines on standard output start with '%', which makes them comments to a PostScript reader;
    // the trace on standard error has no such mark.
    EXPECT_NE(c.out.find("%TTTO_EnumFontFamExProc:   lfWeight         [400]\n"), std::string::npos);
    EXPECT_NE(c.out.find("%TTTO_EnumFontFamExProc: tmCharSet          [0]\n"), std::string::npos);
    EXPECT_NE(c.err.find("TTTO_EnumFontFamExProc: lfFaceName[DejaVu Sans]\n"), std::string::npos);
    // Counts the trace lines of the downloads. The sections would not show a glyph that was made
    // twice if the second replaced the first, but the trace does.
    size_t downloads = 0;
    for (size_t at = c.err.find("TTTO_DownLoadChar( "); at != std::string::npos; at = c.err.find("TTTO_DownLoadChar( ", at + 1))
        ++downloads;
    EXPECT_EQ(downloads, 3u);
    EXPECT_NE(c.err.find(", 0x42 )\n----\n"), std::string::npos);
}

// In style, 1 is bold, 2 italic and 4 underline. The selected font takes up bold and italic,
// either from a matching face or by asking for them when the font is created, so their flags stay
// false in all cases. Underline is not part of the glyphs and is left in remaining for the
// program's flag.
TEST(ConvertStampFont, TheStyleComesFromTheChosenFontElseASyntheticOne) {
    VYR_REQUIRE_TEST_FONTS();
    struct Case {
        const char* face;
        int style;
        int best;  // score of the chosen candidate
        LONG weight;
        bool italic;
        const char* weightName;
        const char* flags;
    };
    const Case cases[] = {
        {"DejaVu Sans", 0, 10, 400, false, "Normal", "Bold false;Italic false;Underline false"},
        {"DejaVu Sans", 1, 10, 700, false, "Bold", "Bold false;Italic false;Underline false"},
        {"DejaVu Sans", 2, 10, 400, true, "Normal", "Bold false;Italic false;Underline false"},
        {"DejaVu Sans", 3, 5, 700, true, "Bold", "Bold false;Italic false;Underline false"},
        {"DejaVu Sans", 4, 10, 400, false, "Normal", "Bold false;Italic false;Underline true"},
        // Only a regular font: bold and italic are made when the font is created.
        {"IPAGothic", 1, 0, 700, false, "Bold", "Bold false;Italic false;Underline false"},
        {"IPAGothic", 2, 0, 400, true, "Normal", "Bold false;Italic false;Underline false"},
        {"IPAGothic", 7, 0, 700, true, "Bold", "Bold false;Italic false;Underline true"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.face) + " style " + std::to_string(c.style);
        // SelectTrueTypeFont writes its report to both streams. It is caught and dropped here to
        // keep it out of the test's output.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto ctx = SelectTrueTypeFont(c.face, c.style);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        ASSERT_NE(ctx, nullptr) << what;
        EXPECT_EQ(ctx->best, c.best) << what;
        EXPECT_EQ(ctx->logFont.lfWeight, c.weight) << what;
        EXPECT_EQ(ctx->logFont.lfItalic != 0, c.italic) << what;
        EXPECT_EQ(ctx->remaining, c.style & 4) << what;
        ReleaseTrueTypeFont(ctx);

        const Conversion conv = Convert(" l", c.face, c.style);
        ASSERT_EQ(conv.result, 0) << what;
        std::string flags = c.flags, expected;
        // Turns a list such as "Bold false;Italic false" into "/ZELTTFlagBold false def" and so
        // on, a line for each entry. After the last entry find gives npos, which is cut to the
        // size, and at then moves past the end and stops the loop.
        for (size_t at = 0; at < flags.size();) {
            const size_t end = std::min(flags.find(';', at), flags.size());
            const std::string f = flags.substr(at, end - at);
            expected += "/ZELTTFlag" + f.substr(0, f.find(' ')) + " " + f.substr(f.find(' ') + 1) + " def\n";
            at = end + 1;
        }
        EXPECT_EQ(conv.program.substr(conv.program.size() - expected.size()), expected) << what;
        EXPECT_NE(conv.program.find(std::string("/Weight (") + c.weightName + ")"), std::string::npos) << what;
    }
}

// The em is 2048 units, and 2048 / 24 is 85 when cut, so 1024 becomes 1109. The side bearing stays
// at 432.
TEST(ConvertStampFont, ASyntheticBoldGlyphAdvancesFurther) {
    VYR_REQUIRE_TEST_FONTS();
    auto advance = [](int style) {
        const Conversion c = Convert(" l", "IPAGothic", style);
        // Section 1 holds the downloaded glyphs. Index 0 is the space, so index 1 is the letter l.
        const auto strings = Charstrings(EexecSections(c.program).plain.at(1));
        return CharstringCommands(strings.at(1).second).at(0);  // "sbx wx hsbw"
    };
    EXPECT_EQ(advance(0), "432 1024 hsbw");
    EXPECT_EQ(advance(1), "432 1109 hsbw");  // a 24th of the em further
}

// In a composite font the lead byte chooses the font and the trail byte the glyph. 0x93FA
// therefore becomes GFA in DBCS93, while the single-byte space goes to DBCS0.
TEST(ConvertStampFont, AShiftJisFaceGivesACompositeFontByLeadByte) {
    VYR_REQUIRE_TEST_FONTS();
    // The lead bytes are Shift-JIS's even where the system's code page is 1252.
    ScopedEnv western("VYR_SYSTEM_LANGID", "0409");
    const Conversion c = Convert(" \x93\xFA", "IPAGothic", 0);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.name.composite, 1);
    EXPECT_EQ(c.name.charSet, 128);
    const Sections s = EexecSections(c.program);
    ASSERT_EQ(s.plain.size(), 2u);
    const std::string& glyphs = s.plain[1];
    EXPECT_EQ(GlyphNames(glyphs), (std::vector<std::string>{"G20", "GFA"}));
    const size_t base = glyphs.find("/DBCS0 findfont dup\n/Private get begin\n/CharStrings get begin\n");
    // The two "end" close the CharStrings and Private dictionaries of the font before. Without
    // them the next font's dictionaries would be stacked on top of those still open.
    const size_t lead = glyphs.find(" end end /DBCS93 findfont dup\n/Private get begin\n/CharStrings get begin\n");
    ASSERT_NE(base, std::string::npos);
    ASSERT_NE(lead, std::string::npos);
    // The order matters, because a glyph is defined in whichever font is open: DBCS0, its space,
    // DBCS93, then the kanji.
    EXPECT_LT(base, glyphs.find("/G20 "));
    EXPECT_LT(glyphs.find("/G20 "), lead);
    EXPECT_LT(lead, glyphs.find("/GFA "));
    // DBCS0, a copy of it per lead byte, then the composite font.
    EXPECT_EQ(c.program.find("/DBCSsave save def\n11 dict begin\n"), c.program.find("/DBCSsave"));
    EXPECT_NE(c.program.find("/FontName /DBCS0 def\n"), std::string::npos);
    EXPECT_NE(c.program.find("32 254 FE\n"), std::string::npos);
    EXPECT_NE(c.program.find("/DBCS0 findfont /DBCS81 GreDupT1Font \n/DBCS0 findfont /DBCS82 GreDupT1Font "),
              std::string::npos);
    // 0xFC is the last lead byte, so the composite font begins right after its copy.
    EXPECT_NE(c.program.find("/DBCS0 findfont /DBCSFC GreDupT1Font DBCSFont begin\n"), std::string::npos);
    // 0xA0 lies between the two lead byte ranges, 0x81 to 0x9F and 0xE0 to 0xFC, and must get no
    // font.
    EXPECT_EQ(c.program.find("/DBCSA0 GreDupT1Font"), std::string::npos);
    EXPECT_NE(c.program.find("/FontName /" + std::string(c.name.name) + " def\n/FontType 0 def\n"), std::string::npos);
    // FMapType 2 is the mapping by two bytes: the first goes through Encoding to an entry of
    // FDepVector, the second is the character in that font.
    EXPECT_NE(c.program.find("/FMapType 2 def \n/Encoding DBCSEnc def \n/FDepVector\n[/DBCS0 findfont\n"),
              std::string::npos);
}

// The number after the five letters of the prefix goes up by one with each conversion, so two
// fonts in one job can't share a name. No other conversion may come between the two calls here.
TEST(ConvertStampFont, ConsecutiveConversionsHaveConsecutiveNames) {
    VYR_REQUIRE_TEST_FONTS();
    const Conversion a = Convert(" A", "DejaVu Sans", 0);
    const Conversion b = Convert(" A", "IPAGothic", 0);
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(std::atoi(b.name.name + 5), std::atoi(a.name.name + 5) + 1);
    EXPECT_LE(std::strlen(a.name.name), 15u);
}

// A face that isn't TrueType fails the whole conversion, while a bad character costs no more than
// glyphs: the result stays 0 and the program must still be complete.
TEST(ConvertStampFont, BadFacesAndCharacters) {
    VYR_REQUIRE_TEST_FONTS();
    struct Case {
        const char* what;
        const char* face;
        std::string chars;
        int result;
        std::vector<std::string> glyphs;  // of the download section; empty: none
        bool failedGlyph;
    };
    // Some literals are split before "A" because a hex escape takes all hex digits that follow, so
    // "\x8DA" would be one character. The same bytes 93 FA are one code in IPAGothic but two
    // single-byte codes in DejaVu Sans, which gives G93 and GFA.
    const Case cases[] = {
        {"no such face", "No Such Face", " A", -1, {}, false},
        {"no face", "", " A", -1, {}, false},
        {"a bitmap font", "VyrBitmapTest", " A", -1, {}, false},
        {"a Type 1 font", "Vyr Type One", " A", -1, {}, false},
        // Codes that the code page lacks, or the font: skipped.
        {"codes 1252 lacks", "DejaVu Sans", " \x81\x8D" "A", 0, {"G20", "G41"}, false},
        {"a double-byte code in a Latin font", "DejaVu Sans", " \x93\xFA", 0, {"G20", "G93", "GFA"}, false},
        {"a Shift-JIS code with no character", "IPAGothic", " \x85\x40" "A", 0, {"G20", "G41"}, false},
        {"a lead byte at the end", "IPAGothic", " A\x93", 0, {"G20", "G41"}, false},
        // Cubic outlines are not converted: the glyph fails, the program stays readable.
        {"a font of cubic outlines", "Vyr Cubic", " AoB", 0, {"G20", "G41"}, true},
    };
    for (const auto& c : cases) {
        const Conversion conv = Convert(c.chars, c.face, 0);
        EXPECT_EQ(conv.result, c.result) << c.what;
        // A refused face leaves a PostScript comment on standard output and no sections to look
        // at.
        if (c.result != 0) {
            EXPECT_NE(conv.out.find("% not TrueType Font.\n"), std::string::npos) << c.what;
            continue;
        }
        const Sections s = EexecSections(conv.program);
        EXPECT_FALSE(s.unterminated) << c.what;
        ASSERT_EQ(s.plain.size(), 2u) << c.what;
        std::vector<std::string> names = GlyphNames(s.plain[1]);
        EXPECT_EQ(names, c.glyphs) << c.what;
        // Compared as two booleans, so an error line in a case that should have none fails as
        // well.
        EXPECT_EQ(conv.err.find("TTTO_PutT1CharDown error\n") != std::string::npos, c.failedGlyph) << c.what;
        // Closing the dictionaries and the encrypted section has to happen after a failed glyph
        // too; otherwise the reader would take the plain text behind it as cipher text.
        EXPECT_NE(s.plain[1].find("end end mark currentfile closefile\n"), std::string::npos) << c.what;
        EXPECT_NE(conv.program.find("/ZELTTFlagUnderline false def\n"), std::string::npos) << c.what;
    }
}

// How many glyphs survive depends on the damage, so there is just a lower bound, along with the
// demand that the encrypted section is closed.
TEST(ConvertStampFont, ADamagedFontGivesAReadableProgram) {
    VYR_REQUIRE_TEST_FONTS();
    std::string all = " ";
    for (int c = 0x21; c < 0x100; ++c) all += static_cast<char>(c);
    const Conversion c = Convert(all, "Vyr Damaged", 0);
    ASSERT_EQ(c.result, 0);
    const Sections s = EexecSections(c.program);
    EXPECT_FALSE(s.unterminated);
    EXPECT_GT(GlyphNames(s.plain.at(1)).size(), 10u);
}

// The Shift-JIS codes of the first n kanji that the code page has.
std::string Kanji(size_t n) {
    // The leading space is the one single-byte code; the pairs start at index 1.
    std::string text = " ";
    size_t count = 0;
    for (int lead = 0x88; lead <= 0x9F && count < n; ++lead)
        for (int trail = 0x40; trail <= 0xFC && count < n; ++trail) {
            // 0x7F is not a trail byte in Shift-JIS, and the kanji begin at 0x889F. Lead 0x88 thus
            // gives 94 codes and the following ones 188 each. For 2048 the last lead reached is
            // 0x93, well before the unassigned codes in the middle of lead 0x98.
            if (trail == 0x7F || (lead == 0x88 && trail < 0x9F)) continue;
            text += static_cast<char>(lead);
            text += static_cast<char>(trail);
            ++count;
        }
    return text;
}

TEST(ConvertStampFont, TwoThousandFortyEightDoubleByteCharacters) {
    VYR_REQUIRE_TEST_FONTS();
    const std::string text = Kanji(2048);
    const Conversion c = Convert(text, "IPAGothic", 0);
    ASSERT_EQ(c.result, 0);
    const Sections s = EexecSections(c.program);
    EXPECT_FALSE(s.unterminated);
    const auto names = GlyphNames(s.plain.at(1));
    // The 2048 kanji and the space. Trail bytes recur under other lead bytes, so names repeat here
    // and the list must not be made a set.
    EXPECT_EQ(names.size(), 2049u);
    // One font per lead byte, each opened once, as the codes come in order.
    size_t opened = 0;
    for (size_t at = s.plain[1].find(" findfont dup\n"); at != std::string::npos; at = s.plain[1].find(" findfont dup\n", at + 1))
        ++opened;
    std::set<char> leads;
    // Steps from lead byte to lead byte, past the space at index 0. There are twelve, 0x88 to
    // 0x93.
    for (size_t i = 1; i < text.size(); i += 2) leads.insert(text[i]);
    // The one more is DBCS0, opened for the space.
    EXPECT_EQ(opened, 1 + leads.size());
}

// Segments of a glyph in absolute font units: "M x y", "L x y" and
// "C x1 y1 x2 y2 x3 y3", from t1disasm's commands.
std::vector<std::vector<double>> Replay(const std::vector<std::string>& commands) {
    // Numbers pile up in a until a command word uses them. hsbw sets the current point to the side
    // bearing and adds no segment: "10 900 hsbw" and then "10 20 rmoveto" give a move to (20, 20).
    // closepath and endchar match no branch and leave the point where it is, as the next polygon's
    // move counts from there.
    std::vector<std::vector<double>> out;
    double x = 0, y = 0;
    for (const std::string& line : commands) {
        std::istringstream in(line);
        std::vector<double> a;
        std::string word;
        while (in >> word) {
            // A word of digits and minus signs is an operand. Anything else is a command and
            // empties the list once it is done.
            if (word.find_first_not_of("-0123456789") == std::string::npos) {
                a.push_back(std::stod(word));
                continue;
            }
            auto rel = [&](double dx, double dy, double kind) {
                x += dx, y += dy;
                out.push_back({kind, x, y});
            };
            // Each pair counts from the point before it, not from the start of the curve, so the
            // controls are summed up one after the other.
            auto curve = [&](double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
                const double x1 = x + dx1, y1 = y + dy1, x2 = x1 + dx2, y2 = y1 + dy2;
                x = x2 + dx3, y = y2 + dy3;
                out.push_back({'C', x1, y1, x2, y2, x, y});
            };
            if (word == "hsbw") x = a.at(0), y = 0;
            else if (word == "rmoveto") rel(a.at(0), a.at(1), 'M');
            else if (word == "hmoveto") rel(a.at(0), 0, 'M');
            else if (word == "vmoveto") rel(0, a.at(0), 'M');
            else if (word == "rlineto") rel(a.at(0), a.at(1), 'L');
            else if (word == "hlineto") rel(a.at(0), 0, 'L');
            else if (word == "vlineto") rel(0, a.at(0), 'L');
            else if (word == "rrcurveto") curve(a.at(0), a.at(1), a.at(2), a.at(3), a.at(4), a.at(5));
            else if (word == "hvcurveto") curve(a.at(0), 0, a.at(1), a.at(2), 0, a.at(3));
            else if (word == "vhcurveto") curve(0, a.at(0), a.at(1), a.at(2), a.at(3), 0);
            a.clear();
        }
    }
    return out;
}

// The same segments from the native outline: ends cut to whole units, the
// cubic control points exact (2/3 of the way to the quadratic's control).
std::vector<std::vector<double>> FromOutline(const std::vector<BYTE>& buf) {
    // An empty outline, as for a space, gives an empty list. The records are copied out with
    // memcpy because bytes in the buffer need not be aligned for the structures.
    std::vector<std::vector<double>> out;
    auto v = [](const POINTFX& p, bool x) { return FixedToLong(x ? p.x : p.y) / 65536.0; };
    double px = 0, py = 0;
    for (size_t at = 0; at < buf.size();) {
        TTPOLYGONHEADER h;
        std::memcpy(&h, &buf[at], sizeof h);
        px = v(h.pfxStart, true), py = v(h.pfxStart, false);
        // floor and not a cast, since negative coordinates must be cut downwards in the same way
        // as the charstring's numbers.
        out.push_back({'M', std::floor(px), std::floor(py)});
        for (size_t r = at + sizeof h; r < at + h.cb;) {
            WORD head[2];
            std::memcpy(head, &buf[r], 4);
            std::vector<POINTFX> pts(head[1]);
            std::memcpy(pts.data(), &buf[r + 4], 8u * head[1]);
            for (size_t k = 0; k < pts.size(); ++k) {
                const double qx = v(pts[k], true), qy = v(pts[k], false);
                if (head[0] == TT_PRIM_LINE) {
                    px = qx, py = qy;
                    out.push_back({'L', std::floor(px), std::floor(py)});
                    continue;
                }
                // The last point of a spline is an end and not a control; the round before has
                // already used it.
                if (k + 1 == pts.size()) break;
                const bool last = k + 2 == pts.size();
                // Between two controls the curve passes through their midpoint; only the last
                // control has a written end. For (100, 200), (300, 200), (400, 0) the first curve
                // ends at (200, 200) and the second at (400, 0).
                const double ex = last ? v(pts[k + 1], true) : (qx + v(pts[k + 1], true)) / 2;
                const double ey = last ? v(pts[k + 1], false) : (qy + v(pts[k + 1], false)) / 2;
                out.push_back({'C', px + 2 * (qx - px) / 3, py + 2 * (qy - py) / 3, ex + 2 * (qx - ex) / 3,
                               ey + 2 * (qy - ey) / 3, std::floor(ex), std::floor(ey)});
                // The uncut end is kept as the next start. Starting from the cut one would shift
                // the next control points.
                px = ex, py = ey;
            }
            r += 4 + 8u * head[1];
        }
        at += h.cb;
    }
    return out;
}

// t1disasm's commands of each glyph: "/G41 {" up to "} ND".
std::map<std::string, std::vector<std::string>> Disassembled(const std::string& text) {
    std::map<std::string, std::vector<std::string>> glyphs;
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.size() > 2 && line[0] == '/' && line.substr(line.size() - 2) == " {") {
            // "/G41 {" has six characters; three from index 1 give G41.
            current = line.substr(1, line.size() - 3);
            // Makes the entry even if no command follows, so an empty glyph is found as such and
            // not taken for a missing one.
            glyphs[current];
        } else if (!current.empty() && line.rfind("\t}", 0) == 0) {
            // Tested before the branch for commands, because the closing line starts with a tab
            // too. With no current glyph, lines up to the next head are ignored.
            current.clear();
        } else if (!current.empty() && !line.empty() && line[0] == '\t') {
            glyphs[current].push_back(line.substr(1));
        }
    }
    return glyphs;
}

// Two comparisons meet here: t1disasm must read the same commands as the tests' own reader, and
// those commands, replayed, must follow the outline that the platform gives for the same code.
TEST(T1disasm, ReadsEveryProgramAndItsCommandsFollowTheOutline) {
    VYR_REQUIRE_TEST_FONTS();
    VYR_REQUIRE_TOOL("t1disasm");
    struct Case {
        const char* face;
        std::string chars;
    };
    // The commands are looked up by glyph name, which has the low byte alone. Codes added to a row
    // must therefore differ in their low byte, whatever their lead byte.
    const Case cases[] = {
        {"DejaVu Sans", " AaBbgO%&@\xE9"},
        {"Liberation Sans", " Qg8"},
        {"IPAGothic", " A\x93\xFA\x96\x7B\x82\xA0"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const Conversion conv = Convert(c.chars, c.face, 0);
        ASSERT_EQ(conv.result, 0) << c.face;
        WriteText(dir.File("font.ps"), conv.program);
        int status = 0;
        const std::string text = RunCommand("t1disasm " + dir.File("font.ps") + " 2>/dev/null", &status);
        ASSERT_EQ(status, 0) << c.face;
        const auto glyphs = Disassembled(text);
        const Sections s = EexecSections(conv.program);
        for (const auto& [name, bytes] : Charstrings(s.plain.at(1))) {
            ASSERT_EQ(glyphs.count(name), 1u) << c.face << " " << name;
            EXPECT_EQ(glyphs.at(name), CharstringCommands(bytes)) << c.face << " " << name;
        }
        // Every glyph once more through the platform, against what t1disasm read.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto ctx = SelectTrueTypeFont(c.face, 0);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        ASSERT_NE(ctx, nullptr);
        const bool composite = conv.name.composite != 0;
        for (size_t i = 0; i < c.chars.size(); ++i) {
            unsigned code = static_cast<unsigned char>(c.chars[i]);
            // Joins lead and trail byte into one code and steps over the trail. 0x81 to 0x9F
            // covers the lead bytes used above; a sample with a lead from 0xE0 on would need that
            // range here.
            if (composite && code >= 0x81 && code <= 0x9F) code = code << 8 | static_cast<unsigned char>(c.chars[++i]);
            char name[8];
            std::snprintf(name, sizeof name, "G%02X", code & 0xFF);
            GLYPHMETRICS gm{};
            // The first call, without a buffer, gives the size. For the space it is 0, which is
            // not an error, and the list of segments is then empty.
            const DWORD n = GetGlyphOutlineA(ctx->dc, code, GGO_NATIVE, &gm, 0, nullptr, &kIdentity);
            ASSERT_NE(n, GDI_ERROR) << name;
            std::vector<BYTE> buf(n);
            GetGlyphOutlineA(ctx->dc, code, GGO_NATIVE, &gm, n, buf.data(), &kIdentity);
            const auto& commands = glyphs.at(name);
            EXPECT_EQ(commands.front(), std::to_string(gm.gmptGlyphOrigin.x) + " " + std::to_string(gm.gmCellIncX) + " hsbw")
                << name;
            const auto got = Replay(commands), want = FromOutline(buf);
            // Must hold before the loop below, which uses the index of one list in both.
            ASSERT_EQ(got.size(), want.size()) << c.face << " " << name;
            for (size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(got[k].size(), want[k].size()) << name << " segment " << k;
                ASSERT_EQ(got[k][0], want[k][0]) << name << " segment " << k;
                const size_t n2 = got[k].size();
                EXPECT_EQ(got[k][n2 - 2], want[k][n2 - 2]) << name << " segment " << k;  // the end, exactly
                EXPECT_EQ(got[k][n2 - 1], want[k][n2 - 1]) << name << " segment " << k;
                // The written control points are cut to whole units and the expected ones are
                // exact thirds, so they may differ by less than one. A curve has seven values and
                // this covers 1 to 4; for a move or line, with three, the loop does nothing.
                for (size_t j = 1; j + 2 < n2; ++j) EXPECT_NEAR(got[k][j], want[k][j], 1.0) << name << " segment " << k;
            }
        }
    }
}

// The em that fontforge reports comes from the FontMatrix, so 2048 shows that the scale was
// understood, and the name shows that the font was really defined.
TEST(Fontforge, OpensTheSimpleFont) {
    VYR_REQUIRE_TEST_FONTS();
    VYR_REQUIRE_TOOL("fontforge");
    const Conversion c = Convert(" AB", "DejaVu Sans", 0);
    ASSERT_EQ(c.result, 0);
    TempDir dir;
    WriteText(dir.File("font.ps"), c.program);
    int status = 0;
    const std::string out = RunCommand("fontforge -quiet -lang=py -c 'import fontforge, sys; f = fontforge.open(sys.argv[1]); "
                                "print(f.fontname, f.em)' " + dir.File("font.ps") + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, std::string(c.name.name) + " 2048\n");
}

}  // namespace
