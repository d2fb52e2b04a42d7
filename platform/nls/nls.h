// platform/nls: national language support — the system default language,
// the ANSI code page that follows from it, and the double-byte lead bytes of
// that code page.
#pragma once

#include "platform/base/win_types.h"

using LANGID = WORD;

inline constexpr LANGID kLangEnglishUS = 0x0409;
inline constexpr LANGID kLangJapanese = 0x0411;
inline constexpr UINT kCodePageWestern = 1252;
inline constexpr UINT kCodePageJapanese = 932;

// VYR_SYSTEM_LANGID (hexadecimal), else the locale (LC_ALL, LANG): ja* gives
// Japanese, anything else US English.
LANGID GetSystemDefaultLangID();

// 932 when the system default language is Japanese, else 1252.
UINT GetACP();

// Whether b begins a two-byte character in the code page.
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE b);
BOOL IsDBCSLeadByte(BYTE b);
