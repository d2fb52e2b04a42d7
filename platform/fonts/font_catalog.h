// What the room knows of one installed font: read once from FreeType, and
// the family lists fontconfig gives. Private to platform/fonts.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <string>
#include <vector>

#include "platform/fonts/gdi_fonts.h"

namespace vyr_fonts {

struct FaceInfo {
    std::string file;
    int index = 0;
    std::string faceName;  // the family name that the request matched
    std::string fullName;
    std::string style;
    LONG weight = FW_NORMAL;
    bool italic = false;
    bool fixedPitch = false;
    BYTE family = FF_DONTCARE;
    bool scalable = false;
    bool sfnt = false;
    bool cff = false;       // cubic outlines
    bool trueType = false;  // TrueType or OpenType outlines
    bool type1 = false;
    bool latin = false;     // maps all of printable ASCII
    bool japanese = false;  // maps kana and kanji
    UINT unitsPerEm = 0;
    LONG ascent = 0;
    LONG descent = 0;
    LONG lineGap = 0;
    LONG avgWidth = 0;
    LONG maxWidth = 0;
    BYTE firstChar[2] = {0x20, 0x20};  // by charset: [0] ANSI, [1] Shift-JIS
    BYTE lastChar[2] = {0x20, 0x20};
    BYTE defaultChar = 0x20;
};

// The one lock of the room, and the FreeType library (under the lock).
std::mutex& FontLock();
FT_Library Library();

// The family's installed fonts, each once, ordered by weight, then upright
// before italic, then path. Under the lock.
std::vector<FaceInfo> ListFamily(const std::string& face);

// What FreeType says of an open face; the charmap is left at Unicode.
FaceInfo DescribeFace(FT_Face face);

// Whether text is one of the face's family names (case ignored); sets
// faceName to it.
bool MatchFamily(FT_Face face, const std::string& text, FaceInfo& info);

// The code page of a character set's codes.
UINT CodePageOf(BYTE charSet);

}  // namespace vyr_fonts
