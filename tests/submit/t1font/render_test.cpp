// Ghostscript loads our programs as a printer would and renders each glyph;
// FreeType renders the same TrueType glyph at the same size. The measure:
// both bitmaps at 200 pixels per em, anti-aliased and cut at half
// coverage; their ink boxes within one pixel of each other in size and
// place, and at least 97 % of the pixels of the larger box the same.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "t1font_fixture.h"

namespace {

testing::Environment* const g_fontEnv = testing::AddGlobalTestEnvironment(new FontEnv);

constexpr int kPixelsPerEm = 200;
constexpr int kPage = 320;
constexpr int kOriginX = 60, kOriginY = 100;  // PostScript points from the lower left

// Defined by the test, as the printer would have it: the font of the
// unused parts of the composite font's vector.
const char* kNotDefFont =
    "/NotDefFont 10 dict dup begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def\n"
    "/FontBBox [0 0 0 0] def /Encoding 256 array 0 1 255 {1 index exch /.notdef put} for def\n"
    "/BuildChar {pop pop 500 0 setcharwidth} def end definefont pop\n";

struct Bitmap {
    int width = 0, height = 0;
    std::vector<bool> ink;  // row by row from the top
    int left = 0, top = 0;  // of the bitmap on the page, in pixels from the page's top left
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && ink[y * width + x]; }
};

struct Box {
    int x0, y0, x1, y1;  // ink within [x0, x1) x [y0, y1); empty when x0 >= x1
};

Box InkBox(const Bitmap& b) {
    Box box{b.width, b.height, 0, 0};
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.At(x, y)) box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
    return box;
}

// A binary PGM; ghostscript puts a comment line in its header.
bool ReadPgm(const std::string& path, Bitmap& b) {
    const std::string data = ReadText(path);
    size_t at = 0;
    auto next = [&]() {
        for (;;) {
            while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
            if (at < data.size() && data[at] == '#') {
                at = data.find('\n', at);
                if (at == std::string::npos) at = data.size();
                continue;
            }
            const size_t start = at;
            while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
            return data.substr(start, at - start);
        }
    };
    if (next() != "P5") return false;
    b.width = std::stoi(next());
    b.height = std::stoi(next());
    next();  // maxval
    const size_t start = at + 1;
    if (data.size() < start + static_cast<size_t>(b.width * b.height)) return false;
    b.ink.resize(static_cast<size_t>(b.width * b.height));
    for (size_t i = 0; i < b.ink.size(); ++i) b.ink[i] = static_cast<unsigned char>(data[start + i]) < 128;
    return true;
}

Bitmap FreeTypeGlyph(const char* file, char32_t c) {
    Bitmap b;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return b;
    if (FT_New_Face(lib, file, 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, kPixelsPerEm) == 0 &&
        FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) == 0) {
        const FT_Bitmap& bm = face->glyph->bitmap;
        b.width = static_cast<int>(bm.width);
        b.height = static_cast<int>(bm.rows);
        b.left = kOriginX + face->glyph->bitmap_left;
        b.top = kPage - kOriginY - face->glyph->bitmap_top;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) b.ink.push_back(bm.buffer[y * bm.pitch + x] >= 128);
    }
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return b;
}

// The share of pixels that agree in the larger of the two ink boxes, the
// boxes laid on each other at their top left corners.
double Agreement(const Bitmap& a, const Box& ba, const Bitmap& b, const Box& bb) {
    const int w = std::max(ba.x1 - ba.x0, bb.x1 - bb.x0), h = std::max(ba.y1 - ba.y0, bb.y1 - bb.y0);
    int same = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) same += a.At(ba.x0 + x, ba.y0 + y) == b.At(bb.x0 + x, bb.y0 + y);
    return w * h == 0 ? 1.0 : static_cast<double>(same) / (w * h);
}

struct Glyph {
    std::string show;  // the show string in hexadecimal
    char32_t unicode;
};

// Ghostscript's rendering of each glyph on its own page.
std::vector<Bitmap> Render(const Conversion& c, bool composite, const std::vector<Glyph>& glyphs, const TempDir& dir,
                           std::string* log) {
    std::string ps = "%!PS\n";
    if (composite) ps += kNotDefFont;
    ps += c.program;
    for (const Glyph& g : glyphs)
        ps += "/" + std::string(c.name.name) + " findfont " + std::to_string(kPixelsPerEm) + " scalefont setfont " +
              std::to_string(kOriginX) + " " + std::to_string(kOriginY) + " moveto <" + g.show + "> show showpage\n";
    WriteText(dir.File("render.ps"), ps);
    int status = 0;
    *log = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sDEVICE=pgmraw -g" +
                          std::to_string(kPage) + "x" + std::to_string(kPage) + " -sOutputFile=" + dir.File("page%03d.pgm") +
                          " " + dir.File("render.ps") + " 2>&1",
                      &status);
    std::vector<Bitmap> pages;
    if (status != 0) return pages;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "page%03zu.pgm", i + 1);
        Bitmap b;
        if (!ReadPgm(dir.File(name), b)) break;
        pages.push_back(b);
    }
    return pages;
}

TEST(Ghostscript, RendersEachGlyphAsFreeTypeRendersTheTrueTypeGlyph) {
    VYR_REQUIRE_TEST_FONTS();
    VYR_REQUIRE_TOOL("gs");
    struct Case {
        const char* face;
        const char* file;
        std::string chars;
        bool composite;
        std::vector<Glyph> glyphs;
    };
    const Case cases[] = {
        {"DejaVu Sans", kDejaVuSans, " AaBgO&@\xE9", false,
         {{"41", U'A'}, {"61", U'a'}, {"42", U'B'}, {"67", U'g'}, {"4F", U'O'}, {"26", U'&'}, {"40", U'@'},
          {"E9", U'\u00E9'}}},
        {"IPAGothic", kIpaGothic, " A\x93\xFA\x96\x7B\x82\xA0", true,
         {{"0041", U'A'}, {"93FA", U'\u65E5'}, {"967B", U'\u672C'}, {"82A0", U'\u3042'}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const Conversion conv = Convert(c.chars, c.face, 0);
        ASSERT_EQ(conv.result, 0) << c.face;
        std::string log;
        const auto pages = Render(conv, c.composite, c.glyphs, dir, &log);
        ASSERT_EQ(pages.size(), c.glyphs.size()) << c.face << ": " << log;
        for (size_t i = 0; i < pages.size(); ++i) {
            const std::string what = std::string(c.face) + " <" + c.glyphs[i].show + ">";
            const Bitmap ours = pages[i];
            const Bitmap theirs = FreeTypeGlyph(c.file, c.glyphs[i].unicode);
            const Box a = InkBox(ours), b = InkBox(theirs);
            ASSERT_LT(a.x0, a.x1) << what << ": nothing drawn";
            EXPECT_NEAR(a.x1 - a.x0, b.x1 - b.x0, 1) << what;
            EXPECT_NEAR(a.y1 - a.y0, b.y1 - b.y0, 1) << what;
            EXPECT_NEAR(a.x0, theirs.left + b.x0, 1) << what;
            EXPECT_NEAR(a.y0, theirs.top + b.y0, 1) << what;
            EXPECT_GE(Agreement(ours, a, theirs, b), 0.97) << what;
        }
    }
}

TEST(Ghostscript, LoadsEveryKindOfProgram) {
    VYR_REQUIRE_TEST_FONTS();
    VYR_REQUIRE_TOOL("gs");
    std::string kanji = " ";
    for (int lead = 0x88; lead <= 0x9F && kanji.size() < 1 + 2 * 2048; ++lead)
        for (int trail = 0x40; trail <= 0xFC && kanji.size() < 1 + 2 * 2048; ++trail)
            if (trail != 0x7F && !(lead == 0x88 && trail < 0x9F)) kanji += {static_cast<char>(lead), static_cast<char>(trail)};
    std::string latin = " ";
    for (int c = 0x21; c < 0x100; ++c) latin += static_cast<char>(c);
    struct Case {
        const char* what;
        const char* face;
        std::string chars;
        std::string show;
    };
    const Case cases[] = {
        {"simple", "Liberation Sans", " Stamp 1/2", "(Stamp 1/2)"},
        {"composite of 2048 kanji", "IPAGothic", kanji, "<889F 9FFC 0041>"},
        {"a damaged font", "Vyr Damaged", latin, "(ABC)"},
        {"a glyph that failed", "Vyr Cubic", " AoB", "(AoB)"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const Conversion conv = Convert(c.chars, c.face, 0);
        ASSERT_EQ(conv.result, 0) << c.what;
        WriteText(dir.File("load.ps"), std::string("%!PS\n") + kNotDefFont + conv.program + "/" + conv.name.name +
                                           " findfont 20 scalefont setfont 10 10 moveto " + c.show +
                                           " show ZELTTFlagUnderline {(ok)} {(bad)} ifelse print flush showpage\n");
        int status = 0;
        const std::string out = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + dir.File("load.ps") + " 2>&1", &status);
        EXPECT_EQ(status, 0) << c.what << ": " << out;
        EXPECT_EQ(out, "bad") << c.what;  // the flags after the program were read as PostScript
    }
}

}  // namespace
