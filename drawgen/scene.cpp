#include "drawgen/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace drawgen::detail {

namespace {

constexpr std::uint32_t kIndexMask = (1u << 30) - 1;

// Pixel columns whose centres lie in [xl, xr], as a half-open range clipped
// to the row. Clamping first keeps the conversion defined for far-off shapes.
void CentreColumns(double xl, double xr, int width, int& xa, int& xb) {
    const double lo = std::clamp(std::ceil(xl - 0.5), -1.0, width + 1.0);
    const double hi = std::clamp(std::floor(xr - 0.5), -2.0, width + 1.0);
    xa = std::max(0, static_cast<int>(lo));
    xb = std::min(width, static_cast<int>(hi) + 1);
}

// First row whose centre is at or below y.
int RowAtOrBelow(double y, int height) {
    return static_cast<int>(std::clamp(std::ceil(y - 0.5), 0.0, static_cast<double>(height)));
}

void FillSpan(std::uint8_t* row, int xa, int xb) {
    if (xa >= xb) return;
    const int ba = xa >> 3;
    const int bb = (xb - 1) >> 3;
    const std::uint8_t first = static_cast<std::uint8_t>(0xFFu >> (xa & 7));
    const std::uint8_t last = static_cast<std::uint8_t>(0xFFu << (7 - ((xb - 1) & 7)));
    if (ba == bb) {
        row[ba] |= first & last;
        return;
    }
    row[ba] |= first;
    if (bb > ba + 1) std::memset(row + ba + 1, 0xFF, static_cast<std::size_t>(bb - ba - 1));
    row[bb] |= last;
}

// Keeps the part of [ul, ur] where a * u + b >= 0.
bool ClipHalfPlane(double a, double b, double& ul, double& ur) {
    if (a > 0) {
        ul = std::max(ul, -b / a);
    } else if (a < 0) {
        ur = std::min(ur, -b / a);
    } else if (b < 0) {
        return false;
    }
    return ul <= ur;
}

double Cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }

bool InWedge(Point from, Point to, Point v) { return Cross(from, v) >= 0 && Cross(v, to) >= 0; }

}  // namespace

Scene::Scene(int width, int height) : m_width(width), m_height(height) {}

std::size_t Scene::ShapeCount() const { return m_rects.size() + m_polygons.size() + m_rings.size() + m_hatches.size(); }

void Scene::AddRect(long long x0, long long y0, long long x1, long long y1) {
    x0 = std::max(x0, 0LL);
    y0 = std::max(y0, 0LL);
    x1 = std::min(x1, static_cast<long long>(m_width));
    y1 = std::min(y1, static_cast<long long>(m_height));
    if (x0 >= x1 || y0 >= y1) return;
    m_rects.push_back({static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0), static_cast<int>(y1)});
}

bool Scene::MakePolygon(std::span<const Point> corners, bool thin, Polygon& poly) const {
    if (corners.size() < 3 || corners.size() > kMaxVertices) return false;
    double xmin = corners[0].x, xmax = xmin, ymin = corners[0].y, ymax = ymin;
    for (const Point& p : corners) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    if (xmax < -1.0 || xmin > m_width + 1.0) return false;
    poly.n = static_cast<int>(corners.size());
    std::copy(corners.begin(), corners.end(), poly.p.begin());
    poly.thin = thin;
    poly.y0 = RowAtOrBelow(ymin, m_height);
    poly.y1 = RowAtOrBelow(ymax, m_height);
    return poly.y0 < poly.y1;
}

void Scene::AddPolygon(std::span<const Point> corners, bool thin) {
    Polygon poly;
    if (MakePolygon(corners, thin, poly)) m_polygons.push_back(poly);
}

void Scene::AddRing(Point centre, double inner, double outer) {
    if (outer <= 0) return;
    if (centre.x + outer < -1.0 || centre.x - outer > m_width + 1.0) return;
    Ring ring{centre, std::max(0.0, inner), outer, false, {}, {}, 0, 0};
    ring.y0 = RowAtOrBelow(centre.y - outer, m_height);
    ring.y1 = RowAtOrBelow(centre.y + outer, m_height);
    if (ring.y0 < ring.y1) m_rings.push_back(ring);
}

void Scene::AddArc(Point centre, double inner, double outer, Point from, Point to) {
    if (outer <= 0) return;
    if (centre.x + outer < -1.0 || centre.x - outer > m_width + 1.0) return;
    Ring ring{centre, std::max(0.0, inner), outer, true, from, to, 0, 0};
    // Rows of the arc alone, so that the dashes of a big circle stay cheap.
    const double lf = std::hypot(from.x, from.y), lt = std::hypot(to.x, to.y);
    if (lf == 0 || lt == 0) return;
    double ymin = centre.y, ymax = centre.y;
    for (double r : {ring.inner, outer}) {
        for (double y : {centre.y + r * from.y / lf, centre.y + r * to.y / lt}) {
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
    }
    if (InWedge(from, to, {0, -1})) ymin = centre.y - outer;
    if (InWedge(from, to, {0, 1})) ymax = centre.y + outer;
    ring.y0 = RowAtOrBelow(ymin, m_height);
    ring.y1 = RowAtOrBelow(ymax, m_height);
    if (ring.y0 < ring.y1) m_rings.push_back(ring);
}

void Scene::AddHatch(std::span<const Point> corners, int spacing, int lineWidth, int direction) {
    if (spacing < 1 || lineWidth < 1) return;
    Hatch hatch;
    if (!MakePolygon(corners, false, hatch.region)) return;
    hatch.spacing = spacing;
    hatch.lineWidth = std::min(lineWidth, spacing);
    hatch.direction = direction < 0 ? -1 : 1;
    m_hatches.push_back(hatch);
}

void Scene::RowRange(std::uint32_t entry, int& y0, int& y1) const {
    const std::uint32_t index = entry & kIndexMask;
    switch (entry >> 30) {
        case kRect:
            y0 = m_rects[index].y0;
            y1 = m_rects[index].y1;
            break;
        case kPolygon:
            y0 = m_polygons[index].y0;
            y1 = m_polygons[index].y1;
            break;
        case kRing:
            y0 = m_rings[index].y0;
            y1 = m_rings[index].y1;
            break;
        default:
            y0 = m_hatches[index].region.y0;
            y1 = m_hatches[index].region.y1;
            break;
    }
}

void Scene::Finish() {
    if (ShapeCount() > kIndexMask) throw std::length_error("drawgen: too many shapes");
    const std::size_t buckets = (static_cast<std::size_t>(m_height) >> kBucketShift) + 1;
    std::vector<std::uint32_t> all;
    all.reserve(ShapeCount());
    auto add = [&](std::uint32_t kind, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) all.push_back(kind << 30 | static_cast<std::uint32_t>(i));
    };
    add(kRect, m_rects.size());
    add(kPolygon, m_polygons.size());
    add(kRing, m_rings.size());
    add(kHatch, m_hatches.size());

    std::vector<std::size_t> count(buckets + 1, 0);
    for (std::uint32_t e : all) {
        int y0, y1;
        RowRange(e, y0, y1);
        for (int b = y0 >> kBucketShift; b <= (y1 - 1) >> kBucketShift; ++b) ++count[b + 1];
    }
    for (std::size_t b = 0; b < buckets; ++b) count[b + 1] += count[b];
    if (count[buckets] > 0xFFFFFFFFu) throw std::length_error("drawgen: row index too large");
    m_start.assign(count.begin(), count.end());
    m_entries.resize(count[buckets]);
    std::vector<std::size_t> fill(count.begin(), count.end() - 1);
    for (std::uint32_t e : all) {
        int y0, y1;
        RowRange(e, y0, y1);
        for (int b = y0 >> kBucketShift; b <= (y1 - 1) >> kBucketShift; ++b) m_entries[fill[b]++] = e;
    }
}

bool Scene::PolygonSpan(const Polygon& poly, int y, int& xa, int& xb) const {
    const double yc = y + 0.5;
    double xl = 0, xr = 0;
    bool any = false;
    for (int i = 0; i < poly.n; ++i) {
        const Point a = poly.p[i];
        const Point b = poly.p[(i + 1) % poly.n];
        if ((a.y <= yc) == (b.y <= yc)) continue;
        const double x = a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y);
        if (!any) {
            xl = xr = x;
            any = true;
        } else {
            xl = std::min(xl, x);
            xr = std::max(xr, x);
        }
    }
    if (!any) return false;
    CentreColumns(xl, xr, m_width, xa, xb);
    if (xa >= xb && poly.thin) {
        // A steep sliver between two centres: keep the nearest pixel.
        const double mid = std::floor((xl + xr) / 2);
        if (mid < 0 || mid >= m_width) return false;
        xa = static_cast<int>(mid);
        xb = xa + 1;
    }
    return xa < xb;
}

void Scene::PaintSpan(std::uint8_t* row, double xl, double xr) const {
    int xa, xb;
    CentreColumns(xl, xr, m_width, xa, xb);
    FillSpan(row, xa, xb);
}

void Scene::PaintRing(const Ring& ring, int y, std::uint8_t* row) const {
    const double dy = y + 0.5 - ring.c.y;
    const double dy2 = dy * dy;
    const double outer2 = ring.outer * ring.outer;
    if (dy2 > outer2) return;
    const double xo = std::sqrt(outer2 - dy2);
    double spans[2][2];
    int n = 0;
    const double inner2 = ring.inner * ring.inner;
    if (dy2 < inner2) {
        const double xi = std::sqrt(inner2 - dy2);
        spans[0][0] = -xo;
        spans[0][1] = -xi;
        spans[1][0] = xi;
        spans[1][1] = xo;
        n = 2;
    } else {
        spans[0][0] = -xo;
        spans[0][1] = xo;
        n = 1;
    }
    for (int i = 0; i < n; ++i) {
        double ul = spans[i][0], ur = spans[i][1];
        if (ring.wedge && (!ClipHalfPlane(-ring.from.y, ring.from.x * dy, ul, ur) ||
                           !ClipHalfPlane(ring.to.y, -ring.to.x * dy, ul, ur))) {
            continue;
        }
        PaintSpan(row, ring.c.x + ul, ring.c.x + ur);
    }
}

void Scene::Paint(std::uint32_t entry, int y0, int y1, std::uint8_t* band, int bandFirst, std::size_t stride) const {
    const std::uint32_t index = entry & kIndexMask;
    auto row = [&](int y) { return band + static_cast<std::size_t>(y - bandFirst) * stride; };
    switch (entry >> 30) {
        case kRect: {
            const Rect& r = m_rects[index];
            for (int y = y0; y < y1; ++y) FillSpan(row(y), r.x0, r.x1);
            break;
        }
        case kPolygon: {
            const Polygon& p = m_polygons[index];
            for (int y = y0; y < y1; ++y) {
                int xa, xb;
                if (PolygonSpan(p, y, xa, xb)) FillSpan(row(y), xa, xb);
            }
            break;
        }
        case kRing: {
            const Ring& r = m_rings[index];
            for (int y = y0; y < y1; ++y) PaintRing(r, y, row(y));
            break;
        }
        default: {
            const Hatch& h = m_hatches[index];
            for (int y = y0; y < y1; ++y) {
                int xa, xb;
                if (!PolygonSpan(h.region, y, xa, xb)) continue;
                const long long v = xa + static_cast<long long>(h.direction) * y;
                const long long phase = ((v % h.spacing) + h.spacing) % h.spacing;
                std::uint8_t* out = row(y);
                for (long long x = xa - phase; x < xb; x += h.spacing) {
                    FillSpan(out, static_cast<int>(std::max<long long>(x, xa)),
                             static_cast<int>(std::min<long long>(x + h.lineWidth, xb)));
                }
            }
            break;
        }
    }
}

void Scene::Render(int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) const {
    const std::size_t rowBytes = (static_cast<std::size_t>(m_width) + 7) / 8;
    for (int i = 0; i < rowCount; ++i) std::memset(out + static_cast<std::size_t>(i) * stride, 0, rowBytes);
    if (rowCount <= 0 || m_start.empty()) return;
    const int end = firstRow + rowCount;
    for (int b = firstRow >> kBucketShift; b <= (end - 1) >> kBucketShift; ++b) {
        const long long bucketRow = static_cast<long long>(b) << kBucketShift;
        const int bucketFirst = static_cast<int>(std::max<long long>(firstRow, bucketRow));
        const int bucketEnd = static_cast<int>(std::min<long long>(end, bucketRow + (1 << kBucketShift)));
        for (std::uint32_t i = m_start[b]; i < m_start[b + 1]; ++i) {
            int y0, y1;
            RowRange(m_entries[i], y0, y1);
            y0 = std::max(y0, bucketFirst);
            y1 = std::min(y1, bucketEnd);
            if (y0 < y1) Paint(m_entries[i], y0, y1, out, firstRow, stride);
        }
    }
}

}  // namespace drawgen::detail
