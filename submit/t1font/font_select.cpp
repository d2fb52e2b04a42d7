/*
 * Picks the installed font that best fits a face and style bits and leaves it selected in a screen
 * device context. SelectTrueTypeFont passes its FontContext through lParam to the enumeration
 * callback, which dumps each ANSI or Shift-JIS candidate, scores it and copies a better one into
 * the context. After the enumeration, bold and italic still missing are set in the stored
 * LOGFONTA, and the font is created from a changed copy of it. The context owns the device context
 * and the font, and its destructor gives both back.
 */
#include "submit/t1font/font_select.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Semi-bold (600) and heavier counts as bold, both in the score and when the remaining bold bit is
// cleared.
constexpr LONG kBoldFrom = 600;

// One line of the dump: the name padded to the value's column.
struct Field {
    const char* name;
    long value;
    bool hex = false;
};

void DumpFields(std::initializer_list<Field> fields) {
    for (const Field& f : fields)
        std::printf(f.hex ? "%%TTTO_EnumFontFamExProc: %-19s[0x%lx]\n" : "%%TTTO_EnumFontFamExProc: %-19s[%ld]\n", f.name,
                    f.value);
}

// The size is the precision of %.*s, so a name that fills its array without a terminator is not
// read past its end.
void DumpText(const char* name, const void* text, int size) {
    std::printf("%%TTTO_EnumFontFamExProc: %-19s[%.*s]\n", name, size, static_cast<const char*>(text));
}

void DumpLogFont(const LOGFONTA& lf) {
    DumpFields({{"  lfHeight", lf.lfHeight},
                {"  lfWidth", lf.lfWidth},
                {"  lfEscapement", lf.lfEscapement},
                {"  lfOrientation", lf.lfOrientation},
                {"  lfWeight", lf.lfWeight},
                {"  lfItalic", lf.lfItalic},
                {"  lfUnderline", lf.lfUnderline},
                {"  lfStrikeOut", lf.lfStrikeOut},
                {"  lfCharSet", lf.lfCharSet},
                {"  lfOutPrecision", lf.lfOutPrecision},
                {"  lfClipPrecision", lf.lfClipPrecision},
                {"  lfQuality", lf.lfQuality},
                {"  lfPitchAndFamily", lf.lfPitchAndFamily, true}});
    DumpText("  lfFaceName", lf.lfFaceName, LF_FACESIZE);
}

void DumpMetrics(const TEXTMETRICA& tm) {
    DumpFields({{"tmHeight", tm.tmHeight},
                {"tmAscent", tm.tmAscent},
                {"tmDescent", tm.tmDescent},
                {"tmInternalLeading", tm.tmInternalLeading},
                {"tmExternalLeading", tm.tmExternalLeading},
                {"tmAveCharWidth", tm.tmAveCharWidth},
                {"tmMaxCharWidth", tm.tmMaxCharWidth},
                {"tmWeight", tm.tmWeight},
                {"tmOverhang", tm.tmOverhang},
                {"tmDigitizedAspectX", tm.tmDigitizedAspectX},
                {"tmDigitizedAspectY", tm.tmDigitizedAspectY},
                {"tmFirstChar", tm.tmFirstChar, true},
                {"tmLastChar", tm.tmLastChar, true},
                {"tmDefaultChar", tm.tmDefaultChar, true},
                {"tmBreakChar", tm.tmBreakChar, true},
                {"tmItalic", tm.tmItalic},
                {"tmUnderlined", tm.tmUnderlined},
                {"tmStruckOut", tm.tmStruckOut},
                {"tmPitchAndFamily", tm.tmPitchAndFamily, true},
                {"tmCharSet", tm.tmCharSet}});
}

void DumpTrueType(const NEWTEXTMETRICA& tm) {
    DumpFields({{"ntmFlags", static_cast<long>(tm.ntmFlags), true},
                {"ntmSizeEM", static_cast<long>(tm.ntmSizeEM)},
                {"ntmCellHeight", static_cast<long>(tm.ntmCellHeight)},
                {"ntmAvgWidth", static_cast<long>(tm.ntmAvgWidth)}});
}

void Dump(const ENUMLOGFONTEXA& elf, const TEXTMETRICA& tm, DWORD fontType) {
    // Printed as an argument, so the percent sign stands single here, while the format strings
    // above double it.
    const char* p = "%TTTO_EnumFontFamExProc: ";
    std::printf("%sFontType [%d]\n", p, static_cast<int>(fontType));
    std::printf("%selfLogFont\n", p);
    DumpLogFont(elf.elfLogFont);
    DumpText("elfFullName", elf.elfFullName, LF_FULLFACESIZE);
    DumpText("elfStyle", elf.elfStyle, LF_FACESIZE);
    DumpText("elfScript", elf.elfScript, LF_FACESIZE);
    DumpMetrics(tm);
    // The cast holds only for TrueType candidates; other types bring a plain TEXTMETRICA without
    // the ntm fields behind it.
    if ((fontType & TRUETYPE_FONTTYPE) != 0) DumpTrueType(static_cast<const NEWTEXTMETRICA&>(tm));
}

}  // namespace

// The order matters: a font should not be deleted while it is selected, so the previous one goes
// back first, and the device context is released last. The null tests let a context given up
// halfway through SelectTrueTypeFont be cleaned up the same way.
FontContext::~FontContext() {
    if (dc != nullptr && previousFont != nullptr) SelectObject(dc, previousFont);
    if (font != nullptr) DeleteObject(font);
    if (dc != nullptr) ReleaseDC(nullptr, dc);
}

// A style can be added later but not taken away, so a candidate with an unwanted bold or italic
// gets -1, while a plain one gets 0 and is completed synthetically. With both wanted none is
// refused: bold italic scores 5, bold alone 3, italic alone 2, plain 0. The underline bit does not
// count.
int ScoreCandidate(int requested, LONG weight, bool italic) {
    const bool bold = weight >= kBoldFrom;
    const bool wantBold = (requested & kStyleBold) != 0, wantItalic = (requested & kStyleItalic) != 0;
    if (wantBold && wantItalic) return (italic ? 2 : 0) + (bold ? 3 : 0);
    if (wantItalic) return bold ? -1 : italic ? 10 : 0;
    if (wantBold) return italic ? -1 : bold ? 10 : 0;
    return italic || bold ? -1 : 10;
}

int TTTO_EnumFontFamExProc(const LOGFONTA* logFont, const TEXTMETRICA* metric, DWORD fontType, LPARAM lParam) {
    auto* ctx = reinterpret_cast<FontContext*>(lParam);
    // Every path returns 1, which keeps the enumeration going until all candidates have been seen.
    if (logFont->lfCharSet != ANSI_CHARSET && logFont->lfCharSet != SHIFTJIS_CHARSET) return 1;
    const auto& elf = *reinterpret_cast<const ENUMLOGFONTEXA*>(logFont);
    Dump(elf, *metric, fontType);
    const bool italic = logFont->lfItalic != 0;
    const int score = ScoreCandidate(ctx->requested, logFont->lfWeight, italic);
    // best starts at -1, so a score of 0 is accepted; on equal scores the earlier candidate stays.
    if (score < 0 || score <= ctx->best) return 1;
    ctx->best = score;
    // Bits the candidate already has are cleared: with 3 requested, an upright one of weight 700
    // leaves 2, the italic bit.
    ctx->remaining = ctx->requested;
    if (italic) ctx->remaining &= ~kStyleItalic;
    if (logFont->lfWeight >= kBoldFrom) ctx->remaining &= ~kStyleBold;
    ctx->logFont = *logFont;
    // Cleared first, since a plain TEXTMETRICA fills only the base part and the ntm fields of an
    // earlier candidate would stay.
    ctx->metrics = NEWTEXTMETRICA{};
    if ((fontType & TRUETYPE_FONTTYPE) != 0) ctx->metrics = static_cast<const NEWTEXTMETRICA&>(*metric);
    else static_cast<TEXTMETRICA&>(ctx->metrics) = *metric;
    ctx->fontType = fontType;
    ctx->fullName.assign(reinterpret_cast<const char*>(elf.elfFullName),
                         strnlen(reinterpret_cast<const char*>(elf.elfFullName), LF_FULLFACESIZE));
    std::fprintf(stderr, "TTTO_EnumFontFamExProc: lfFaceName[%.*s]\n", LF_FACESIZE, logFont->lfFaceName);
    return 1;
}

std::unique_ptr<FontContext> SelectTrueTypeFont(const char* face, int style) {
    auto ctx = std::make_unique<FontContext>();
    ctx->requested = style;
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    // lf is zeroed, so copying at most LF_FACESIZE - 1 bytes leaves a terminator.
    std::strncpy(lf.lfFaceName, face != nullptr ? face : "", LF_FACESIZE - 1);
    ctx->dc = GetDC(nullptr);
    if (ctx->dc == nullptr) return nullptr;
    EnumFontFamiliesExA(ctx->dc, &lf, TTTO_EnumFontFamExProc, reinterpret_cast<LPARAM>(ctx.get()), 0);
    if (ctx->best < 0 || (ctx->fontType & TRUETYPE_FONTTYPE) == 0) {
        std::printf("%% not TrueType Font.\n");
        return nullptr;
    }
    // The synthetic styles describe the font produced, so the context keeps them.
    if ((ctx->remaining & kStyleBold) != 0) ctx->logFont.lfWeight = FW_BOLD, ctx->remaining &= ~kStyleBold;
    if ((ctx->remaining & kStyleItalic) != 0) ctx->logFont.lfItalic = 255, ctx->remaining &= ~kStyleItalic;
    // Changed in a copy, so ctx->logFont keeps its pitch, from which isFixedPitch of the font
    // program is read.
    LOGFONTA create = ctx->logFont;
    create.lfHeight = static_cast<LONG>(ctx->metrics.ntmSizeEM);
    create.lfWidth = 0;
    create.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    create.lfClipPrecision = 0;
    create.lfQuality = 0;
    create.lfPitchAndFamily = 0;
    ctx->font = CreateFontIndirectA(&create);
    if (ctx->font == nullptr) return nullptr;
    ctx->previousFont = SelectObject(ctx->dc, ctx->font);
    if (ctx->previousFont == nullptr) return nullptr;
    return ctx;
}

void ReleaseTrueTypeFont(std::unique_ptr<FontContext>& context) { context.reset(); }
