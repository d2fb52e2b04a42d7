// Which glyphs of a character text go into the font program.
#pragma once

#include <string_view>

#include "submit/t1font/font_context.h"

// Downloads the glyph of every code of the text not yet in the font (line
// ends skipped; a composite font takes a Shift-JIS lead byte and the byte
// after it as one code), in a new encrypted section. A code without an
// outline is skipped. -1 on no memory or a glyph that fails to convert; the
// downloading stops there but the encrypted section is still closed, so the
// program stays readable.
int TTTO_DownLoadChars(const FontContext& context, Type1Font& font, std::string_view characters);
