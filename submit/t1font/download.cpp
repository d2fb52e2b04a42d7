/*
 * Writes the glyphs of a text into the eexec section of a Type 1 font program. Characters are
 * split into one-byte or two-byte codes, codes the font already has are skipped, and each outline
 * fetched from GDI is handed to the charstring writer. The section opens with the first usable
 * glyph and is closed once at the end, even after a failure.
 */
#include "submit/t1font/download.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/nls/nls.h"
#include "submit/t1font/eexec.h"
#include "submit/t1font/font_buffer.h"
#include "submit/t1font/glyph_charstring.h"

namespace {

// A FIXED stores its fraction before its whole part, so {0, 1} is 1.0 and outlines come back
// untransformed.
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

struct Download {
    const FontContext& ctx;
    Type1Font& font;
    bool begun = false;
    // Starts at 0, which is also the lead of one-byte codes, so OpenLeadFont needs its first flag
    // to open a font for the very first glyph.
    unsigned lead = 0;  // lead byte of the previous glyph

    void Begin() {
        PsPrintf("%% TTTO_DownLoadChars ---\n");
        // This line must go out as plain text, since what follows EexecBegin belongs to the
        // encrypted section.
        PsPrintf("currentfile eexec\n");
        EexecBegin();
        if (!font.composite) {
            EexecPrintf("/%s findfont dup\n", font.name.c_str());
            EexecPrintf("/Private get begin\n");
            EexecPrintf("/CharStrings get begin\n");
        }
        begun = true;
    }
    // A composite font keeps the glyphs of one lead byte in the font of that byte.
    void OpenLeadFont(unsigned code, bool first) {
        const unsigned l = code >> 8;
        if (!first && l == lead) return;
        // Closes the Private and CharStrings dictionaries of the previous font.
        if (!first) EexecPrintf(" end end ");
        // Code 0x41 goes to DBCS0, code 0x8140 to DBCS81.
        if (code < 256) EexecPrintf("/DBCS0 findfont dup\n");
        else EexecPrintf("/DBCS%02X findfont dup\n", l);
        EexecPrintf("/Private get begin\n");
        EexecPrintf("/CharStrings get begin\n");
        lead = l;
    }
    void End() {
        if (!begun) return;
        EexecPrintf("end end mark currentfile closefile\n");
        EexecTrailer();
        PsPrintf("%% ---- TTTO_DownLoadChars\n");
        std::fprintf(stderr, "----\n");
    }
    // 0 done or skipped, -1 the downloading stops.
    int One(unsigned code) {
        std::fprintf(stderr, "TTTO_DownLoadChar( 0x%x, 0x%x )\n", static_cast<unsigned>(Number()), code);
        GLYPHMETRICS gm{};
        // The first call only asks for the size, the second fetches the outline.
        const DWORD size = GetGlyphOutlineA(ctx.dc, code, GGO_NATIVE, &gm, 0, nullptr, &kIdentity);
        if (size == GDI_ERROR) return 0;
        // A glyph without an outline, such as a space, has size 0 but still has metrics, so it is
        // downloaded too; one byte is allocated to keep the pointer valid.
        std::unique_ptr<std::uint8_t[]> outline(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
        if (outline == nullptr) {
            std::fprintf(stderr, "Memory Alloc Error\n");
            return -1;
        }
        if (size > 0 && GetGlyphOutlineA(ctx.dc, code, GGO_NATIVE, &gm, size, outline.get(), &kIdentity) != size)
            return 0;
        // Taken before Begin sets begun, because OpenLeadFont needs the earlier state.
        const bool first = !begun;
        if (first) Begin();
        if (font.composite) OpenLeadFont(code, first);
        if (TTTO_PutT1CharDown(ctx, font, code, gm, outline.get(), size) != 0) {
            std::fprintf(stderr, "TTTO_PutT1CharDown error\n");
            return -1;
        }
        // Recorded only after the glyph is written, so a skipped one is tried again if it recurs.
        font.Add(code);
        return 0;
    }
    // The number of the font's name, which tells the conversions apart.
    long Number() const { return std::strtol(font.name.c_str() + 5, nullptr, 10); }
};

}  // namespace

int TTTO_DownLoadChars(const FontContext& context, Type1Font& font, std::string_view characters) {
    Download d{context, font};
    int result = 0;
    for (std::size_t i = 0; i < characters.size() && result == 0; ++i) {
        const auto b = static_cast<unsigned char>(characters[i]);
        if (b == '\n' || b == '\r') continue;
        unsigned code = b;
        // Bytes 0x82 0xA0 form the code 0x82A0. A lead byte at the end of the text has no partner
        // and is taken as a one-byte code.
        if (font.composite && IsDBCSLeadByteEx(kCodePageJapanese, b) && i + 1 < characters.size())
            code = b << 8 | static_cast<unsigned char>(characters[++i]);
        if (font.Has(code)) continue;
        result = d.One(code);
    }
    // Runs after a failure as well, so that an opened section gets its closing lines and trailer.
    d.End();
    return result;
}
