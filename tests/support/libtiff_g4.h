// libtiff's Group 4 coder as the reference for the MMR codec's tests and
// benchmark: pages go through one-strip TIFF files held in memory (fill
// order msb-to-lsb, min-is-white, so a 1 bit is black as in our rows).
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace g4ref {

// A TIFF file in memory behind TIFFClientOpen.
class MemoryTiff {
public:
    MemoryTiff() = default;
    explicit MemoryTiff(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    // mode "w" or "r"; null on failure. The caller closes it with TIFFClose.
    TIFF* Open(const char* mode) {
        m_pos = 0;
        return TIFFClientOpen("memory", mode, static_cast<thandle_t>(this), Read, Write, Seek, Close, Size, Map, Unmap);
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    static MemoryTiff& Self(thandle_t h) { return *static_cast<MemoryTiff*>(h); }
    static tmsize_t Read(thandle_t h, void* buf, tmsize_t n) {
        MemoryTiff& m = Self(h);
        const std::size_t left = m.m_pos < m.m_bytes.size() ? m.m_bytes.size() - m.m_pos : 0;
        const std::size_t k = std::min(left, static_cast<std::size_t>(n));
        if (k > 0) std::memcpy(buf, m.m_bytes.data() + m.m_pos, k);
        m.m_pos += k;
        return static_cast<tmsize_t>(k);
    }
    static tmsize_t Write(thandle_t h, void* buf, tmsize_t n) {
        MemoryTiff& m = Self(h);
        const std::size_t k = static_cast<std::size_t>(n);
        if (m.m_pos + k > m.m_bytes.size()) m.m_bytes.resize(m.m_pos + k);
        if (k > 0) std::memcpy(m.m_bytes.data() + m.m_pos, buf, k);
        m.m_pos += k;
        return n;
    }
    static toff_t Seek(thandle_t h, toff_t off, int whence) {
        MemoryTiff& m = Self(h);
        if (whence == SEEK_CUR) off += m.m_pos;
        if (whence == SEEK_END) off += m.m_bytes.size();
        m.m_pos = static_cast<std::size_t>(off);
        return off;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) { return Self(h).m_bytes.size(); }
    static int Map(thandle_t h, void** base, toff_t* size) {
        MemoryTiff& m = Self(h);
        *base = m.m_bytes.data();
        *size = m.m_bytes.size();
        return 1;
    }
    static void Unmap(thandle_t, void*, toff_t) {}

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

inline void SetG4Fields(TIFF* tif, int width, int height) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
}

// A one-strip TIFF of the rows (stride bytes apart), coded by libtiff.
inline MemoryTiff EncodeTiff(const std::uint8_t* rows, int width, int height, std::size_t stride) {
    MemoryTiff file;
    TIFF* tif = file.Open("w");
    if (tif == nullptr) return file;
    SetG4Fields(tif, width, height);
    std::vector<std::uint8_t> row(stride);
    for (int y = 0; y < height; ++y) {
        std::memcpy(row.data(), rows + static_cast<std::size_t>(y) * stride, stride);
        if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0) break;
    }
    TIFFClose(tif);
    return file;
}

// The raw strip of a one-strip TIFF.
inline std::vector<std::uint8_t> RawStrip(MemoryTiff& file) {
    std::vector<std::uint8_t> data;
    TIFF* tif = file.Open("r");
    if (tif == nullptr) return data;
    data.resize(static_cast<std::size_t>(TIFFRawStripSize(tif, 0)));
    const tmsize_t n = TIFFReadRawStrip(tif, 0, data.data(), static_cast<tmsize_t>(data.size()));
    data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    TIFFClose(tif);
    return data;
}

// libtiff's Group 4 data for the rows.
inline std::vector<std::uint8_t> Encode(const std::uint8_t* rows, int width, int height, std::size_t stride) {
    MemoryTiff file = EncodeTiff(rows, width, height, stride);
    return RawStrip(file);
}

// A one-strip TIFF around Group 4 data.
inline MemoryTiff WrapTiff(const std::uint8_t* data, std::size_t size, int width, int height) {
    MemoryTiff file;
    TIFF* tif = file.Open("w");
    if (tif == nullptr) return file;
    SetG4Fields(tif, width, height);
    TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(data), static_cast<tmsize_t>(size));
    TIFFClose(tif);
    return file;
}

// Reads the rows of a one-strip TIFF into out (stride bytes apart) with
// TIFFReadScanline; false when libtiff reports an error.
inline bool ReadRows(MemoryTiff& file, std::uint8_t* out, std::size_t stride) {
    TIFF* tif = file.Open("r");
    if (tif == nullptr) return false;
    std::uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    bool ok = true;
    for (std::uint32_t y = 0; y < height && ok; ++y) ok = TIFFReadScanline(tif, out + y * stride, y, 0) >= 0;
    TIFFClose(tif);
    return ok;
}

// The rows libtiff decodes from Group 4 data; nothing on an error.
inline std::optional<std::vector<std::uint8_t>> Decode(const std::uint8_t* data, std::size_t size, int width,
                                                       int height) {
    MemoryTiff file = WrapTiff(data, size, width, height);
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(height));
    if (!ReadRows(file, rows.data(), stride)) return std::nullopt;
    return rows;
}

}  // namespace g4ref
