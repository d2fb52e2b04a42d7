/*
 * Rewrites a TrueType glyph outline as a Type 1 charstring and writes it encrypted.
 * TTTO_PutT1CharDown sets the side bearing and width, then Converter walks the polygons, their
 * curve records and their points, turning lines and splines into relative commands in its own
 * buffer. Record sizes are checked against the bytes left before the data is read. The glyph is
 * written only once its charstring is complete, so a bad outline leaves no half-written
 * definition.
 */
#include "submit/t1font/glyph_charstring.h"

#include <cstring>

#include "submit/t1font/charstring.h"
#include "submit/t1font/eexec.h"

namespace {

struct Pt {
    Fixed16 x = 0, y = 0;
};

// Rounds towards minus infinity: 2.75 gives 2 and -0.5 gives -1.
Fixed16 Floor(Fixed16 v) { return v & ~Fixed16{0xFFFF}; }
Pt ToPt(const POINTFX& p) { return {FixedToLong(p.x), FixedToLong(p.y)}; }

// The cubic control point (2 Q + A) / 3, truncated as a 16.16 value, then
// cut to a whole unit.
Fixed16 Control(Fixed16 q, Fixed16 a) { return Floor((2 * q + a) / 3); }

// The state of one conversion: the charstring and the current point.
struct Converter {
    CsBuffer cs;
    // Kept with its fraction. A step is the difference of two floored positions, so rounding does
    // not add up: 0, 0.6, 1.2, 1.8 give steps 0, 1, 0 and end at 1, the floor of 1.8.
    Pt p;

    bool MoveTo(Pt start) {
        const bool ok = CsCommand(cs, CS_RMOVETO, {Floor(start.x) - Floor(p.x), Floor(start.y) - Floor(p.y)});
        p = start;
        return ok;
    }
    bool LineTo(Pt q) {
        const bool ok = CsCommand(cs, CS_RLINETO, {Floor(q.x) - Floor(p.x), Floor(q.y) - Floor(p.y)});
        p = q;
        return ok;
    }
    // Quadratic B-spline p1 ... pn: one cubic per control point, ending at
    // the midpoint of it and the next, the last one at pn.
    bool Spline(const Pt* pts, std::size_t n) {
        for (std::size_t k = 0; k + 1 < n; ++k) {
            const Pt q = pts[k];
            const Pt e = k + 2 < n ? Pt{(pts[k].x + pts[k + 1].x) >> 1, (pts[k].y + pts[k + 1].y) >> 1} : pts[n - 1];
            // In x, from 0 with points 30, 50, 60: the first cubic ends at 40 with controls 20 and
            // 33, steps 20, 13, 7; the second ends at 60 with controls 46 and 53, steps 6, 7, 7.
            const Pt c1{Control(q.x, p.x), Control(q.y, p.y)};
            const Pt c2{Control(q.x, e.x), Control(q.y, e.y)};
            if (!CsCommand(cs, CS_RRCURVETO,
                           {c1.x - Floor(p.x), c1.y - Floor(p.y), c2.x - c1.x, c2.y - c1.y, Floor(e.x) - c2.x,
                            Floor(e.y) - c2.y}))
                return false;
            p = e;
        }
        return true;
    }
    // The curve records of one polygon, from..end of the buffer.
    bool Records(const std::uint8_t* outline, std::size_t from, std::size_t end) {
        std::vector<Pt> pts;
        while (from < end) {
            if (end - from < 4) return false;
            WORD head[2];
            std::memcpy(head, outline + from, sizeof head);
            const std::size_t n = head[1];
            // The count is tested against the whole points that still fit before any point is
            // read.
            if ((end - from - 4) / sizeof(POINTFX) < n) return false;
            pts.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                POINTFX q;
                std::memcpy(&q, outline + from + 4 + i * sizeof q, sizeof q);
                pts[i] = ToPt(q);
            }
            bool ok = false;
            if (head[0] == TT_PRIM_LINE) {
                ok = true;
                for (const Pt& q : pts) ok = ok && LineTo(q);
            } else if (head[0] == TT_PRIM_QSPLINE) {
                ok = Spline(pts.data(), n);
            }
            if (!ok) return false;
            from += 4 + n * sizeof(POINTFX);
        }
        return true;
    }
    bool Polygons(const std::uint8_t* outline, std::size_t size) {
        std::size_t at = 0;
        while (at < size) {
            TTPOLYGONHEADER h;
            if (size - at < sizeof h) return false;
            std::memcpy(&h, outline + at, sizeof h);
            // cb counts the header too. A smaller value would put the end of the records before
            // their start, and 0 would never advance at.
            if (h.cb < sizeof h || h.cb > size - at) return false;
            if (!MoveTo({FixedToLong(h.pfxStart.x), FixedToLong(h.pfxStart.y)})) return false;
            if (!Records(outline, at + sizeof h, at + h.cb)) return false;
            // closepath leaves the Type 1 current point alone, so p stays right for the next
            // MoveTo.
            if (!CsCommand(cs, CS_CLOSEPATH)) return false;
            at += h.cb;
        }
        return true;
    }
};

}  // namespace

int TTTO_PutT1CharDown(const FontContext&, const Type1Font&, unsigned code, const GLYPHMETRICS& gm,
                       const std::uint8_t* outline, std::size_t size) {
    EexecPrintf("%% TTTO_PutT1CharDown( ) ch:[%c] \n", static_cast<char>(code & 0xFF));
    Converter c;
    if (!CsCommand(c.cs, CS_START)) return -1;
    const Fixed16 originX = Units(gm.gmptGlyphOrigin.x);
    if (!CsCommand(c.cs, CS_SBW, {originX, 0, Units(gm.gmCellIncX), Units(gm.gmCellIncY)})) return -1;
    // sbw puts the current point at (originX, 0), so the first move is measured from there: origin
    // 50 and start 60 give 10.
    c.p = {originX, 0};
    // No bytes means a blank glyph, which still gets its width.
    if (size > 0 && (outline == nullptr || !c.Polygons(outline, size))) return -1;
    if (!CsCommand(c.cs, CS_ENDCHAR)) return -1;
    // The length comes before the bytes because RD reads exactly that many after one blank. Low
    // byte 0x41 gives G41, the form of name that FE puts in Encoding.
    EexecPrintf("/G%02X %d RD ", code & 0xFF, static_cast<int>(c.cs.Length()));
    EexecWrite(c.cs.Data(), c.cs.Length());
    EexecPrintf(" ND ");
    return 0;
}
