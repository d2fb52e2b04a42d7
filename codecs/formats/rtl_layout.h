// The RTL stream around one Group 4 raster block: printer reset and an
// HP-GL/2 plot set-up, the PCL raster commands and the 4-byte width ahead
// of the coded data; after the data, the end of the raster and the page.
#pragma once

#include <string>
#include <string_view>

// The order of the 32-bit width that precedes the coded data.
enum class RtlWidthOrder { MostSignificantFirst, LeastSignificantFirst };

struct RtlPage {
    int width;       // pixels
    int rows;
    int resolution;  // dots per inch, > 0
    long long codedBytes;  // the coded data, without the 4 width bytes
    RtlWidthOrder widthOrder;
};

// Everything before the coded data.
std::string RtlPrologue(const RtlPage& page);

// End raster graphics, enter HP-GL/2, advance the page.
inline constexpr std::string_view kRtlTrailer = "\033*rC\033%2BPG;";
