/*
 * Writes the page through libtiff, which opens the target by name, so SaveTarget's stream stays
 * unused. SetTags describes the image first, since libtiff needs the layout and compression before
 * it can encode rows; SaveTiff then hands over the uncoded rows one by one.
 */
#include <tiffio.h>

#include "platform/tiff/tiff_file.h"
#include "viewer/io/save_writers.h"

namespace {

// Stops at the first tag that libtiff rejects. TIFFSetField is variadic and converts nothing, so
// the casts give the arguments the types libtiff reads for those tags. Rows per strip equals the
// height, which makes the whole page one strip.
bool SetTags(TIFF* tif, const PageImage& page, const char* documentName) {
    const auto resolution = static_cast<float>(page.resolution);
    // The tags in this order; 1 = black as in the page.
    return TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.width)) == 1 &&
           TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.height)) == 1 &&
           TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
           TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) == 1 && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
           TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
           TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
           TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(page.height)) == 1 &&
           TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, documentName) == 1 &&
           TIFFSetField(tif, TIFFTAG_PAGENAME, "VYR-TIFF") == 1 &&
           TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "TIFF FILE") == 1 &&
           TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1 &&
           TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution) == 1 &&
           TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution) == 1 &&
           TIFFSetField(tif, TIFFTAG_COMPRESSION, page.tiffCompression) == 1;
}

}  // namespace

// A compression libtiff cannot write fails the save like a full disk does.
bool SaveTiff(const PageImage& page, SaveTarget& target, const char* documentName) {
    UniqueTiff tif = OpenTiff(target.WritePath().c_str(), "w");
    if (tif == nullptr || !SetTags(tif.get(), page, documentName)) return false;
    // The rows go out in ascending order, because a compressed strip can only be written from its
    // start onwards.
    for (std::int32_t y = 0; y < page.height; ++y)
        if (TIFFWriteScanline(tif.get(), page.bits.get() + static_cast<std::size_t>(y) * page.stride,
                              static_cast<std::uint32_t>(y), 0) != 1)
            return false;
    // Flushing here brings out late write errors while they can still be returned; TIFFClose has
    // no result to check.
    return TIFFFlush(tif.get()) == 1;
}
