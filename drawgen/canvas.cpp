#include "drawgen/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace drawgen::detail {

namespace {

// Single-stroke capitals on a grid 4 wide and 6 high (y down, 7 for
// descenders). Each glyph is polylines separated by spaces, each point two
// digits x y. '@' is the diameter sign.
struct Glyph {
    char ch;
    const char* strokes;
};

constexpr Glyph kGlyphs[] = {
    {'A', "062046 1333"},
    {'B', "0006 003041423303 3344453606"},
    {'C', "4130100105163645"},
    {'D', "0006 002042442606"},
    {'E', "40000646 0333"},
    {'F', "400006 0333"},
    {'G', "41301001051636454323"},
    {'H', "0006 4046 0343"},
    {'I', "2026 1030 1636"},
    {'J', "4045361605"},
    {'K', "0006 4004 1346"},
    {'L', "000646"},
    {'M', "0600234046"},
    {'N', "06004640"},
    {'O', "103041453616050110"},
    {'P', "06003041423303"},
    {'Q', "103041453616050110 2446"},
    {'R', "06003041423303 2346"},
    {'S', "413010010213334445361605"},
    {'T', "0040 2026"},
    {'U', "000516364540"},
    {'V', "002640"},
    {'W', "0016233640"},
    {'X', "0046 4006"},
    {'Y', "002340 2326"},
    {'Z', "00400646"},
    {'0', "103041453616050110 3115"},
    {'1', "112026 1636"},
    {'2', "01103041420646"},
    {'3', "0110304142334445361605 1333"},
    {'4', "36300444"},
    {'5', "400003334445361605"},
    {'6', "30100105163645443303"},
    {'7', "004016"},
    {'8', "103041423313020110 1304051636454433"},
    {'9', "43130201103041453616"},
    {'.', "2626"},
    {',', "2617"},
    {'-', "1333"},
    {'+', "2125 0343"},
    {'=', "0242 0444"},
    {'/', "0640"},
    {':', "2222 2525"},
    {'(', "30212536"},
    {')', "10212516"},
    {'@', "113142453616050211 0640"},
};

constexpr std::array<const char*, 128> MakeFont() {
    std::array<const char*, 128> font{};
    for (const Glyph& g : kGlyphs) font[static_cast<unsigned char>(g.ch)] = g.strokes;
    return font;
}

constexpr std::array<const char*, 128> kFont = MakeFont();

constexpr double kGridHeight = 6.0;
constexpr double kAdvance = 5.6;  // grid units per character, gap included

double Round(double v) { return std::floor(v + 0.5); }

// Dashes get longer on lines of absurd length, to bound the shape count.
double PatternStretch(std::span<const double> pattern, double length) {
    constexpr double kMaxRepeats = 2000;
    double period = 0;
    for (double d : pattern) period += d;
    return period <= 0 ? 1.0 : std::max(1.0, length / period / kMaxRepeats);
}

long long ToPixel(double v) { return static_cast<long long>(std::clamp(Round(v), -1e15, 1e15)); }

}  // namespace

void SinCos(double angle, double& s, double& c) {
    constexpr double kHalfPi = kPi / 2;
    const double q = std::floor(angle / kHalfPi + 0.5);
    const double r = angle - q * kHalfPi;
    const double r2 = r * r;
    const double s0 =
        r * (1 - r2 / 6 * (1 - r2 / 20 * (1 - r2 / 42 * (1 - r2 / 72 * (1 - r2 / 110 * (1 - r2 / 156))))));
    const double c0 = 1 - r2 / 2 * (1 - r2 / 12 * (1 - r2 / 30 * (1 - r2 / 56 * (1 - r2 / 90 * (1 - r2 / 132)))));
    const long long quadrant = ((static_cast<long long>(q) % 4) + 4) % 4;
    switch (quadrant) {
        case 0:
            s = s0;
            c = c0;
            break;
        case 1:
            s = c0;
            c = -s0;
            break;
        case 2:
            s = -s0;
            c = -c0;
            break;
        default:
            s = -c0;
            c = s0;
            break;
    }
}

Canvas::Canvas(Scene& scene, int dpi)
    : m_scene(scene), m_scale(dpi / 25.4), m_widthMm(scene.Width() / m_scale), m_heightMm(scene.Height() / m_scale) {}

double Canvas::Weight(double widthMm) const { return std::max(1.0, widthMm * m_scale); }

void Canvas::Line(Point a, Point b, double width, bool squareEnds) {
    const Point pa = Px(a), pb = Px(b);
    const double w = Weight(width);
    const double ext = squareEnds ? w / 2 : 0;
    const long long thick = std::max(1LL, ToPixel(w));
    if (pa.y == pb.y) {
        const long long x0 = ToPixel(std::min(pa.x, pb.x) - ext);
        const long long x1 = std::max(x0 + 1, ToPixel(std::max(pa.x, pb.x) + ext));
        const long long y0 = ToPixel(pa.y - w / 2);
        m_scene.AddRect(x0, y0, x1, y0 + thick);
        return;
    }
    if (pa.x == pb.x) {
        const long long y0 = ToPixel(std::min(pa.y, pb.y) - ext);
        const long long y1 = std::max(y0 + 1, ToPixel(std::max(pa.y, pb.y) + ext));
        const long long x0 = ToPixel(pa.x - w / 2);
        m_scene.AddRect(x0, y0, x0 + thick, y1);
        return;
    }
    const double dx = pb.x - pa.x, dy = pb.y - pa.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    const Point d{dx / len, dy / len};
    const Point n{-d.y * w / 2, d.x * w / 2};
    const Point e{d.x * ext, d.y * ext};
    const Point corners[] = {{pa.x - e.x + n.x, pa.y - e.y + n.y},
                             {pb.x + e.x + n.x, pb.y + e.y + n.y},
                             {pb.x + e.x - n.x, pb.y + e.y - n.y},
                             {pa.x - e.x - n.x, pa.y - e.y - n.y}};
    m_scene.AddPolygon(corners, true);
}

void Canvas::DashedLine(Point a, Point b, double width, std::span<const double> pattern) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (pattern.empty() || len <= 0) return;
    const double stretch = PatternStretch(pattern, len);
    double pos = 0;
    for (std::size_t i = 0; pos < len; i = (i + 1) % pattern.size()) {
        const double end = std::min(len, pos + std::max(pattern[i] * stretch, 0.05));
        if (i % 2 == 0) {
            Line({a.x + dx * pos / len, a.y + dy * pos / len}, {a.x + dx * end / len, a.y + dy * end / len}, width,
                 false);
        }
        pos = end;
    }
}

void Canvas::Circle(Point centre, double radius, double width) {
    const double w = Weight(width);
    const double r = radius * m_scale;
    m_scene.AddRing(Px(centre), r - w / 2, r + w / 2);
}

void Canvas::Arc(Point centre, double radius, double from, double to, double width) {
    const double w = Weight(width);
    const double r = radius * m_scale;
    // The scene takes wedges of at most half a turn; quarters keep clear of
    // the ambiguous half.
    const int pieces = std::max(1, static_cast<int>(std::ceil((to - from) / (kPi / 2))));
    const double step = (to - from) / pieces;
    for (int i = 0; i < pieces; ++i) {
        Point d0, d1;
        SinCos(from + step * i, d0.y, d0.x);
        SinCos(from + step * (i + 1), d1.y, d1.x);
        m_scene.AddArc(Px(centre), r - w / 2, r + w / 2, d0, d1);
    }
}

void Canvas::DashedCircle(Point centre, double radius, double width, std::span<const double> pattern) {
    if (pattern.empty() || radius <= 0) return;
    const double circumference = 2 * kPi * radius;
    const double stretch = PatternStretch(pattern, circumference);
    double pos = 0;
    for (std::size_t i = 0; pos < circumference; i = (i + 1) % pattern.size()) {
        const double end = std::min(circumference, pos + std::max(pattern[i] * stretch, 0.05));
        if (i % 2 == 0) Arc(centre, radius, pos / radius, end / radius, width);
        pos = end;
    }
}

void Canvas::FillPolygon(std::span<const Point> corners) {
    std::array<Point, Scene::kMaxVertices> px{};
    const std::size_t n = std::min(corners.size(), px.size());
    for (std::size_t i = 0; i < n; ++i) px[i] = Px(corners[i]);
    m_scene.AddPolygon(std::span<const Point>(px.data(), n), true);
}

void Canvas::Hatch(std::span<const Point> corners, double spacing, double width, int direction) {
    std::array<Point, Scene::kMaxVertices> px{};
    const std::size_t n = std::min(corners.size(), px.size());
    for (std::size_t i = 0; i < n; ++i) px[i] = Px(corners[i]);
    const int step = std::max(3, static_cast<int>(Round(spacing * m_scale)));
    // Across a row a 45 degree line is sqrt 2 times its own width.
    const int line = std::clamp(static_cast<int>(Round(width * m_scale * 1.41421356237309505)), 1, step / 2);
    m_scene.AddHatch(std::span<const Point>(px.data(), n), step, line, direction);
}

void Canvas::Arrow(Point tip, Point dir, double length) {
    const double half = length / 6;
    const Point back{tip.x - dir.x * length, tip.y - dir.y * length};
    const Point corners[] = {
        tip, {back.x - dir.y * half, back.y + dir.x * half}, {back.x + dir.y * half, back.y - dir.x * half}};
    FillPolygon(corners);
}

double Canvas::TextWidth(std::string_view text, double height) {
    if (text.empty()) return 0;
    return (static_cast<double>(text.size()) * kAdvance - (kAdvance - 4)) * height / kGridHeight;
}

void Canvas::Text(Point origin, std::string_view text, double height, TextDirection direction) {
    const double unit = height / kGridHeight;
    const double stroke = height / 10;
    const Point along = direction == TextDirection::Across ? Point{1, 0} : Point{0, -1};
    const Point down = direction == TextDirection::Across ? Point{0, 1} : Point{1, 0};
    double advance = 0;
    for (char ch : text) {
        const unsigned char code = static_cast<unsigned char>(ch);
        const char* strokes = code < kFont.size() ? kFont[code] : nullptr;
        if (strokes != nullptr) {
            auto at = [&](char gx, char gy) {
                const double x = advance + (gx - '0') * unit;
                const double y = (gy - '0') * unit;
                return Point{origin.x + along.x * x + down.x * y, origin.y + along.y * x + down.y * y};
            };
            for (const char* s = strokes; *s != '\0';) {
                Point prev = at(s[0], s[1]);
                s += 2;
                if (*s == ' ' || *s == '\0') Line(prev, prev, stroke);  // a dot
                while (*s != ' ' && *s != '\0') {
                    const Point next = at(s[0], s[1]);
                    Line(prev, next, stroke);
                    prev = next;
                    s += 2;
                }
                if (*s == ' ') ++s;
            }
        }
        advance += kAdvance * unit;
    }
}

}  // namespace drawgen::detail
