// The W-10 scanner's paper: the size codes of its two size modes and the
// length codes, in tenths of a millimetre.
#pragma once

#include "twain/twain_protocol.h"

namespace vyrw10 {

// Size code for "no size": the document's own.
inline constexpr TW_UINT16 kNoSize = 255;

// Sizes in tenths of a millimetre, portrait (width across the scanner).
struct SheetSize {
    TW_UINT16 code;
    const char* name;
    int width;
    int length;
};

// Size mode 0: whole sheets.
inline constexpr SheetSize kSheetSizes[] = {
    {0, "A0", 8410, 11890},      {1, "A1", 5940, 8410},
    {2, "A2", 4200, 5940},       {3, "A3", 2970, 4200},
    {4, "A4", 2100, 2970},       {6, "B1 (JIS)", 7280, 10300},
    {7, "B2 (JIS)", 5150, 7280}, {8, "B3 (JIS)", 3640, 5150},
    {9, "B4 (JIS)", 2570, 3640}, {14, "ARCH E 36 x 48 in", 9144, 12192},
};

// Size mode 1: widths, and lengths of their own.
struct Extent {
    TW_UINT16 code;
    int size;
};
inline constexpr Extent kWidths[] = {
    {14, 9144}, {15, 8410}, {16, 7280}, {17, 5940}, {18, 5150}, {19, 4200},
    {20, 3640}, {21, 2970}, {22, 2570}, {23, 2100}, {24, 2159},
};
inline constexpr Extent kLengths[] = {
    {11, 2100},  {12, 2570},  {13, 2970},  {14, 3640},  {15, 4200},  {16, 5150},  {17, 5940},  {18, 7280},   {19, 8410},
    {20, 10300}, {21, 11890}, {22, 14560}, {23, 20000}, {24, 15000}, {25, 30000}, {26, 50000}, {27, 100000},
};

// The widest sheet the scanner takes: 36 in.
inline constexpr int kScanWidth = 9144;

// Pixels of a length in tenths of a millimetre, to the nearest.
constexpr int TenthMmToPixels(int tenths, int dpi) { return (tenths * dpi + 127) / 254; }

}  // namespace vyrw10
