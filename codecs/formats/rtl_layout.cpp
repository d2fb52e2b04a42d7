#include "codecs/formats/rtl_layout.h"

#include <cstdint>

namespace {

constexpr long long kPlotterUnitsPerInch = 1016;

// Printer reset, enter HP-GL/2.
constexpr std::string_view kReset = "\033E\033%0B";
// Back to PCL, negative motion 1.
constexpr std::string_view kEnterPcl = "\033%0A\033&a1N";
// Start raster graphics, compression method 8.
constexpr std::string_view kStartRaster = "\033*r0A\033*b8M";

// pixels / resolution inches in plotter units, half rounded up.
long long PlotUnits(long long pixels, int resolution) {
    return (2 * pixels * kPlotterUnitsPerInch + resolution) / (2LL * resolution);
}

}  // namespace

std::string RtlPrologue(const RtlPage& page) {
    // The plot width counts whole bytes of the row.
    const long long bytesPerRow = (static_cast<long long>(page.width) + 7) / 8;
    const long long w = PlotUnits(8 * bytesPerRow, page.resolution);
    const long long h = PlotUnits(page.rows, page.resolution);
    std::string s(kReset);
    // The plot is turned when it is at least as wide as it is long.
    s += "BP;PS" + std::to_string(h) + "," + std::to_string(w) + (w >= h ? ";PURO90;PA0,0;" : ";PUPA0,0;");
    s += kEnterPcl;
    s += "\033*r" + std::to_string(page.width) + "S";
    s += "\033*r" + std::to_string(page.rows) + "T";
    s += "\033*t" + std::to_string(page.resolution) + "R";
    s += kStartRaster;
    // The block holds the width ahead of the coded data.
    s += "\033*b" + std::to_string(page.codedBytes + 4) + "W";
    const auto u = static_cast<std::uint32_t>(page.width);
    for (int i = 0; i < 4; ++i) {
        const int shift = page.widthOrder == RtlWidthOrder::MostSignificantFirst ? 24 - 8 * i : 8 * i;
        s += static_cast<char>((u >> shift) & 0xFF);
    }
    return s;
}
