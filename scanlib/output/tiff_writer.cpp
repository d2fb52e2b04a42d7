#include "scanlib/output/tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "codecs/tiff/tiff_file.h"

namespace {

constexpr const char* kPageName = "VYR-TIFF";
constexpr const char* kDescription = "TIFF FILE";
// Coded bytes gathered before they go to the file: a full disk shows while
// rows still come, as it did with libtiff's own buffer.
constexpr std::size_t kCodedChunk = 32 * 1024;

struct KindFields {
    uint16_t photometric;
    uint16_t bitsPerSample;
    uint16_t samplesPerPixel;
};

bool KindOf(int kind, KindFields& fields) {
    switch (kind) {
        case TiffWriter::kKindBilevel:
            fields = {PHOTOMETRIC_MINISWHITE, 1, 1};
            return true;
        case TiffWriter::kKindGray:
            fields = {PHOTOMETRIC_MINISBLACK, 8, 1};
            return true;
        case TiffWriter::kKindColour:
            fields = {PHOTOMETRIC_RGB, 8, 3};
            return true;
        default:
            return false;
    }
}

uint16_t CompressionOf(int kind, int selector) {
    if (kind != TiffWriter::kKindBilevel) {
        return COMPRESSION_NONE;
    }
    switch (selector) {
        case TiffWriter::kGroup4:
            return COMPRESSION_CCITTFAX4;
        case TiffWriter::kGroup3:
            return COMPRESSION_CCITTFAX3;  // libtiff's default options: 1-D coding
        default:
            return COMPRESSION_NONE;
    }
}

}  // namespace

TiffWriter::~TiffWriter() {
    if (m_pTiff != nullptr) {
        FinishCoded();
        CloseFile();
    }
}

void TiffWriter::CloseFile() {
    TIFFClose(m_pTiff);
    m_pTiff = nullptr;
    m_bRaw = false;
    m_coded = {};
    m_nCoded = 0;
}

bool TiffWriter::FlushCoded() {
    if (m_nCoded == 0) return true;
    const auto n = static_cast<tmsize_t>(m_nCoded);
    m_nCoded = 0;
    return TIFFWriteRawStrip(m_pTiff, 0, m_coded.data(), n) == n;
}

bool TiffWriter::FinishCoded() {
    // A page without rows keeps an empty strip, as libtiff leaves it.
    bool ok = true;
    if (m_bRaw && m_encoder.Running() && m_nRow > 0) {
        m_nCoded += m_encoder.Finish(m_coded.data() + m_nCoded);
        ok = FlushCoded();
    }
    if (m_bRaw && m_nLength < static_cast<std::uint32_t>(m_nRow)) {
        TIFFSetField(m_pTiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(m_nRow));
    }
    return ok;
}

int TiffWriter::Create(const char* path, int kind, int width, int length, int /*preferredSize*/, float resolution,
                       int compression, const char* documentName) {
    // A width or length that libtiff would take as a huge unsigned value is
    // refused too: libtiff would read that many bytes from every row given.
    KindFields fields{};
    if (!KindOf(kind, fields) || path == nullptr || width <= 0 || length < -1) {
        return 0;
    }
    if (m_pTiff != nullptr) {  // a writer holds one file at a time
        FinishCoded();
        CloseFile();
    }
    TIFF* tif = OpenTiff(path, "w").release();
    if (tif == nullptr) {
        return 0;
    }
    m_nRow = 0;

    // No RowsPerStrip and no default strip size: the whole page is one strip.
    const double dpi = resolution;
    const bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) == 1 &&
                    (length == -1 || TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(length)) == 1) &&
                    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, fields.photometric) == 1 &&
                    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, fields.bitsPerSample) == 1 &&
                    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, fields.samplesPerPixel) == 1 &&
                    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG)) == 1 &&
                    TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(ORIENTATION_TOPLEFT)) == 1 &&
                    TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, documentName != nullptr ? documentName : path) == 1 &&
                    TIFFSetField(tif, TIFFTAG_PAGENAME, kPageName) == 1 &&
                    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, kDescription) == 1 &&
                    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(RESUNIT_INCH)) == 1 &&
                    TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi) == 1 &&
                    TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi) == 1 &&
                    TIFFSetField(tif, TIFFTAG_COMPRESSION, CompressionOf(kind, compression)) == 1;
    if (!ok) {
        TIFFClose(tif);
        return 0;
    }
    m_pTiff = tif;
    m_nLength = length == -1 ? 0 : static_cast<std::uint32_t>(length);
    // Wider than our encoder takes: libtiff codes it.
    m_bRaw = CompressionOf(kind, compression) == COMPRESSION_CCITTFAX4 && m_encoder.Start(width);
    if (m_bRaw) {
        try {
            m_coded.resize(kCodedChunk + m_encoder.RowRoom() + MmrEncoder::kFinishBytes);
        } catch (const std::bad_alloc&) {
            CloseFile();
            return 0;
        }
    }
    return 1;
}

int TiffWriter::WriteRow(const std::uint8_t* row) {
    if (m_pTiff == nullptr || row == nullptr) {
        ++m_nRow;
        return 0;
    }
    if (m_bRaw) {
        // libtiff grows ImageLength to every row it is given, written or not.
        ++m_nRow;
        if (!m_encoder.Running()) return 0;
        m_nCoded += m_encoder.CodeRow(row, m_coded.data() + m_nCoded);
        return m_nCoded < kCodedChunk || FlushCoded() ? 1 : 0;
    }
    // libtiff takes a non-const buffer but does not change it when no
    // predictor or byte swapping applies, which is the case for these files.
    const int result = TIFFWriteScanline(m_pTiff, const_cast<std::uint8_t*>(row), static_cast<uint32_t>(m_nRow), 0);
    ++m_nRow;
    return result == 1 ? 1 : 0;
}

int TiffWriter::Close(int rows) {
    if (m_pTiff == nullptr) {
        return 1;
    }
    const bool coded = FinishCoded();
    if (rows != -1) {
        TIFFSetField(m_pTiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows));
    }
    // A page of known length is buffered whole until here: a full disk
    // shows only when the data are flushed.
    const int flushed = TIFFFlush(m_pTiff);
    CloseFile();
    return coded && flushed == 1 ? 1 : 0;
}

int TiffWriter::CopyRows(const char* outputName, const char* tiffName, int width, int rows, float resolution,
                         int compression, const char* documentName) {
    if (outputName == nullptr || tiffName == nullptr || width <= 0 || rows < 0) {
        return 0;
    }
    const UniqueTiff source = OpenTiff(tiffName, "r");
    if (!source) {
        return 0;
    }
    // The source is outside input. Only a bilevel contiguous image is
    // re-coded. The buffer is at least one source scanline, so a source wider
    // than asked cannot overrun it (its extra pixels are cut off); a narrower
    // one leaves the cleared rest of each row white. A source shorter than
    // rows, or a row that does not decode, fails the copy rather than writing
    // stale rows into the page.
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint32_t sourceLength = 0;
    TIFFGetFieldDefaulted(source.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(source.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (bits != 1 || samples != 1 || TIFFIsTiled(source.get()) ||
        TIFFGetField(source.get(), TIFFTAG_IMAGELENGTH, &sourceLength) != 1 ||
        sourceLength < static_cast<uint32_t>(rows)) {
        return 0;
    }
    const tmsize_t scanline = TIFFScanlineSize(source.get());
    if (scanline <= 0) {
        return 0;
    }
    std::vector<std::uint8_t> buffer;
    try {
        buffer.assign(std::max<size_t>(static_cast<size_t>(width), static_cast<size_t>(scanline)), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }

    TiffWriter target;
    if (target.Create(outputName, kKindBilevel, width, rows, 0, resolution, compression, documentName) != 1) {
        return 0;
    }
    for (int r = 0; r < rows; ++r) {
        if (TIFFReadScanline(source.get(), buffer.data(), static_cast<uint32_t>(r), 0) != 1) {
            return 0;  // both files close on the way out
        }
        if (target.WriteRow(buffer.data()) != 1) {
            return 0;
        }
    }
    // Create set ImageLength to rows; closing must not change it.
    return target.Close(-1);
}
