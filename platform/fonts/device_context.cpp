// Device contexts and font objects.
#include <cstring>
#include <memory>
#include <new>

#include "platform/fonts/gdi_objects.h"

using namespace vyr_fonts;

namespace {

// Lower is better. The 10000 for an italic mismatch outweighs any ordinary weight gap: for a 700
// italic request, an italic 400 face scores 300 and an upright 700 face scores 10000, so the
// italic one wins.
LONG StyleDistance(const FaceInfo& f, const LOGFONTA& lf) {
    const LONG wanted = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : lf.lfWeight;
    const LONG italicMiss = (f.italic != (lf.lfItalic != 0)) ? 10000 : 0;
    return italicMiss + (f.weight > wanted ? f.weight - wanted : wanted - f.weight);
}

// Character sets other than these two rule out no face.
bool Covers(const FaceInfo& f, BYTE charSet) {
    if (charSet == SHIFTJIS_CHARSET) return f.japanese;
    if (charSet == ANSI_CHARSET) return f.latin;
    return true;
}

}  // namespace

// The object is a function-local static, not heap memory, which is why DeleteObject must refuse
// it.
GdiObject* vyr_fonts::StockFont() {
    static GdiObject stock;
    return &stock;
}

// Only the null window is served. The new context counts as one selection of its font, and
// ReleaseDC gives that count back.
HDC GetDC(HWND hwnd) {
    if (hwnd != nullptr) return nullptr;
    auto* dc = new (std::nothrow) DeviceContext;
    if (dc == nullptr) return nullptr;
    std::lock_guard lock(FontLock());
    dc->font = StockFont();
    ++dc->font->selected;
    return dc;
}

int ReleaseDC(HWND, HDC dc) {
    if (dc == nullptr) return 0;
    {
        std::lock_guard lock(FontLock());
        --dc->font->selected;
    }
    delete dc;
    return 1;
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (lf == nullptr) return nullptr;
    std::lock_guard lock(FontLock());
    // A name that fills the whole array has no terminator, so the length is bounded by
    // LF_FACESIZE.
    const std::string face(lf->lfFaceName, strnlen(lf->lfFaceName, LF_FACESIZE));
    const FaceInfo* best = nullptr;
    const auto faces = ListFamily(face);
    for (const FaceInfo& f : faces) {
        if (lf->lfOutPrecision == OUT_TT_ONLY_PRECIS && !f.trueType) continue;
        if (lf->lfCharSet != DEFAULT_CHARSET && !Covers(f, lf->lfCharSet)) continue;
        // The strict comparison keeps the earlier face on a tie. best points into faces, which
        // must outlive its last use below.
        if (best == nullptr || StyleDistance(f, *lf) < StyleDistance(*best, *lf)) best = &f;
    }
    if (best == nullptr) return nullptr;
    auto font = std::make_unique<GdiObject>();
    if (FT_New_Face(Library(), best->file.c_str(), best->index, &font->face) != 0) return nullptr;
    FT_Select_Charmap(font->face, FT_ENCODING_UNICODE);
    font->info = *best;
    // With DEFAULT_CHARSET, a face that covers both Japanese and Latin becomes SHIFTJIS_CHARSET.
    font->charSet = lf->lfCharSet != DEFAULT_CHARSET ? lf->lfCharSet
                    : best->japanese                 ? SHIFTJIS_CHARSET
                                                     : ANSI_CHARSET;
    // Set only when the face itself falls short: a 700 request met by a 400 face sets it, one met
    // by a 600 face does not.
    font->emboldened = lf->lfWeight >= 600 && best->weight < 600;
    font->oblique = lf->lfItalic != 0 && !best->italic;
    return font.release();
}

HFONT CreateFontFromMemory(const void* data, std::size_t size, BYTE charSet) {
    if (data == nullptr || size == 0) return nullptr;
    auto font = std::make_unique<GdiObject>();
    const auto* bytes = static_cast<const BYTE*>(data);
    // FreeType reads a memory face from the caller's buffer for as long as the face is open, so
    // the object keeps its own copy and opens the face on that.
    font->bytes.assign(bytes, bytes + size);
    std::lock_guard lock(FontLock());
    if (Library() == nullptr ||
        FT_New_Memory_Face(Library(), font->bytes.data(), static_cast<FT_Long>(size), 0, &font->face) != 0) {
        font->face = nullptr;
        return nullptr;
    }
    font->info = DescribeFace(font->face);
    font->charSet = charSet;
    return font.release();
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (dc == nullptr || object == nullptr) return nullptr;
    std::lock_guard lock(FontLock());
    GdiObject* previous = dc->font;
    // Lowering the old count before raising the new one leaves the count unchanged when the same
    // font is selected again.
    --previous->selected;
    ++object->selected;
    dc->font = object;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (object == nullptr || object == StockFont()) return 0;
    std::lock_guard lock(FontLock());
    // A font still selected in some context is kept and 0 is returned; select another font or
    // release the context first.
    if (object->selected > 0) return 0;
    delete object;
    return 1;
}
