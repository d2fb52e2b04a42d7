// Drawing operations in millimetres on a Scene: lines of a given weight,
// dashed lines, circles and arcs, arrowheads, hatching and single-stroke
// text. Widths never drop below one pixel so that thin lines stay unbroken
// at low resolutions. Page coordinates: origin top left, y down; angles in
// radians, clockwise on the page.
#pragma once

#include <span>
#include <string_view>

#include "drawgen/scene.h"

namespace drawgen::detail {

// Angle functions from + and * only, so that layouts agree across libms.
void SinCos(double angle, double& s, double& c);

constexpr double kPi = 3.14159265358979323846;

enum class TextDirection { Across, Up };

class Canvas {
public:
    Canvas(Scene& scene, int dpi);

    double WidthMm() const { return m_widthMm; }
    double HeightMm() const { return m_heightMm; }
    double PixelsPerMm() const { return m_scale; }
    Scene& scene() { return m_scene; }

    void Line(Point a, Point b, double width, bool squareEnds = true);
    // pattern: dash, gap, dash, gap... in millimetres
    void DashedLine(Point a, Point b, double width, std::span<const double> pattern);
    void Circle(Point centre, double radius, double width);
    void Arc(Point centre, double radius, double from, double to, double width);
    void DashedCircle(Point centre, double radius, double width, std::span<const double> pattern);
    void FillPolygon(std::span<const Point> corners);
    void Hatch(std::span<const Point> corners, double spacing, double width, int direction);
    // Filled arrowhead with its tip at tip, pointing along the unit vector dir.
    void Arrow(Point tip, Point dir, double length);
    // origin is the top left of the first character cell; height is the
    // height of a capital.
    void Text(Point origin, std::string_view text, double height, TextDirection direction = TextDirection::Across);
    static double TextWidth(std::string_view text, double height);

private:
    Point Px(Point mm) const { return {mm.x * m_scale, mm.y * m_scale}; }
    double Weight(double widthMm) const;

    Scene& m_scene;
    double m_scale;
    double m_widthMm;
    double m_heightMm;
};

}  // namespace drawgen::detail
