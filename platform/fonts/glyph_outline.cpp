// GetGlyphOutlineA: FreeType's unscaled outline as native polygon records.
#include "platform/fonts/gdi_objects.h"

#include FT_BBOX_H
#include FT_OUTLINE_H

#include <cstring>
#include <optional>
#include "platform/nls/conversion.h"
#include "platform/nls/nls.h"

using namespace vyr_fonts;

namespace {

// The oblique slant of a synthetic italic (tan 12 degrees, 16.16) and the
// stroke a synthetic bold adds (a 24th of the em), as FreeType's own.
constexpr FT_Fixed kSlant = 0x0366A;
// The division drops the fraction: an em of 2048 units gives a stroke of 85, an em of 1000 gives
// 41.
constexpr FT_Pos kBoldDivisor = 24;

// A point in 16.16 font units.
struct Point {
    // 64 bits leave room for Mid to add two 16.16 values before halving; 30000 + 30000 units would
    // already overflow 32 bits.
    std::int64_t x, y;
};

// Builds the native records in one growing byte buffer. Lengths and counts are unknown when a
// header is written, so they go in as 0 and are patched on closing. Positions are kept as offsets,
// since growth may move the buffer. Call BeginPolygon, Add as needed, then EndPolygon for each
// contour, and check Ok before using Bytes.
class RecordWriter {
public:
    bool Ok() const { return m_ok; }
    std::vector<BYTE>& Bytes() { return m_out; }

    void BeginPolygon(Point start) {
        CloseRecord();
        m_polygon = m_out.size();
        TTPOLYGONHEADER h{0, TT_POLYGON_TYPE, {Fixed(start.x), Fixed(start.y)}};
        Append(&h, sizeof h);
    }
    void EndPolygon() {
        CloseRecord();
        // cb counts the header as well: 16 bytes plus one line record of three points, 4 + 3 * 8,
        // makes 44.
        const DWORD cb = static_cast<DWORD>(m_out.size() - m_polygon);
        std::memcpy(m_out.data() + m_polygon, &cb, sizeof cb);
    }
    // Adds points to the open record of this type, or opens one.
    void Add(WORD type, const Point* points, size_t n, bool mergeable) {
        // A record that is not mergeable starts afresh even after one of the same type.
        if (m_record == kNone || m_type != type || !mergeable) {
            CloseRecord();
            m_record = m_out.size();
            m_type = type;
            m_count = 0;
            const WORD head[2] = {type, 0};
            Append(head, sizeof head);
        }
        for (size_t i = 0; i < n; ++i) {
            const POINTFX p{Fixed(points[i].x), Fixed(points[i].y)};
            Append(&p, sizeof p);
            ++m_count;
        }
    }
    void CloseRecord() {
        if (m_record == kNone) return;
        // cpfx is a 16-bit field, so a longer record fails the whole outline rather than storing a
        // wrapped count.
        if (m_count > 0xFFFF) m_ok = false;
        const WORD count = static_cast<WORD>(m_count);
        // The count is the second word of the record, 2 bytes after its type.
        std::memcpy(m_out.data() + m_record + 2, &count, sizeof count);
        m_record = kNone;
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    FIXED Fixed(std::int64_t v) {
        // The failure is sticky: writing goes on with zeros, and WriteOutline discards the result
        // at the end.
        if (v < INT32_MIN || v > INT32_MAX) {
            m_ok = false;
            return FIXED{};
        }
        return LongToFixed(static_cast<std::int32_t>(v));
    }
    void Append(const void* p, size_t n) {
        const auto* b = static_cast<const BYTE*>(p);
        m_out.insert(m_out.end(), b, b + n);
    }

    std::vector<BYTE> m_out;
    size_t m_polygon = 0;
    size_t m_record = kNone;
    WORD m_type = 0;
    size_t m_count = 0;
    bool m_ok = true;
};

Point At(const FT_Outline& o, int i) { return {std::int64_t{o.points[i].x} << 16, std::int64_t{o.points[i].y} << 16}; }
Point Mid(Point a, Point b) { return {(a.x + b.x) >> 1, (a.y + b.y) >> 1}; }

// One contour, points first..last: from its first on-curve point (or the
// midpoint of its last and first points when all are off the curve) around
// and back. Returns false for a malformed run of cubic control points.
bool WriteContour(const FT_Outline& o, int first, int last, RecordWriter& w) {
    const int n = last - first + 1;
    int startIndex = -1;
    for (int i = 0; i < n && startIndex < 0; ++i)
        if (FT_CURVE_TAG(o.tags[first + i]) == FT_CURVE_TAG_ON) startIndex = i;
    const Point start = startIndex >= 0 ? At(o, first + startIndex) : Mid(At(o, last), At(o, first));
    w.BeginPolygon(start);
    std::vector<Point> pending;  // control points since the last on-curve point
    char pendingTag = FT_CURVE_TAG_ON;
    // With an on-curve start, step n arrives back at that point. Without one, all n points are
    // still to be visited and the return to the midpoint takes one step more.
    const int steps = startIndex >= 0 ? n : n + 1;
    for (int k = 1; k <= steps; ++k) {
        const bool closing = k == steps;
        // In the closing step of a contour without on-curve points, i lies one past last; tag and
        // p then come from start, so the index is not used.
        const int i = startIndex >= 0 ? first + (startIndex + k) % n : first + k - 1;
        const char tag = closing ? FT_CURVE_TAG_ON : static_cast<char>(FT_CURVE_TAG(o.tags[i]));
        const Point p = closing ? start : At(o, i);
        if (tag != FT_CURVE_TAG_ON) {
            // Quadratic and cubic control points may not be mixed within one run.
            if (!pending.empty() && tag != pendingTag) return false;
            pendingTag = tag;
            pending.push_back(p);
            continue;
        }
        if (pending.empty()) {
            // The closing line is implied.
            if (!closing) w.Add(TT_PRIM_LINE, &p, 1, true);
            continue;
        }
        pending.push_back(p);
        if (pendingTag == FT_CURVE_TAG_CUBIC) {
            // A cubic segment is exactly two control points and its end point.
            if (pending.size() != 3) return false;
            w.Add(TT_PRIM_CSPLINE, pending.data(), 3, true);
        } else {
            // All points of a quadratic record but the last are control points, so each run needs
            // its own record; merging two would turn the on-curve point between them into a
            // control point. Lines and cubic triples have no such ambiguity and can share one.
            w.Add(TT_PRIM_QSPLINE, pending.data(), pending.size(), false);
        }
        pending.clear();
    }
    w.EndPolygon();
    return true;
}

bool WriteOutline(const FT_Outline& o, std::vector<BYTE>& out) {
    RecordWriter w;
    int first = 0;
    for (int c = 0; c < o.n_contours; ++c) {
        const int last = o.contours[c];
        // Contour ends must rise and stay within the points, or WriteContour would read outside
        // the arrays. An outline without contours passes and yields no bytes.
        if (last < first || last >= o.n_points) return false;
        if (!WriteContour(o, first, last, w)) return false;
        first = last + 1;
    }
    if (!w.Ok()) return false;
    out = std::move(w.Bytes());
    return true;
}

// The integer part of a FIXED is a signed 16-bit value, so coordinates beyond it could not be
// stored.
bool InShortRange(const FT_Outline& o) {
    for (int i = 0; i < o.n_points; ++i)
        if (o.points[i].x < -32768 || o.points[i].x > 32767 || o.points[i].y < -32768 || o.points[i].y > 32767)
            return false;
    return true;
}

// The code as the font's code page spells it, as one Unicode character.
std::optional<char32_t> ToUnicode(UINT code, BYTE charSet) {
    const UINT codePage = CodePageOf(charSet);
    char bytes[2];
    int len = 0;
    // Codes above 0xFF are split into lead and trail byte, which only the Japanese code page has:
    // 0x82A0 becomes 82 A0 and converts to U+3042.
    if (code > 0xFF) {
        if (code > 0xFFFF || codePage != kCodePageJapanese) return std::nullopt;
        bytes[len++] = static_cast<char>(code >> 8);
    }
    bytes[len++] = static_cast<char>(code & 0xFF);
    char16_t w[2];
    size_t n = 0;
    if (AnsiToUtf16(codePage, std::string_view(bytes, static_cast<size_t>(len)), w, 2, &n) != ConvertStatus::kOk ||
        n != 1)
        return std::nullopt;
    return w[0];
}

bool IsIdentity(const MAT2* m) {
    if (m == nullptr) return false;
    return FixedToLong(m->eM11) == 0x10000 && FixedToLong(m->eM12) == 0 && FixedToLong(m->eM21) == 0 &&
           FixedToLong(m->eM22) == 0x10000;
}

struct Glyph {
    GLYPHMETRICS metrics{};
    std::vector<BYTE> native;
};

// Loads, styles and converts the glyph; under the lock.
std::optional<Glyph> LoadGlyph(GdiObject& font, UINT code) {
    // The stock font has no face, and bitmap fonts have no outline to give.
    if (font.face == nullptr || !font.info.scalable) return std::nullopt;
    const auto c = ToUnicode(code, font.charSet);
    if (!c) return std::nullopt;
    // Relies on the face's charmap being the Unicode one, as DescribeFace leaves it.
    const FT_UInt index = FT_Get_Char_Index(font.face, *c);
    if (index == 0) return std::nullopt;
    if (FT_Load_Glyph(font.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return std::nullopt;
    FT_GlyphSlot slot = font.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
    FT_Outline& o = slot->outline;
    FT_Pos advance = slot->metrics.horiAdvance;
    // The styling below changes the outline in FreeType's glyph slot, which the next FT_Load_Glyph
    // on this face fills anew. The bold stroke also widens the advance by the same amount.
    if (font.emboldened) {
        const FT_Pos strength = static_cast<FT_Pos>(font.face->units_per_EM) / kBoldDivisor;
        if (FT_Outline_EmboldenXY(&o, strength, strength) != 0) return std::nullopt;
        advance += strength;
    }
    if (font.oblique) {
        // Moves a point sideways by about 0.2126 of its height, so a point at y = 1000 shifts
        // right by 213 units while the baseline stays put. The advance is unchanged.
        FT_Matrix shear{0x10000, kSlant, 0, 0x10000};
        FT_Outline_Transform(&o, &shear);
    }
    // Checked after the styling, which can push points out of range.
    if (!InShortRange(o) || advance < -32768 || advance > 32767) return std::nullopt;
    Glyph g;
    if (!WriteOutline(o, g.native)) return std::nullopt;
    // A glyph without points, such as a space, keeps the zero box and still reports its advance.
    FT_BBox box{};
    if (o.n_points > 0 && FT_Outline_Get_BBox(&o, &box) != 0) return std::nullopt;
    g.metrics.gmBlackBoxX = static_cast<UINT>(box.xMax - box.xMin);
    g.metrics.gmBlackBoxY = static_cast<UINT>(box.yMax - box.yMin);
    g.metrics.gmptGlyphOrigin = POINT{static_cast<LONG>(box.xMin), static_cast<LONG>(box.yMax)};
    g.metrics.gmCellIncX = static_cast<std::int16_t>(advance);
    g.metrics.gmCellIncY = 0;
    return g;
}

}  // namespace

DWORD GetGlyphOutlineA(HDC dc, UINT uChar, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* matrix) {
    if (dc == nullptr || metrics == nullptr || !IsIdentity(matrix)) return GDI_ERROR;
    if (format != GGO_NATIVE && format != GGO_METRICS) return GDI_ERROR;
    std::lock_guard lock(FontLock());
    // The glyph is loaded and converted anew in each call, also when the caller only asks for the
    // size. The lock is held until return, as the face and its slot are shared.
    const auto glyph = LoadGlyph(*dc->font, uChar);
    if (!glyph) return GDI_ERROR;
    *metrics = glyph->metrics;
    if (format == GGO_METRICS) return 0;
    const auto needed = static_cast<DWORD>(glyph->native.size());
    // For the size query the metrics are already filled in. A glyph with no contours needs 0
    // bytes, so 0 is a valid answer here and differs from GDI_ERROR.
    if (size == 0 || buffer == nullptr) return needed;
    if (size < needed) return GDI_ERROR;
    if (needed > 0) std::memcpy(buffer, glyph->native.data(), needed);
    return needed;
}
