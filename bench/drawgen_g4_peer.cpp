// The one-process peer of vyrscan: draws the same drawgen rows the simulated
// scanner sends and codes them with libtiff's Group 4 encoder into one strip,
// with no file in between, as a program that scans to TIFF with libtiff
// would.
//
//   drawgen_g4_peer WIDTH HEIGHT DPI SEED OUT.tif
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "drawgen/drawgen.h"

namespace {

// Bands of rows as drawgen's own page writer draws them.
constexpr std::size_t kBandBytes = std::size_t{4} << 20;

int Run(int width, int height, int dpi, unsigned seed, const char* out) {
    const drawgen::DrawingGenerator page(drawgen::PageSpec{width, height, dpi, seed});
    // A plain libtiff writer, as a user of libtiff writes; the benchmark
    // names a file in its own private work folder.
    TIFF* tif = TIFFOpen(out, "w");
    if (tif == nullptr) return 1;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const std::size_t stride = page.Stride();
    const int band =
        static_cast<int>(std::clamp<std::size_t>(kBandBytes / stride, 1, static_cast<std::size_t>(height)));
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(band));
    bool ok = true;
    for (int row = 0; row < height && ok; row += band) {
        const int n = std::min(band, height - row);
        page.RenderRows(row, n, rows.data(), stride);
        for (int k = 0; k < n && ok; ++k)
            ok = TIFFWriteScanline(tif, rows.data() + static_cast<std::size_t>(k) * stride,
                                   static_cast<std::uint32_t>(row + k), 0) == 1;
    }
    ok = TIFFFlush(tif) == 1 && ok;
    TIFFClose(tif);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fputs("usage: drawgen_g4_peer WIDTH HEIGHT DPI SEED OUT.tif\n", stderr);
        return 2;
    }
    try {
        return Run(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
                   static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)), argv[5]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drawgen_g4_peer: %s\n", e.what());
        return 1;
    }
}
