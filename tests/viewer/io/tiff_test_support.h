// TIFF files for the reader and loading tests, made at test time with
// libtiff, and the pages they should load to.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "test_fs.h"
#include "drawgen/drawgen.h"

// A bilevel picture: rows top first, (width + 7) / 8 bytes, 1 = black, the
// bits past the width 0.
struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bits;

    std::size_t RowBytes() const { return (width + 7) / 8; }
    const std::uint8_t* Row(std::uint32_t r) const { return bits.data() + r * RowBytes(); }
    std::uint8_t* Row(std::uint32_t r) { return bits.data() + r * RowBytes(); }
    bool Pixel(std::uint32_t x, std::uint32_t y) const { return (Row(y)[x / 8] >> (7 - x % 8)) & 1; }
};

inline Bitmap DrawingBitmap(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 5) {
    Bitmap b{width, height, drawgen::GeneratePage({static_cast<int>(width), static_cast<int>(height), 150, seed})};
    return b;
}

// The picture turned left to right.
inline Bitmap Mirrored(const Bitmap& in) {
    Bitmap out{in.width, in.height, std::vector<std::uint8_t>(in.bits.size())};
    for (std::uint32_t y = 0; y < in.height; ++y)
        for (std::uint32_t x = 0; x < in.width; ++x)
            if (in.Pixel(in.width - 1 - x, y)) out.Row(y)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return out;
}

struct TiffOptions {
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    std::optional<std::uint16_t> resolutionUnit = RESUNIT_INCH;
    std::optional<float> xResolution = 400.0f;
    std::optional<std::uint16_t> orientation;
    std::uint32_t rowsPerStrip = 0;  // 0: libtiff's choice
    std::uint32_t tile = 0;          // > 0: square tiles of that size
    std::optional<std::uint16_t> fillOrder;
};

inline void SetCommonFields(TIFF* tif, std::uint32_t width, std::uint32_t height, const TiffOptions& o) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, o.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, o.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (o.resolutionUnit) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, *o.resolutionUnit);
    if (o.xResolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, *o.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, *o.xResolution);
    }
    if (o.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, *o.orientation);
    if (o.fillOrder) TIFFSetField(tif, TIFFTAG_FILLORDER, *o.fillOrder);
    if (o.tile > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, o.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, o.tile);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, o.rowsPerStrip > 0 ? o.rowsPerStrip : TIFFDefaultStripSize(tif, 0));
    }
}

// Writes the picture as a 1-bit TIFF in the options' polarity.
inline bool WriteBilevelTiff(const std::string& path, const Bitmap& b, const TiffOptions& o = {}) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return false;
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    SetCommonFields(tif, b.width, b.height, o);
    const bool flip = o.photometric == PHOTOMETRIC_MINISBLACK;
    bool ok = true;
    if (o.tile > 0) {
        const tmsize_t tileBytes = TIFFTileSize(tif);
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
        for (std::uint32_t ty = 0; ty < b.height; ty += o.tile)
            for (std::uint32_t tx = 0; tx < b.width; tx += o.tile) {
                std::fill(tile.begin(), tile.end(), 0);
                ok = ok && TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
            }
    } else {
        std::vector<std::uint8_t> row(b.RowBytes());
        for (std::uint32_t y = 0; y < b.height && ok; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = flip ? ~b.Row(y)[i] : b.Row(y)[i];
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
    }
    TIFFClose(tif);
    return ok;
}

// An 8-bit gray TIFF (a flat mid gray).
inline bool WriteGrayTiff(const std::string& path, std::uint32_t width, std::uint32_t height) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return false;
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TiffOptions o;
    o.photometric = PHOTOMETRIC_MINISBLACK;
    SetCommonFields(tif, width, height, o);
    std::vector<std::uint8_t> row(width, 128);
    bool ok = true;
    for (std::uint32_t y = 0; y < height && ok; ++y) ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    TIFFClose(tif);
    return ok;
}

// Rewrites the value of a tag of the first directory of a little-endian
// classic TIFF in place, as a SHORT or as a LONG: a compression code libtiff
// cannot write, or a size no real file would have.
inline bool PatchTag(const std::string& path, std::uint16_t tag, std::uint32_t value, bool asLong = false) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (data.size() < 8 || data[0] != 'I') return false;
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[at]) | static_cast<std::uint8_t>(data[at + 1])
                                                                                    << 8);
    };
    std::uint32_t ifd;
    std::memcpy(&ifd, data.data() + 4, 4);
    if (static_cast<std::size_t>(ifd) + 2 > data.size()) return false;
    const std::uint16_t count = u16(ifd);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t at = ifd + 2 + 12u * i;
        if (at + 12 > data.size()) return false;
        if (u16(at) != tag) continue;
        // type, count 1, then the value left-aligned in the 4-byte field
        const std::uint16_t type = asLong ? 4 : 3;
        char entry[10] = {static_cast<char>(type), 0, 1, 0, 0, 0};
        for (int b = 0; b < 4; ++b) entry[6 + b] = static_cast<char>(asLong || b < 2 ? (value >> (8 * b)) & 0xFF : 0);
        f.clear();
        f.seekp(static_cast<std::streamoff>(at + 2));
        f.write(entry, sizeof entry);
        return static_cast<bool>(f);
    }
    return false;
}

// tiffcp -c g4 in to out; true when it succeeded.
inline bool TiffcpG4(const std::string& in, const std::string& out) {
    const std::string command = "tiffcp -c g4 '" + in + "' '" + out + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The byte range of one strip of a TIFF.
inline bool StripRange(const std::string& path, std::uint32_t strip, std::uint64_t& offset, std::uint64_t& count) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    const std::uint64_t* offsets = nullptr;
    const std::uint64_t* counts = nullptr;
    const bool found = TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) == 1 &&
                       TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 && strip < TIFFNumberOfStrips(tif);
    if (found) {
        offset = offsets[strip];
        count = counts[strip];
    }
    TIFFClose(tif);
    return found;
}

// Overwrites strip from its byte skip to its end with fill.
inline bool DamageStrip(const std::string& path, std::uint32_t strip, std::uint64_t skip, char fill) {
    std::uint64_t offset = 0, count = 0;
    if (!StripRange(path, strip, offset, count) || skip >= count) return false;
    std::string bytes = ReadText(path);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset + skip), count - skip, fill);
    WriteText(path, bytes);
    return true;
}
