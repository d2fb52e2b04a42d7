// drawgen: deterministic engineering-drawing pages, 1 bit per pixel,
// for the simulated scanner, tests and benchmarks. A page is a border with
// zone marks, a title block, parts list and revision table, part views with
// outlines, holes, arcs, hatched sections and dimensions, notes, long lines
// and a little scanner noise, all sized in physical units so that a page
// looks the same at any resolution. The same PageSpec always gives the same
// bits.
//
// Pixel layout: rows top to bottom, leftmost pixel in the most significant
// bit, 1 = black, Stride() = (width + 7) / 8 bytes, unused low bits of the
// last byte of a row are 0. Calls only the C++ standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace drawgen {

struct PageSpec {
    int width;           // pixels, > 0
    int height;          // pixels, > 0
    int dpi;             // > 0; sizes of lines and text follow it
    std::uint32_t seed;  // picks the drawing
};

namespace detail {
class Scene;
}

// Lays the drawing out once; RenderRows then rasterises any band of rows.
// The bits of a row do not depend on the banding or on the order of calls.
// Copies share the layout; RenderRows may be called from several threads.
class DrawingGenerator {
public:
    // Throws std::invalid_argument for a non-positive width, height or dpi.
    explicit DrawingGenerator(const PageSpec& spec);

    // Writes rows [firstRow, firstRow + rowCount) to out, row i at
    // out + i * stride; exactly Stride() bytes of each row are written.
    // Throws std::out_of_range for rows outside the page and
    // std::invalid_argument for stride < Stride() or a null out.
    void RenderRows(int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) const;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::size_t Stride() const { return m_stride; }

private:
    int m_width;
    int m_height;
    std::size_t m_stride;
    std::shared_ptr<const detail::Scene> m_scene;
};

// The whole page, Stride() * height bytes.
std::vector<std::uint8_t> GeneratePage(const PageSpec& spec);

// Paper sizes. Names: "A0".."A4" (ISO 216, whole millimetres) and
// "ANSI-A".."ANSI-E" (ANSI Y14.1, tenths of an inch, exact), matched without
// regard to case. The table holds portrait sizes (width <= height); a name
// ending in "-L" ("A1-L", "ANSI-D-L") gives the landscape size.
enum class PaperUnit { Millimetre, TenthInch };

struct PaperSize {
    std::string_view name;  // canonical portrait name, e.g. "A4", "ANSI-D"
    PaperUnit unit;
    int width;       // in unit
    int height;      // in unit
    bool landscape;  // width and height already swapped

    double WidthMm() const;
    double HeightMm() const;
};

struct PixelSize {
    int width;
    int height;
};

std::span<const PaperSize> PaperSizes();  // portrait table, A0..A4, ANSI-A..ANSI-E
std::optional<PaperSize> FindPaperSize(std::string_view name);
PaperSize Landscape(PaperSize size);                    // the long side across; idempotent
PixelSize PaperPixels(const PaperSize& size, int dpi);  // rounded to nearest

}  // namespace drawgen
