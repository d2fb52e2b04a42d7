// libjpeg-turbo as the peer of our JPEG coders: a gray baseline file. Our
// encoder writes the standard luminance table unscaled, which is libjpeg's
// quality 50: the encoder benchmark compares with that (and reports 75, the
// library's JPEG setting, beside it).
#pragma once

#include <jpeglib.h>

#include <cstdio>

// Begins compressing a width x height gray page at dpi into out; the caller
// writes the scanlines, then finishes and destroys c.
inline void StartGrayCompress(jpeg_compress_struct& c, jpeg_error_mgr& err, std::FILE* out, int width, int height,
                              int dpi, int quality = 50, J_DCT_METHOD dct = JDCT_ISLOW) {
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.dct_method = dct;
    c.density_unit = 1;
    c.X_density = static_cast<UINT16>(dpi);
    c.Y_density = static_cast<UINT16>(dpi);
    jpeg_start_compress(&c, TRUE);
}
