// The TIFF reader: the first directory of a TIFF file through libtiff, as
// one bilevel page. Files that libtiff cannot open, and those with a
// compression the viewer refuses, are not taken as TIFF, so that the later
// readers get them; a TIFF that is not a single-sample 1-bit strip image is
// taken but refused as a page. libtiff's own messages are silenced: files of
// every format pass through here first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/tiff/tiff_file.h"
#include "viewer/io/page_reader.h"

struct tiff;

class TiffPageReader final : public PageReader {
public:
    TiffPageReader() = default;
    ~TiffPageReader() override;
    TiffPageReader(const TiffPageReader&) = delete;
    TiffPageReader& operator=(const TiffPageReader&) = delete;

    ReaderVerdict Open(const char* path, ReaderPage& page) override;
    // Rows top first in stored order, (width + 7) / 8 bytes, 1 = white. A
    // row libtiff cannot decode is not delivered and the line counter stays,
    // so a further call retries it.
    bool ReadRow(std::uint8_t* dst, std::size_t bytes) override;
    void Close() override;
    // Group 4 pages (unmirrored) are decoded by our MMR decoder from the raw
    // strips, straight into the page with the file's polarity undone.
    bool ReadsWholePage() const override;
    bool ReadPage(std::uint8_t* bits, std::size_t stride) override;
    bool CheckPage() override;
    // After ReadPage or CheckPage: the first row that did not come (the
    // rows from there on are white), or -1.
    std::int32_t RowsMissingFrom() const override { return m_rowsMissingFrom; }

    bool Bilevel() const { return m_bilevel; }

private:
    // What open reads; a field the file does not give stays 0.
    struct Fields {
        std::uint32_t width = 0;
        std::uint32_t length = 0;
        std::uint16_t compression = 0;
        std::uint16_t bitsPerSample = 0;
        std::uint16_t samplesPerPixel = 0;
        std::uint16_t photometric = 0;
        std::uint16_t planarConfig = 0;
        std::uint16_t orientation = 0;
        std::uint16_t resolutionUnit = 0;
        float xResolution = 0;
        float yResolution = 0;
        std::int64_t scanlineSize = 0;
        bool tiled = false;
    };

    UniqueTiff m_tiff;
    Fields m_f;
    bool m_bilevel = false;
    bool m_minIsWhite = false;
    std::int32_t m_resolution = 0;
    std::size_t m_rowBytes = 0;
    std::uint64_t m_fileSize = 0;  // no strip is read past it
    std::uint32_t m_line = 0;
    std::unique_ptr<std::uint8_t[]> m_scanline;  // TIFFScanlineSize bytes, made at the first row
    std::vector<std::uint8_t> m_mirror;          // orientation 2: the row reversed
    std::int32_t m_rowsMissingFrom = -1;

    // ReadPage's decoding; bits null: CheckPage's.
    bool DecodeStrips(std::uint8_t* bits, std::size_t stride);
};

struct RegularFileInfo;

// A TIFF file opened for reading when path names a regular file (info: what
// it was at open); no handle for a FIFO, a device or a folder.
UniqueTiff OpenTiffFile(const char* path, RegularFileInfo& info);

// Dots per inch from the X resolution and its unit: inch, centimetre, or
// none for any other unit (and for a value that is not a usable number).
std::int32_t TiffDotsPerInch(std::uint16_t resolutionUnit, float xResolution);
