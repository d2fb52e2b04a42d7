/*
 * Turns a TrueType face into a PostScript program that defines a Type 1 font with the glyphs of
 * the given characters. The prolog comes first, then the font definition, the glyphs and the style
 * flags, all collected in one shared buffer that is emptied at the start.
 */
#include <cstdio>
#include <cstring>

#include "submit/t1font/download.h"
#include "submit/t1font/font_select.h"
#include "submit/t1font/t1font.h"
#include "submit/t1font/type1_font.h"

namespace {

void PutStyleFlags(int remaining) {
    PsPrintf("/ZELTTFlagBold %s def\n", (remaining & kStyleBold) != 0 ? "true" : "false");
    PsPrintf("/ZELTTFlagItalic %s def\n", (remaining & kStyleItalic) != 0 ? "true" : "false");
    PsPrintf("/ZELTTFlagUnderline %s def\n", (remaining & kStyleUnderline) != 0 ? "true" : "false");
}

}  // namespace

int ConvertStampFont(std::string_view characters, const char* face, int style, Type1FontName& result) {
    ReleaseFontBuffer();
    PsPrintf("%%!PS\n");
    PutProlog();
    auto ctx = SelectTrueTypeFont(face, style);
    if (ctx == nullptr) return -1;
    Type1Font* font = DefineType1Font(*ctx);
    if (font == nullptr) {
        ReleaseTrueTypeFont(ctx);
        EmptyType1FontList();
        return -1;
    }
    TTTO_DownLoadChars(*ctx, *font, characters);
    // The flags come from what the selected context still lists as remaining, not from the
    // requested style.
    PutStyleFlags(ctx->remaining);
    // A program cut short by memory is not one to send.
    if (!FontBufferOk()) {
        ReleaseTrueTypeFont(ctx);
        EmptyType1FontList();
        return -1;
    }
    // Filled in only on success, and before the context and the font list are given up.
    result = Type1FontName{};
    std::snprintf(result.name, sizeof result.name, "%s", font->name.c_str());
    result.composite = font->composite ? 1 : 0;
    result.charSet = ctx->logFont.lfCharSet;
    ReleaseTrueTypeFont(ctx);
    EmptyType1FontList();
    return 0;
}
