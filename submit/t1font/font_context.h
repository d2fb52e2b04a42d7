// The records of one conversion: the chosen TrueType font (FontContext) and
// the Type 1 fonts defined from it (Type1Font).
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fonts/fonts.h"

// Style bits of the stamp settings.
inline constexpr int kStyleBold = 1;
inline constexpr int kStyleItalic = 2;
inline constexpr int kStyleUnderline = 4;

struct FontContext {
    int requested = 0;   // style bits asked for
    int best = -1;       // score of the best candidate so far
    int remaining = 0;   // style bits still to be produced after the choice
    LOGFONTA logFont{};  // the chosen candidate, with the synthetic styles applied
    NEWTEXTMETRICA metrics{};
    DWORD fontType = 0;
    HDC dc = nullptr;
    HFONT font = nullptr;
    HGDIOBJ previousFont = nullptr;
    std::string fullName;

    FontContext() = default;
    FontContext(const FontContext&) = delete;
    FontContext& operator=(const FontContext&) = delete;
    // Puts the previous font back, frees the created one and the context.
    ~FontContext();
};

struct Type1Font {
    std::string fullName;  // of the TrueType face
    std::string name;      // "HVBTT%d"
    bool composite = false;
    BYTE charSet = ANSI_CHARSET;
    std::bitset<256> simpleCodes;
    std::vector<std::uint16_t> compositeCodes;

    bool Has(unsigned code) const;
    void Add(unsigned code);
};
