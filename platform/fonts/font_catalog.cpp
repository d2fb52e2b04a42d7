/*
 * Finds the installed fonts of a family and reduces each to a FaceInfo record. ListFamily answers
 * from a map kept for the life of the process and falls back to ReadFamily, which asks fontconfig
 * for candidate files, opens them with FreeType, has DescribeFace read their properties and lets
 * MatchFamily decide whether they belong. Names from requests and font tables are turned into
 * UTF-8 before they are compared. The configuration, the library and the family map are shared, so
 * callers of ListFamily must hold FontLock.
 */
#include "platform/fonts/font_catalog.h"

#include <fontconfig/fontconfig.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdlib>

#include FT_FONT_FORMATS_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "platform/nls/conversion.h"
#include "platform/nls/nls.h"

namespace vyr_fonts {
namespace {

// Read once per process: fontconfig's configuration, which FONTCONFIG_FILE
// chooses, and the FreeType library.
FcConfig* Config() {
    // The initializer runs once, so a failed load stays null for the rest of the process and
    // callers must test for it. The exit handler must be a plain function without captures, which
    // is why it gets the pointer by calling Config again.
    static FcConfig* config = [] {
        FcConfig* c = FcInitLoadConfigAndFonts();
        // Freed at exit, so that what fontconfig keeps for it goes too.
        if (c != nullptr) std::atexit([] { FcConfigDestroy(Config()); });
        return c;
    }();
    return config;
}

// Shifts bind tighter than the bitwise or, so the lead byte takes the top bits and the following
// bytes six bits each. U+3042 gives 0xE0 | 3, 0x80 | 1 and 0x80 | 2, that is E3 81 82.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf16ToUtf8(const char16_t* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        // A high surrogate followed by a low one becomes one character, and the extra increment of
        // i consumes the second unit: D842 DFB7 gives 0x10000 + 0x10800 + 0x3B7 = U+20BB7. The
        // test on i + 1 keeps a high surrogate at the end from reading past n.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        AppendUtf8(out, c);
    }
    return out;
}

bool IsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The sequence length comes from the lead byte's top bits; 0 marks a byte that cannot
        // start a sequence. The Shift-JIS pair 82 A0 fails here at once, as 82 has the form of a
        // continuation byte. Pure ASCII and the empty string pass.
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Face names arrive in the ANSI code page; fontconfig and the name tables
// speak Unicode.
std::string FaceToUtf8(const std::string& face) {
    if (IsUtf8(face)) return face;
    std::u16string wide(face.size(), u'\0');
    size_t n = 0;
    // The buffer has one UTF-16 unit per input byte, and n receives the number really written. If
    // the conversion fails, the name is used as it came.
    if (AnsiToUtf16(GetACP(), face, wide.data(), wide.size(), &n) != ConvertStatus::kOk) return face;
    return Utf16ToUtf8(wide.data(), n);
}

// Only ASCII letters are folded. That cannot damage UTF-8, whose multi-byte sequences use only
// bytes from 0x80 up; other letters must agree byte for byte.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// One name table record as UTF-8; empty for encodings we don't read.
std::string DecodeName(const FT_SfntName& n) {
    const bool utf16 = n.platform_id == TT_PLATFORM_APPLE_UNICODE || n.platform_id == TT_PLATFORM_MICROSOFT;
    if (utf16) {
        std::u16string s;
        // The units are stored high byte first, whatever the host's order. The condition i + 1 <
        // string_len ignores an odd byte at the end.
        for (FT_UInt i = 0; i + 1 < n.string_len; i += 2)
            s += static_cast<char16_t>(n.string[i] << 8 | n.string[i + 1]);
        return Utf16ToUtf8(s.data(), s.size());
    }
    if (n.platform_id == TT_PLATFORM_MACINTOSH && n.encoding_id == TT_MAC_ID_ROMAN) {
        std::string s;
        for (FT_UInt i = 0; i < n.string_len; ++i)
            if (n.string[i] < 0x80) s += static_cast<char>(n.string[i]);
        return s;
    }
    return {};
}

// The names of one ID; the US English one of the Windows platform first.
std::vector<std::string> Names(FT_Face face, FT_UShort nameId) {
    std::vector<std::string> names;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName n;
        if (FT_Get_Sfnt_Name(face, i, &n) != 0 || n.name_id != nameId) continue;
        std::string s = DecodeName(n);
        if (s.empty()) continue;
        // Putting the preferred name in front matters to DescribeFace, which takes the first entry
        // as the full name. MatchFamily tries the entries in order, so the preferred spelling also
        // wins there.
        if (n.platform_id == TT_PLATFORM_MICROSOFT && n.language_id == 0x409) names.insert(names.begin(), s);
        else names.push_back(s);
    }
    return names;
}

bool HasTable(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    // With a null buffer and a length of 0, FreeType only reports the table's size and copies
    // nothing. A table that is present but empty counts as missing.
    return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0 && length > 0;
}

// Glyph index 0 means that the font has no glyph for the character. The answer refers to the
// selected charmap, so DescribeFace selects the Unicode one before calling this.
bool Maps(FT_Face face, char32_t c) { return FT_Get_Char_Index(face, c) != 0; }

// The Unicode character of each single byte of a code page (0: none),
// made once: a conversion per byte would cost more than the font's lookup.
const std::array<char32_t, 256>& ByteTable(UINT codePage) {
    auto make = [](UINT cp) {
        std::array<char32_t, 256> table{};
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            char16_t w[2];
            size_t n = 0;
            // A byte that does not convert by itself to exactly one UTF-16 unit keeps the 0 from
            // the table's initialization, and MapsByte then reports it as not mapped.
            if (AnsiToUtf16(cp, std::string_view(&c, 1), w, 2, &n) == ConvertStatus::kOk && n == 1) table[b] = w[0];
        }
        return table;
    };
    static const auto western = make(kCodePageWestern);
    static const auto japanese = make(kCodePageJapanese);
    // Any code page other than the Japanese one gets the western table.
    return codePage == kCodePageJapanese ? japanese : western;
}

bool MapsByte(FT_Face face, UINT codePage, BYTE b) {
    const char32_t c = ByteTable(codePage)[b];
    return c != 0 && Maps(face, c);
}

// Finds the lowest and highest single-byte codes that the font maps; codes between them may still
// be unmapped. If only 0x41 and 0x5A map, the range is 0x41 to 0x5A. When nothing maps, first and
// last are left alone, so FaceInfo's initial 0x20 stands.
void CharRange(FT_Face face, UINT codePage, BYTE& first, BYTE& last) {
    bool any = false;
    for (int b = 0x20; b <= 0xFF; ++b) {
        // Lead bytes are only half of a double-byte code, so they don't count as characters here.
        if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b)) || !MapsByte(face, codePage, static_cast<BYTE>(b)))
            continue;
        if (!any) first = static_cast<BYTE>(b);
        last = static_cast<BYTE>(b);
        any = true;
    }
}

// Fixed pitch decides before the PANOSE bytes are looked at, so a monospaced font is FF_MODERN
// even without an OS/2 table. For text fonts (kind 2) the second byte is the serif style: 11 to 13
// are sans serif and give FF_SWISS, the rest FF_ROMAN.
BYTE FamilyOf(const TT_OS2* os2, bool fixed) {
    if (fixed) return FF_MODERN;
    if (os2 == nullptr) return FF_DONTCARE;
    switch (os2->panose[0]) {  // family kind
        case 2: return os2->panose[1] >= 11 && os2->panose[1] <= 13 ? FF_SWISS : FF_ROMAN;
        case 3: return FF_SCRIPT;
        case 4: return FF_DECORATIVE;
        default: return FF_DONTCARE;
    }
}

// Refines what DescribeFace has already set from the face's general fields, so it must run after
// them. A value that the tables lack or give out of range leaves the earlier one in place.
void ReadSfntMetrics(FT_Face face, FaceInfo& info) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    // FreeType marks a missing OS/2 table with version 0xFFFF; its fields must not be read then.
    if (os2 != nullptr && os2->version == 0xFFFF) os2 = nullptr;
    info.fixedPitch = FT_IS_FIXED_WIDTH(face) || (post != nullptr && post->isFixedPitch != 0);
    info.family = FamilyOf(os2, info.fixedPitch);
    if (os2 != nullptr) {
        if (os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) info.weight = os2->usWeightClass;
        info.italic = info.italic || (os2->fsSelection & 1) != 0;
        info.avgWidth = os2->xAvgCharWidth;
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            info.ascent = os2->usWinAscent;
            info.descent = os2->usWinDescent;
        }
        // usDefaultChar exists only from table version 2 on, and the record holds a single byte,
        // so 0 and values above 255 keep the default of 0x20.
        if (os2->version >= 2 && os2->usDefaultChar > 0 && os2->usDefaultChar < 256)
            info.defaultChar = static_cast<BYTE>(os2->usDefaultChar);
    }
    if (hhea != nullptr) {
        // The hhea heights are only a fallback for when ascent and descent still add up to 0. Its
        // Descender is negative below the baseline, while FaceInfo counts descent as positive,
        // hence the sign change.
        if (info.ascent + info.descent == 0) {
            info.ascent = hhea->Ascender;
            info.descent = -hhea->Descender;
        }
        info.lineGap = hhea->Line_Gap;
        info.maxWidth = hhea->advance_Width_Max;
    }
}

}  // namespace

std::mutex& FontLock() {
    static std::mutex lock;
    return lock;
}

FT_Library Library() {
    // Initialized once; a failure is remembered as null, which ReadFamily and ListFamily check.
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return library;
}

UINT CodePageOf(BYTE charSet) { return charSet == SHIFTJIS_CHARSET ? kCodePageJapanese : kCodePageWestern; }

bool MatchFamily(FT_Face face, const std::string& text, FaceInfo& info) {
    std::vector<std::string> names;
    if (FT_IS_SFNT(face)) names = Names(face, TT_NAME_ID_FONT_FAMILY);
    // The face's own family name is consulted only when the name table gave nothing, which covers
    // fonts that are not sfnt.
    if (names.empty() && face->family_name != nullptr) names.emplace_back(face->family_name);
    for (const std::string& n : names) {
        if (!SameName(n, text)) continue;
        // Keeps the font's spelling, not the caller's: a request for "arial" that matches "Arial"
        // reports "Arial".
        info.faceName = n;
        return true;
    }
    return false;
}

FaceInfo DescribeFace(FT_Face face) {
    FaceInfo info;
    const char* format = FT_Get_Font_Format(face);
    info.scalable = FT_IS_SCALABLE(face);
    info.sfnt = FT_IS_SFNT(face);
    info.cff = info.sfnt && (HasTable(face, TTAG_CFF) || HasTable(face, TTAG_CFF2));
    info.trueType = info.sfnt && info.scalable && (info.cff || HasTable(face, TTAG_glyf));
    info.type1 = format != nullptr && std::strcmp(format, "Type 1") == 0;
    // A first estimate from the style flags, 700 or 400; ReadSfntMetrics replaces it with the
    // weight class where the font has a valid one.
    info.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? FW_BOLD : FW_NORMAL;
    info.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    info.style = face->style_name != nullptr ? face->style_name : "Regular";
    info.unitsPerEm = info.scalable ? face->units_per_EM : 0;
    info.ascent = face->ascender;
    info.descent = -face->descender;
    // A bitmap font has no em square, so the height of its first strike serves as the em size and
    // the whole of it counts as ascent.
    if (!info.scalable && face->num_fixed_sizes > 0) {
        info.unitsPerEm = static_cast<UINT>(face->available_sizes[0].height);
        info.ascent = face->available_sizes[0].height;
        info.descent = 0;
    }
    if (info.sfnt) ReadSfntMetrics(face, info);
    if (info.sfnt) {
        const auto full = Names(face, TT_NAME_ID_FULL_NAME);
        if (!full.empty()) info.fullName = full.front();
    }
    if (info.fullName.empty())
        info.fullName = std::string(face->family_name != nullptr ? face->family_name : "") + " " + info.style;
    // Selecting the charmap changes the face itself, and the Maps and CharRange calls below depend
    // on it. Without a Unicode charmap, latin and japanese stay false and the ranges keep their
    // defaults.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
        info.latin = true;
        for (char32_t c = 0x21; c < 0x7F && info.latin; ++c) info.latin = Maps(face, c);
        info.japanese = true;
        for (char32_t c : {U'\u3001', U'\u3042', U'\u30A2', U'\u65E5', U'\u672C'}) info.japanese = info.japanese && Maps(face, c);
        CharRange(face, kCodePageWestern, info.firstChar[0], info.lastChar[0]);
        CharRange(face, kCodePageJapanese, info.firstChar[1], info.lastChar[1]);
    }
    return info;
}

namespace {

std::vector<FaceInfo> ReadFamily(const std::string& requested) {
    std::vector<FaceInfo> faces;
    FcConfig* config = Config();
    FT_Library library = Library();
    if (config == nullptr || library == nullptr || requested.empty()) return faces;
    const std::string face = FaceToUtf8(requested);
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = nullptr;
    if (pattern != nullptr && objects != nullptr &&
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str())))
        set = FcFontList(config, pattern, objects);
    std::set<std::pair<std::string, int>> seen;
    for (int i = 0; set != nullptr && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        // The string belongs to the pattern inside set, so it may be used only until
        // FcFontSetDestroy below.
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        if (index < 0 || (index >> 16) != 0) continue;  // named instances of variable fonts
        char real[PATH_MAX];
        const std::string path = ::realpath(reinterpret_cast<const char*>(file), real) != nullptr
                                     ? std::string(real)
                                     : std::string(reinterpret_cast<const char*>(file));
        // Paths are resolved first, so that a font reached both directly and through a symbolic
        // link is listed once. The index is part of the key because a collection file holds
        // several faces.
        if (!seen.emplace(path, index).second) continue;
        FT_Face ft = nullptr;
        if (FT_New_Face(library, path.c_str(), index, &ft) != 0) continue;
        FaceInfo info = DescribeFace(ft);
        info.file = path;
        info.index = index;
        // fontconfig's notion of a family is wider than ours, so MatchFamily has the last word. It
        // also fills in faceName, and needs the face still open.
        if (MatchFamily(ft, face, info)) faces.push_back(std::move(info));
        FT_Done_Face(ft);
    }
    if (set != nullptr) FcFontSetDestroy(set);
    if (objects != nullptr) FcObjectSetDestroy(objects);
    if (pattern != nullptr) FcPatternDestroy(pattern);
    std::sort(faces.begin(), faces.end(), [](const FaceInfo& a, const FaceInfo& b) {
        // File and index make the order total, so it doesn't depend on the order in which
        // fontconfig lists the files.
        return std::tie(a.weight, a.italic, a.file, a.index) < std::tie(b.weight, b.italic, b.file, b.index);
    });
    return faces;
}

}  // namespace

// The installed fonts are read once per process (see Config), so each
// family is described once: a job converts a stamp font per file.
std::vector<FaceInfo> ListFamily(const std::string& requested) {
    static std::map<std::string, std::vector<FaceInfo>> families;
    const auto known = families.find(requested);
    if (known != families.end()) return known->second;
    std::vector<FaceInfo> faces = ReadFamily(requested);
    // An empty result is remembered too, so a family that is not installed is searched for once.
    // Nothing is stored while the configuration or library is unavailable. The key is the request
    // as spelled, so two spellings of one family have separate entries.
    if (Config() != nullptr && Library() != nullptr) families.emplace(requested, faces);
    return faces;
}

}  // namespace vyr_fonts
