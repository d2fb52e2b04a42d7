// Damaged TrueType files through the outline path: the font made from the
// bytes, the native outlines of a few codes, each converted into a Type 1
// charstring. Input: a flags byte (bit 0: Shift-JIS codes), four 16-bit
// codes (most significant byte first), then the font file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/fonts/fonts.h"
#include "submit/t1font/eexec.h"
#include "submit/t1font/font_buffer.h"
#include "submit/t1font/glyph_charstring.h"

namespace {

constexpr std::size_t kHeader = 9;
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

void Convert(HDC dc, unsigned code) {
    GLYPHMETRICS gm{};
    const DWORD size = GetGlyphOutlineA(dc, code, GGO_NATIVE, &gm, 0, nullptr, &kIdentity);
    if (size == GDI_ERROR || size > (1u << 24)) return;
    std::vector<std::uint8_t> outline(size);
    if (size > 0 && GetGlyphOutlineA(dc, code, GGO_NATIVE, &gm, size, outline.data(), &kIdentity) != size)
        __builtin_trap();  // the size it gave must hold the outline
    TTTO_PutT1CharDown(FontContext{}, Type1Font{}, code, gm, outline.data(), outline.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader || size > (1u << 20)) return 0;
    const BYTE charSet = (data[0] & 1) != 0 ? SHIFTJIS_CHARSET : ANSI_CHARSET;
    HFONT font = CreateFontFromMemory(data + kHeader, size - kHeader, charSet);
    if (font == nullptr) return 0;
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    ReleaseFontBuffer();
    EexecBegin();
    for (std::size_t i = 1; i + 1 < kHeader; i += 2) Convert(dc, static_cast<unsigned>(data[i] << 8 | data[i + 1]));
    SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    ReleaseFontBuffer();
    return 0;
}
