/*
 * Writes the PostScript that defines a stamp font and remembers which fonts have been defined.
 * DefineType1Font looks a face up by full name and otherwise writes a base font, or for Shift-JIS
 * a composite one, with no glyph but .notdef. A base font has a clear part up to its encoding and
 * an encrypted part with Private and CharStrings. A composite font chooses by lead byte among
 * copies of the base font DBCS0. The prolog has to come earlier in the program, because the fonts
 * use its procedures and dictionaries.
 */
#include "submit/t1font/type1_font.h"

#include <cstdio>
#include <ctime>
#include <new>

#include "platform/nls/nls.h"
#include "submit/t1font/charstring.h"
#include "submit/t1font/eexec.h"
#include "submit/t1font/font_buffer.h"

namespace {

constexpr int kUnderlinePosition = -100;
constexpr int kUnderlineThickness = 50;
constexpr int kCharStringsSize = 256;

// Held by pointer, so a Type1Font returned by DefineType1Font keeps its address while the list
// grows.
std::vector<std::unique_ptr<Type1Font>> g_type1Fonts;

// FE takes a first and last code and names the Encoding entries by hexadecimal code, so 65 gets
// /G41. CopyFont leaves out FID, which definefont sets itself. GreDupT1Font gives a copy its own
// CharStrings; with a shared one, a glyph added for one lead byte would show under the others.
const char* const kProlog[] = {
    "/FEbuf 2 string def\n",
    "/FEglyph (G  ) def\n",
    "/FE {\n",
    "  1 exch {\n",
    "    dup 16 FEbuf cvrs\n",
    "    FEglyph exch 1 exch putinterval\n",
    "    1 index exch FEglyph cvn put\n",
    "  } for\n",
    "} bind def\n",
    "/CopyFont {\n",
    "  1 index maxlength add dict begin\n",
    "  { 1 index /FID ne 2 index /UniqueID ne and\n",
    "  {def} {pop pop} ifelse } forall\n",
    "  currentdict end\n",
    "} def\n",
    "/GreDupT1Font {\n",
    "  currentdict 2 index known not {\n",
    "    dup 3 -1 roll 0 CopyFont dup 3 1 \n",
    "    roll def dup /FontName 3 index put\n",
    "    dup dup /CharStrings dup 3 1 roll\n",
    "    get dup maxlength dict copy put \n",
    "    definefont pop\n",
    "  } {\n",
    "    pop pop pop\n",
    "  }ifelse\n",
    "} def\n",
    "/DBCSEnc  256 array 0 1 255{ 1 index exch dup put } for def\n",
    "/DBCSDVec3 256 array 0 1 255 { 1 index exch currentfont put } for def\n",
    "/DBCSFInfo 8 dict def\n",
    "/DBCSFont 12 dict def\n",
};

// Whether a byte begins a double-byte code of the composite font. The
// composite font is always Shift-JIS, whatever the system's code page.
bool IsLeadByte(int b) { return IsDBCSLeadByteEx(kCodePageJapanese, static_cast<BYTE>(b)) != 0; }

// An unstated pitch (0) also counts as fixed: 0x22 gives false, 0x31 and 0x30 give true.
const char* FixedPitchText(const LOGFONTA& lf) {
    // The pitch is the low two bits; the family bits above them don't count.
    return (lf.lfPitchAndFamily & 0x03) == VARIABLE_PITCH ? "false" : "true";
}

// The FontInfo entries, each through the pattern (key, value): as
// definitions of a new dictionary or puts into a shared one.
void PutFontInfo(const FontContext& ctx, const std::string& name, const char* pattern) {
    // The names passed in hold only letters and digits, so they need no escaping inside the
    // PostScript parentheses.
    const std::string text = "(" + name + ")";
    const std::string weight = std::string("(") + WeightName(ctx.logFont.lfWeight) + ")";
    const std::string angle = std::to_string(ctx.logFont.lfEscapement / 10);
    const std::pair<const char*, std::string> entries[] = {
        {"FullName", text},
        {"FamilyName", text},
        {"Weight", weight},
        {"ItalicAngle", angle},
        {"isFixedPitch", FixedPitchText(ctx.logFont)},
        {"UnderlinePosition", std::to_string(kUnderlinePosition)},
        {"UnderlineThickness", std::to_string(kUnderlineThickness)},
    };
    for (const auto& [key, value] : entries) PsPrintf(pattern, key, value.c_str());
}

// The charstring of .notdef: hsbw 0 0, endchar.
void PutNotdef() {
    CsBuffer cs;
    // On failure nothing is written, since a definition cut short would spoil the encrypted
    // section.
    if (!CsCommand(cs, CS_START) || !CsCommand(cs, CS_HSBW, {0, 0}) || !CsCommand(cs, CS_ENDCHAR)) return;
    EexecPrintf("/.notdef %d RD ", static_cast<int>(cs.Length()));
    EexecWrite(cs.Data(), cs.Length());
    EexecPrintf(" ND\n");
}

void PutCommonTail() {
    // Ends the /Encoding entry that PutBaseFont began, whose array is still on the stack.
    PsPrintf("def\n");
    PsPrintf("/FontBBox { %d %d %d %d } def\n", 0, 0, 0, 0);
    PsPrintf("currentdict end\n");
    PsPrintf("currentfile eexec\n");
    // Has to follow the eexec line directly, as the interpreter decrypts from there on.
    EexecBegin();
    EexecPrintf(" dup /Private 8 dict dup begin\n");
    EexecPrintf("/RD { string currentfile exch readstring pop } def\n");
    EexecPrintf("/ND { def } def\n");
    EexecPrintf("/NP { put } def\n");
    EexecPrintf("/BlueValues [-250 0 2200 2200] def\n");
    EexecPrintf("/MinFeature { 16 16 } def\n");
    EexecPrintf("/password 6142 def\n");
    EexecPrintf("/Subrs 43 array def\n");
    // 2 index reaches the font beneath /Private and its dictionary. CharStrings is opened inside
    // Private, so RD and ND are known there; the two ends and two puts below close both and leave
    // the font for definefont.
    EexecPrintf("2 index /CharStrings %d dict dup begin\n", kCharStringsSize);
    PutNotdef();
    EexecPrintf("end\n");
    EexecPrintf("end\n");
    EexecPrintf("put\n");
    EexecPrintf("put\n");
    EexecPrintf("dup /FontName get exch definefont pop\n");
    // The mark is what cleartomark in the trailer clears down to, after the zeros.
    EexecPrintf("mark currentfile closefile\n");
    EexecTrailer();
}

// A base font: its font dictionary up to the encoding, then the common tail.
void PutBaseFont(const FontContext& ctx, const std::string& name, int first, int last) {
    // Seven entries are defined in clear text, Private and CharStrings are put in later and
    // definefont adds FID: ten of the eleven places.
    PsPrintf("11 dict begin\n");
    PsPrintf("/FontInfo 8 dict dup begin\n");
    PutFontInfo(ctx, name, "/%s %s def\n");
    PsPrintf("end def\n");
    PsPrintf("/FontName /%s def\n", name.c_str());
    PsPrintf("/PaintType %d def\n", 0);
    PsPrintf("/FontType 1 def\n");
    // Scales one em to one unit: with an em of 2048, coordinates are divided by 2048.
    PsPrintf("/FontMatrix [1 %ld div 0 0 1 %ld div 0 0] def\n", static_cast<long>(ctx.metrics.ntmSizeEM),
             static_cast<long>(ctx.metrics.ntmSizeEM));
    PsPrintf("/Encoding 256 array\n");
    // Fills all 256 places first, so codes outside first..last show .notdef.
    PsPrintf("0 1 255 { 1 index exch /.notdef put } for\n");
    PsPrintf("%d %d FE\n", first, last);
    PutCommonTail();
}

void PutFDepVector() {
    // The vector needs 256 fonts, since DBCSEnc maps a first byte to the place of the same number.
    // Place 0 is DBCS0, 1 to 0x80 NotDefFont, 0x81 to 0x9F lead-byte fonts, 0xA0 to 0xDF
    // NotDefFont, 0xE0 to 0xFC lead-byte fonts, and the last three NotDefFont.
    PsPrintf("/FDepVector\n");
    PsPrintf("[/DBCS0 findfont\n");
    PsPrintf("/NotDefFont findfont\n");
    PsPrintf("1 1 127 { pop dup } for\n");
    // The last pass starts at 0x9C and writes 9C, 9D and 9E; 9F follows by itself.
    for (int b = 0x81; b <= 0x9E; b += 3) PsPrintf("/DBCS%02X findfont/DBCS%02X findfont/DBCS%02X findfont\n", b, b + 1, b + 2);
    PsPrintf("/DBCS9F findfont/NotDefFont findfont\n");
    PsPrintf("1 1 63 { pop dup } for\n");
    for (int b = 0xE0; b <= 0xFA; b += 3) PsPrintf("/DBCS%02X findfont/DBCS%02X findfont/DBCS%02X findfont\n", b, b + 1, b + 2);
    PsPrintf("/DBCSFB findfont/DBCSFC findfont\n");
    PsPrintf("/NotDefFont findfont/NotDefFont findfont/NotDefFont findfont\n");
    PsPrintf("] def\n");
}

void PutCompositeFont(const FontContext& ctx, const std::string& name) {
    PsPrintf("/DBCSsave save def\n");
    // DBCS0 has to be defined before the loop copies it, and the copies before PutFDepVector looks
    // them up with findfont.
    PutBaseFont(ctx, "DBCS0", 32, 254);
    for (int b = 1; b <= 255; ++b) {
        if (!IsLeadByte(b)) continue;
        if (b % 2 == 0) PsPrintf("\n");
        PsPrintf("/DBCS0 findfont /DBCS%02X GreDupT1Font ", b);
    }
    PsPrintf("DBCSFont begin\n");
    // Leaves a second reference to DBCSFInfo on the stack for the puts of PutFontInfo; the pop
    // after them removes it.
    PsPrintf("/FontInfo DBCSFInfo dup 3 1 roll def\n");
    PutFontInfo(ctx, name, "dup /%s %s put\n");
    PsPrintf("pop\n");
    PsPrintf("/FontName /%s def\n", name.c_str());
    PsPrintf("/FontType 0 def\n");
    PsPrintf("/FontMatrix matrix def\n");
    PsPrintf("/FMapType 2 def \n");
    PsPrintf("/Encoding DBCSEnc def \n");
    PutFDepVector();
    PsPrintf("/FontBBox { %d %d %d %d } def\n", 0, 0, 0, 0);
    PsPrintf("currentdict end\n");
    PsPrintf("dup/FontName get exch definefont pop\n");
}

}  // namespace

bool Type1Font::Has(unsigned code) const {
    if (!composite) return code < 256 && simpleCodes.test(code);
    for (std::uint16_t c : compositeCodes)
        if (c == code) return true;
    return false;
}

void Type1Font::Add(unsigned code) {
    if (!composite) {
        // A code from 256 up is ignored here, and Has answers false for it.
        if (code < 256) simpleCodes.set(code);
        return;
    }
    // Appended without a search, so a code added twice is stored twice; Has is the test to make
    // first.
    compositeCodes.push_back(static_cast<std::uint16_t>(code));
}

const char* WeightName(LONG weight) {
    static const char* const kNames[] = {"Thin",     "ExtraLight", "Light",     "Normal", "Medium",
                                         "SemiBold", "Bold",       "ExtraBold", "Heavy"};
    // FW_DONTCARE is 0 and would otherwise come out as Thin.
    if (weight == FW_DONTCARE) return "Normal";
    // 700 gives 7, Bold; 650 gives 6, SemiBold; 50 ends at Thin and 1000 at Heavy.
    const LONG index = weight / 100;
    if (index < 1) return kNames[0];
    if (index > 9) return kNames[8];
    return kNames[index - 1];
}

std::string NextType1FontName() {
    // Set from the clock once, at the first call, then counted up, so names within a process
    // differ: 1234 is followed by 1235.
    static long counter = static_cast<long>(std::time(nullptr) % 10000);
    return "HVBTT" + std::to_string(counter++);
}

void PutProlog() {
    // Passed through %s so that a percent sign in a line would be written as it is.
    for (const char* line : kProlog) PsPrintf("%s", line);
}

Type1Font* DefineType1Font(const FontContext& ctx) {
    // A face already in the list writes nothing and gets its existing record, with the codes added
    // so far.
    for (const auto& f : g_type1Fonts)
        if (f->fullName == ctx.fullName) return f.get();
    std::unique_ptr<Type1Font> font(new (std::nothrow) Type1Font);
    if (font == nullptr) {
        std::fprintf(stderr, "Memory Alloc Error\n");
        return nullptr;
    }
    font->fullName = ctx.fullName;
    font->name = NextType1FontName();
    font->charSet = ctx.logFont.lfCharSet;
    // The character set of the chosen candidate decides the form, and with it how Has and Add
    // store codes.
    font->composite = font->charSet == SHIFTJIS_CHARSET;
    if (font->composite) PutCompositeFont(ctx, font->name);
    else PutBaseFont(ctx, font->name, ctx.metrics.tmFirstChar, ctx.metrics.tmLastChar);
    g_type1Fonts.push_back(std::move(font));
    return g_type1Fonts.back().get();
}

// Ends the life of the pointers DefineType1Font has returned; a later call for the same face
// writes its definition again under a new name.
void EmptyType1FontList() { g_type1Fonts.clear(); }
