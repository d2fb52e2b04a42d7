// The rasteriser behind DrawingGenerator: a list of filled primitives in
// pixel coordinates, indexed by row bucket, painted band by band. Every
// primitive is sampled at pixel centres and its bits are ORed in, so a row
// comes out the same whatever band it is rendered in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace drawgen::detail {

struct Point {
    double x;
    double y;
};

class Scene {
public:
    Scene(int width, int height);

    // Pixels [x0, x1) x [y0, y1).
    void AddRect(long long x0, long long y0, long long x1, long long y1);
    // Convex polygon, up to kMaxVertices corners. A thin polygon (a line)
    // keeps at least one pixel in every row it crosses, so lines never break.
    void AddPolygon(std::span<const Point> corners, bool thin);
    // Ring between radii inner and outer; with a wedge only the part between
    // directions from and to (clockwise on the page, at most half a turn).
    void AddRing(Point centre, double inner, double outer);
    void AddArc(Point centre, double inner, double outer, Point from, Point to);
    // Convex region filled with 45 degree lines: pixel (x, y) is black when
    // (x + direction * y) mod spacing < lineWidth.
    void AddHatch(std::span<const Point> corners, int spacing, int lineWidth, int direction);

    // Builds the row index; call once after the last Add.
    void Finish();

    void Render(int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) const;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::size_t ShapeCount() const;

    static constexpr int kMaxVertices = 6;

private:
    struct Rect {
        int x0, x1, y0, y1;
    };
    struct Polygon {
        std::array<Point, kMaxVertices> p;
        int n;
        int y0, y1;
        bool thin;
    };
    struct Ring {
        Point c;
        double inner, outer;
        bool wedge;
        Point from, to;
        int y0, y1;
    };
    struct Hatch {
        Polygon region;
        int spacing, lineWidth, direction;
    };
    enum Kind : std::uint32_t { kRect = 0, kPolygon = 1, kRing = 2, kHatch = 3 };

    bool MakePolygon(std::span<const Point> corners, bool thin, Polygon& poly) const;
    bool PolygonSpan(const Polygon& poly, int y, int& xa, int& xb) const;
    void Paint(std::uint32_t entry, int y0, int y1, std::uint8_t* band, int bandFirst, std::size_t stride) const;
    void PaintRing(const Ring& ring, int y, std::uint8_t* row) const;
    void PaintSpan(std::uint8_t* row, double xl, double xr) const;
    void RowRange(std::uint32_t entry, int& y0, int& y1) const;

    static constexpr int kBucketShift = 5;

    int m_width;
    int m_height;
    std::vector<Rect> m_rects;
    std::vector<Polygon> m_polygons;
    std::vector<Ring> m_rings;
    std::vector<Hatch> m_hatches;
    // Shapes per bucket of 2^kBucketShift rows: entries m_start[b]..m_start[b+1]
    // of m_entries, each kind << 30 | index.
    std::vector<std::uint32_t> m_start;
    std::vector<std::uint32_t> m_entries;
};

}  // namespace drawgen::detail
