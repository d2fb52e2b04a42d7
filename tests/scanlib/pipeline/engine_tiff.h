// A written page read back through libtiff: its directory and its rows.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff/tiff_file.h"

// Reads a TIFF page back into a plain record and offers gtest checks on it. ReadWrittenTiff opens
// the file, copies its directory fields and then its decoded rows into a WrittenTiff, which stays
// usable after the file is closed. ExpectPageProfile compares the directory part with fixed and
// given values, and SameRows compares packed rows with expected ones. Reading stops early on a
// failure, so opened and rowsDecoded tell how far it got and must hold before the other fields or
// the rows mean anything.
struct WrittenTiff {
    bool opened = false;
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    std::uint16_t compression = 0;
    std::uint16_t photometric = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t planar = 0;
    std::uint16_t orientation = 0;
    std::uint16_t resolutionUnit = 0;
    float xResolution = 0;
    float yResolution = 0;
    std::string documentName;
    std::string pageName;
    std::string description;
    std::uint32_t strips = 0;
    // Starts as true, the value ExpectPageProfile rejects, so the tag counts as absent only once
    // libtiff has been asked.
    bool hasRowsPerStrip = true;
    bool rowsDecoded = false;
    std::vector<std::uint8_t> rows;  // (width + 7) / 8 bytes a row
};

namespace engine_tiff_detail {

// T must be the exact type libtiff stores for the tag, since TIFFGetField writes through an
// untyped variadic pointer: a narrower T would be overrun. An absent tag gives zero.
template <typename T>
T Field(TIFF* tif, uint32_t tag) {
    T value{};
    return TIFFGetField(tif, tag, &value) == 1 ? value : T{};
}

// libtiff owns the string it hands out, so it is copied before the handle closes; an absent tag
// gives an empty string.
inline std::string Text(TIFF* tif, uint32_t tag) {
    const char* value = nullptr;
    return TIFFGetField(tif, tag, &value) == 1 && value != nullptr ? value : "";
}

}  // namespace engine_tiff_detail

// "rc": strips as stored, so that a single uncompressed strip is not cut
// into pieces that would bring their own RowsPerStrip.
inline WrittenTiff ReadWrittenTiff(const std::string& path) {
    namespace d = engine_tiff_detail;
    WrittenTiff t;
    const UniqueTiff tif(TIFFOpen(path.c_str(), "rc"));
    if (!tif) return t;
    TIFF* h = tif.get();
    t.opened = true;
    t.width = d::Field<uint32_t>(h, TIFFTAG_IMAGEWIDTH);
    t.length = d::Field<uint32_t>(h, TIFFTAG_IMAGELENGTH);
    t.compression = d::Field<uint16_t>(h, TIFFTAG_COMPRESSION);
    t.photometric = d::Field<uint16_t>(h, TIFFTAG_PHOTOMETRIC);
    t.bitsPerSample = d::Field<uint16_t>(h, TIFFTAG_BITSPERSAMPLE);
    t.samplesPerPixel = d::Field<uint16_t>(h, TIFFTAG_SAMPLESPERPIXEL);
    t.planar = d::Field<uint16_t>(h, TIFFTAG_PLANARCONFIG);
    t.orientation = d::Field<uint16_t>(h, TIFFTAG_ORIENTATION);
    t.resolutionUnit = d::Field<uint16_t>(h, TIFFTAG_RESOLUTIONUNIT);
    t.xResolution = d::Field<float>(h, TIFFTAG_XRESOLUTION);
    t.yResolution = d::Field<float>(h, TIFFTAG_YRESOLUTION);
    t.documentName = d::Text(h, TIFFTAG_DOCUMENTNAME);
    t.pageName = d::Text(h, TIFFTAG_PAGENAME);
    t.description = d::Text(h, TIFFTAG_IMAGEDESCRIPTION);
    t.strips = TIFFNumberOfStrips(h);
    uint32_t rowsPerStrip = 0;
    // TIFFGetField, unlike TIFFGetFieldDefaulted, doesn't fill in a default, so the result shows
    // whether the tag is set; the value itself is not kept.
    t.hasRowsPerStrip = TIFFGetField(h, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) == 1;

    // One bit a pixel, rounded up to whole bytes: 16 pixels take 2 bytes, 17 take 3.
    const std::size_t stride = (static_cast<std::size_t>(t.width) + 7) / 8;
    const tmsize_t scanline = TIFFScanlineSize(h);
    // A scanline shorter than the stride would make the copy below read past the row buffer, and
    // the length limit bounds the reservation. The directory fields stay filled on this return.
    if (scanline <= 0 || static_cast<std::size_t>(scanline) < stride || t.length > (1u << 24)) return t;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(scanline));
    t.rows.reserve(stride * t.length);
    for (uint32_t r = 0; r < t.length; ++r) {
        // On a failed row the earlier ones stay in rows, but rowsDecoded remains false.
        if (TIFFReadScanline(h, row.data(), r, 0) != 1) return t;
        t.rows.insert(t.rows.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(stride));
    }
    t.rowsDecoded = true;
    return t;
}

// The library's page profile: one bilevel strip with the fixed fields and
// its final length, named after the file it ended up in.
inline void ExpectPageProfile(const WrittenTiff& t, const std::string& path, std::uint32_t width, std::uint32_t length,
                              std::uint16_t compression, float dpi) {
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(t.opened) << path;
    EXPECT_EQ(t.width, width);
    EXPECT_EQ(t.length, length);
    EXPECT_EQ(t.compression, compression);
    EXPECT_EQ(t.photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(t.bitsPerSample, 1);
    EXPECT_EQ(t.samplesPerPixel, 1);
    EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(t.orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(t.resolutionUnit, RESUNIT_INCH);
    EXPECT_FLOAT_EQ(t.xResolution, dpi);
    EXPECT_FLOAT_EQ(t.yResolution, dpi);
    EXPECT_EQ(t.documentName, path);
    EXPECT_EQ(t.pageName, "VYR-TIFF");
    EXPECT_EQ(t.description, "TIFF FILE");
    EXPECT_EQ(t.strips, 1u);
    EXPECT_FALSE(t.hasRowsPerStrip);
    EXPECT_TRUE(t.rowsDecoded);
}

// Equal runs of rows; otherwise the first row that differs.
inline testing::AssertionResult SameRows(const std::vector<std::uint8_t>& want, const std::vector<std::uint8_t>& got,
                                         std::size_t stride) {
    // Equal sizes keep the reads from got in bounds below. The stride must be above zero and
    // divide the size evenly.
    if (want.size() != got.size())
        return testing::AssertionFailure() << got.size() / stride << " rows instead of " << want.size() / stride;
    // With a stride of 2, a difference in byte 5 is found at offset 4 and reported as row 2. Two
    // empty runs count as equal.
    for (std::size_t at = 0; at < want.size(); at += stride) {
        if (!std::equal(want.begin() + static_cast<std::ptrdiff_t>(at),
                        want.begin() + static_cast<std::ptrdiff_t>(at + stride),
                        got.begin() + static_cast<std::ptrdiff_t>(at)))
            return testing::AssertionFailure() << "row " << at / stride << " differs";
    }
    return testing::AssertionSuccess();
}
