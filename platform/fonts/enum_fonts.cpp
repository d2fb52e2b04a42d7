// EnumFontFamiliesExA: the candidates of a face, once per character set.
#include <algorithm>
#include <cstring>

#include "platform/fonts/gdi_objects.h"

using namespace vyr_fonts;

namespace {

// The braces zero both structures, so fields that Describe leaves alone read as 0 and short names
// stay terminated.
struct Candidate {
    ENUMLOGFONTEXA logFont{};
    NEWTEXTMETRICEXA metric{};
    DWORD fontType = 0;
};

// Cuts the name to N - 1 bytes and always terminates it: with N = 32, a 40-byte name keeps its
// first 31.
template <size_t N>
void CopyName(BYTE (&dst)[N], const std::string& src) {
    const size_t n = std::min(src.size(), N - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// A scalable face that is not TrueType has neither type bit, hence 0.
DWORD FontType(const FaceInfo& f) {
    if (f.trueType) return TRUETYPE_FONTTYPE;
    return f.scalable ? 0 : RASTER_FONTTYPE;
}

// Bold starts at 600, the same limit CreateFontIndirectA uses for emboldening. Regular excludes
// both others, while a 700 italic face gets italic and bold together.
DWORD NtmFlags(const FaceInfo& f) {
    DWORD flags = 0;
    if (f.italic) flags |= NTM_ITALIC;
    if (f.weight >= 600) flags |= NTM_BOLD;
    if (!f.italic && f.weight < 600) flags |= NTM_REGULAR;
    if (f.trueType) flags |= f.cff ? NTM_PS_OPENTYPE : NTM_TT_OPENTYPE;
    if (f.type1) flags |= NTM_TYPE1;
    return flags;
}

Candidate Describe(const FaceInfo& f, BYTE charSet) {
    Candidate c;
    c.fontType = FontType(f);
    // Index into the per-set character ranges of the face: 1 for Shift-JIS, 0 for everything else,
    // symbol included.
    const int set = charSet == SHIFTJIS_CHARSET ? 1 : 0;
    NEWTEXTMETRICA& tm = c.metric.ntmTm;
    tm.tmAscent = f.ascent;
    tm.tmDescent = f.descent;
    tm.tmHeight = f.ascent + f.descent;
    // The part of the height beyond the em square, never negative: ascent 900 and descent 200 on a
    // 1000-unit em give 100.
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(f.unitsPerEm));
    tm.tmExternalLeading = std::max<LONG>(0, f.lineGap);
    tm.tmAveCharWidth = f.avgWidth;
    tm.tmMaxCharWidth = f.maxWidth;
    tm.tmWeight = f.weight;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = f.firstChar[set];
    tm.tmLastChar = f.lastChar[set];
    tm.tmDefaultChar = f.defaultChar;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = f.italic ? 255 : 0;
    // Despite its name, TMPF_FIXED_PITCH is set for variable-pitch fonts in Win32, so the test is
    // not inverted by mistake.
    tm.tmPitchAndFamily = static_cast<BYTE>((f.fixedPitch ? 0 : TMPF_FIXED_PITCH) | (f.scalable ? TMPF_VECTOR : 0) |
                                            (f.trueType ? TMPF_TRUETYPE : 0) | f.family);
    tm.tmCharSet = charSet;
    tm.ntmFlags = NtmFlags(f);
    tm.ntmSizeEM = f.unitsPerEm;
    tm.ntmCellHeight = static_cast<UINT>(std::max<LONG>(0, tm.tmHeight));
    tm.ntmAvgWidth = static_cast<UINT>(std::max<LONG>(0, f.avgWidth));
    // The signature lists every set the face covers, whichever charSet this candidate is for.
    if (f.latin) c.metric.ntmFontSig.fsCsb[0] |= 1u;         // Latin 1
    if (f.japanese) c.metric.ntmFontSig.fsCsb[0] |= 1u << 17;  // Japanese

    LOGFONTA& lf = c.logFont.elfLogFont;
    lf.lfHeight = tm.tmHeight;
    lf.lfWidth = tm.tmAveCharWidth;
    lf.lfWeight = f.weight;
    lf.lfItalic = tm.tmItalic;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = OUT_STROKE_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = DRAFT_QUALITY;
    lf.lfPitchAndFamily = static_cast<BYTE>((f.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH) | f.family);
    // At most LF_FACESIZE - 1 bytes are copied, so the last byte stays the zero from
    // initialisation.
    const size_t n = std::min(f.faceName.size(), static_cast<size_t>(LF_FACESIZE - 1));
    std::memcpy(lf.lfFaceName, f.faceName.data(), n);
    CopyName(c.logFont.elfFullName, f.fullName);
    CopyName(c.logFont.elfStyle, f.style);
    CopyName(c.logFont.elfScript, charSet == SHIFTJIS_CHARSET ? "Japanese" : charSet == ANSI_CHARSET ? "Western" : "Symbol");
    return c;
}

// Returns complete copies made under the lock, which is released on return, so the caller can walk
// them without it.
std::vector<Candidate> Candidates(const std::string& face, BYTE wanted) {
    std::vector<Candidate> out;
    std::lock_guard lock(FontLock());
    for (const FaceInfo& f : ListFamily(face)) {
        std::vector<BYTE> sets;
        // A face covering both sets gives two candidates, Japanese first. SYMBOL_CHARSET stands in
        // only when it covers neither, so a request for ANSI_CHARSET skips such faces.
        if (f.japanese) sets.push_back(SHIFTJIS_CHARSET);
        if (f.latin) sets.push_back(ANSI_CHARSET);
        if (sets.empty()) sets.push_back(SYMBOL_CHARSET);
        for (BYTE s : sets)
            if (wanted == DEFAULT_CHARSET || wanted == s) out.push_back(Describe(f, s));
    }
    return out;
}

}  // namespace

// Returns the last callback result: 0 if the callback stopped the walk, 1 if there was no
// candidate to report. Null arguments also give 0. The device context and the flags play no part.
int EnumFontFamiliesExA(HDC, const LOGFONTA* logFont, FONTENUMPROCA proc, LPARAM lParam, DWORD) {
    if (logFont == nullptr || proc == nullptr) return 0;
    const std::string face(logFont->lfFaceName, strnlen(logFont->lfFaceName, LF_FACESIZE));
    int result = 1;
    // The callback runs without the lock, so that it may call the room again.
    for (const Candidate& c : Candidates(face, logFont->lfCharSet)) {
        // The callback gets pointers to the leading parts of the larger structures; they are valid
        // only during the enumeration, since the list dies with the loop.
        result = proc(&c.logFont.elfLogFont, &c.metric.ntmTm, c.fontType, lParam);
        if (result == 0) break;
    }
    return result;
}
