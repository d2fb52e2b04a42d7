// submit/t1font: stamp fonts. An installed TrueType face becomes a small
// PostScript font program holding just the glyphs a stamp needs: a Type 1
// font, or for a Shift-JIS face a composite (Type 0, FMapType 2) font of
// Type 1 fonts per lead byte. The program is built in the process-wide
// FontBuffer; the job builders send it in a stamp font block. Diagnostics go
// to standard output and standard error as the conversion runs.
//
// Calls platform/fonts (enumeration, font creation, native outlines) and
// platform/nls; single-threaded, like the submitter.
#pragma once

#include <string_view>

#include "submit/t1font/font_buffer.h"

struct Type1FontName {
    char name[16] = {};  // "HVBTT%d", at most 15 characters
    int composite = 0;   // 1 for a composite font
    int charSet = 0;     // of the chosen TrueType font
};

// Converts the glyphs of the characters (a text in the ANSI code page, or
// Shift-JIS for a Japanese face; it begins with a blank) of the face with
// the style bits (1 bold, 2 italic, 4 underline) into FontBuffer, which it
// empties first. 0 done (even when some glyphs could not be had), -1 when
// the face has no usable TrueType font, or memory ran out.
int ConvertStampFont(std::string_view characters, const char* face, int style, Type1FontName& result);
