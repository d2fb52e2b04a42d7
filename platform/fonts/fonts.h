// platform/fonts: the font side of the Windows graphics interface on
// fontconfig and FreeType — enumerating a face's installed fonts, creating a
// font and selecting it into a device context, and the native outline of a
// glyph in font units. The only place of the tree that includes fontconfig or
// FreeType.
//
// Fonts come from fontconfig's configuration (FONTCONFIG_FILE moves it, as
// the tests do). A face is a font family by its family name (name ID 1 of a
// TrueType font, case ignored); every installed style of it is a candidate.
// Each candidate is offered once per character set it covers: SHIFTJIS_CHARSET
// for a font that maps kana and kanji (first, as that is its own script), then
// ANSI_CHARSET for one that maps all of printable ASCII; a font with neither
// is offered once as SYMBOL_CHARSET. Metrics are in font units. TrueType
// and OpenType outline fonts carry TRUETYPE_FONTTYPE (with NTM_PS_OPENTYPE
// for cubic outlines), bitmap fonts RASTER_FONTTYPE, Type 1 fonts neither.
//
// All calls are safe from any thread; they share one lock.
#pragma once

#include "platform/fonts/gdi_fonts.h"

struct DeviceContext;
using HDC = DeviceContext*;
struct GdiObject;
using HGDIOBJ = GdiObject*;
using HFONT = GdiObject*;

// Callback of the enumeration: the candidate's ENUMLOGFONTEXA, its
// NEWTEXTMETRICEXA (TrueType) or TEXTMETRICA, its font type bits and the
// caller's value. Returning 0 stops the enumeration.
using FONTENUMPROCA = int (*)(const LOGFONTA* logFont, const TEXTMETRICA* metric, DWORD fontType, LPARAM lParam);

// The screen device context (hwnd must be null) with the stock font
// selected; ReleaseDC frees it. Returns null on no memory.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);

// Calls proc for every font of logFont->lfFaceName whose character set is
// logFont->lfCharSet (DEFAULT_CHARSET: all). Returns the last value proc
// returned, or 1 when no font was found.
int EnumFontFamiliesExA(HDC dc, const LOGFONTA* logFont, FONTENUMPROCA proc, LPARAM lParam, DWORD flags);

// The family's font closest to the logical font (italic first, then the
// nearest weight), with synthetic bold when lfWeight >= 600 asks for more
// than the font has and an oblique slant when lfItalic asks for an italic
// that the family lacks. Null when no font of the face is installed or
// lfOutPrecision is OUT_TT_ONLY_PRECIS and the face has no TrueType font.
HFONT CreateFontIndirectA(const LOGFONTA* logFont);

// Not of the Windows interface: a font object of a font file's bytes (the
// first face), kept with the object, for the fuzz targets and tests that
// feed damaged files through the outline path. charSet chooses the code page
// of its character codes. Null when FreeType does not take the bytes.
HFONT CreateFontFromMemory(const void* data, std::size_t size, BYTE charSet);

// Selects a font into the device context; returns the one it replaces, or
// null for a null context or object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// Frees a created font. Fails (FALSE) for a font still selected, the stock
// font and null.
BOOL DeleteObject(HGDIOBJ object);

// The glyph of uChar in the selected font: a byte of the font's ANSI code
// page (1252; 932 for a SHIFTJIS_CHARSET font, whose double-byte codes are
// lead byte * 256 + trail byte), mapped through iconv to the font's Unicode
// character map. The font is that of its creation at lfHeight = its em size.
// GGO_METRICS fills only the metrics; GGO_NATIVE also writes the outline into
// buffer: one TTPOLYGONHEADER per contour, then TT_PRIM_LINE and
// TT_PRIM_QSPLINE records (TT_PRIM_CSPLINE for a font of cubic outlines), in
// font units, from FreeType's unscaled outline. A contour is closed by a
// straight line back to its start unless its last record ends there. With
// size 0 or no buffer the size needed is returned. Only the identity matrix
// is accepted. GDI_ERROR when the code does not convert or the font has no
// glyph for it, when the glyph cannot be loaded, its outline is malformed or
// out of the 16-bit range, or the buffer is too small.
DWORD GetGlyphOutlineA(HDC dc, UINT uChar, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* matrix);
