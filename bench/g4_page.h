// A drawgen drawing written as a Group 4 TIFF (one strip unless
// rowsPerStrip says otherwise), band by band, so that a page of
// 14400 x 40000 never needs a second copy in memory.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "drawgen/drawgen.h"

inline void WriteG4Drawing(const std::string& path, int width, int height, int dpi, std::uint32_t seed,
                           int rowsPerStrip = 0) {
    const drawgen::DrawingGenerator gen({width, height, dpi, seed});
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) throw std::runtime_error("cannot write " + path);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip > 0 ? rowsPerStrip : height);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
    constexpr int kBand = 512;
    std::vector<std::uint8_t> band(gen.Stride() * kBand);
    for (int y = 0; y < height; y += kBand) {
        const int rows = std::min(kBand, height - y);
        gen.RenderRows(y, rows, band.data(), gen.Stride());
        for (int r = 0; r < rows; ++r)
            if (TIFFWriteScanline(tif, band.data() + static_cast<std::size_t>(r) * gen.Stride(),
                                  static_cast<std::uint32_t>(y + r), 0) < 0) {
                TIFFClose(tif);
                throw std::runtime_error("cannot write " + path);
            }
    }
    TIFFClose(tif);
}
