#include "viewer/io/tiff_page_reader.h"

#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "viewer/io/input_file.h"
#include "viewer/io/tiff_group4_strips.h"
#include "viewer/view/page_image.h"

namespace {

// The texts carry their own newline because fputs adds none.
struct RefusedCompression {
    std::uint16_t code;
    const char* text;
};

// Codes libtiff may know but the viewer does not take as TIFF.
constexpr RefusedCompression kRefusedCompressions[] = {
    {32766, "Not supported 2-bit Next RLE compression method.\n"},
    {32771, "Not supported word-aligned version of type 2 compression method.\n"},
    {32809, "Not supported 4-bit thunderscan delta and RLE compression method.\n"},
    {32900, "Not supported pixar picio RLE compression method.\n"},
    {32901, "Not supported Silicon Graphics RLE compression method.\n"},
};

// Pixel i of the row takes pixel width - 1 - i: the bytes reversed in
// order and in bits, then moved left over the spare bits of the last byte.
void MirrorRow(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
    const std::size_t n = (static_cast<std::size_t>(width) + 7) / 8;
    // A width of 10 gives n = 2 and pad = 6: after the reversal the six spare bits come first, and
    // the shift below pushes them out on the left.
    const unsigned pad = static_cast<unsigned>(n * 8 - width);
    const unsigned char* reversed = TIFFGetBitRevTable(1);
    for (std::size_t i = 0; i < n; ++i) out[i] = reversed[in[n - 1 - i]];
    if (pad == 0) return;
    // Done in place, so it must run upwards: out[i + 1] is read before it is shifted itself.
    for (std::size_t i = 0; i + 1 < n; ++i)
        out[i] = static_cast<std::uint8_t>((out[i] << pad) | (out[i + 1] >> (8 - pad)));
    out[n - 1] = static_cast<std::uint8_t>(out[n - 1] << pad);
}

// dst = src ^ flip, eight bytes at a time.
void CopyFlipped(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, std::uint8_t flip) {
    // The multiplication repeats flip in all eight bytes: 0xFF gives 64 one bits, 0x00 leaves the
    // words as they are.
    const std::uint64_t flip64 = flip * 0x0101010101010101ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        // memcpy, since neither row has to be aligned to eight bytes.
        std::memcpy(&v, src + i, 8);
        v ^= flip64;
        std::memcpy(dst + i, &v, 8);
    }
    for (; i < n; ++i) dst[i] = static_cast<std::uint8_t>(src[i] ^ flip);
}

void ReportNoMemory() { std::fputs("HVB: Unable to allocate memory.\n", stderr); }

}  // namespace

UniqueTiff OpenTiffFile(const char* path, RegularFileInfo& info) {
    // libtiff opens by name; the name of our descriptor is the very file we
    // checked, so a FIFO or a device cannot take its place in between.
    UniqueFd fd = OpenRegularFile(path, &info);
    if (!fd) return nullptr;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd.Get());
    return OpenTiff(self, "r");
}

// Fractions are cut, not rounded: 118.11 dots per centimetre is 299.9994 per inch and gives 299.
std::int32_t TiffDotsPerInch(std::uint16_t resolutionUnit, float xResolution) {
    double dpi;
    if (resolutionUnit == RESUNIT_INCH)
        dpi = std::trunc(static_cast<double>(xResolution));
    else if (resolutionUnit == RESUNIT_CENTIMETER)
        dpi = std::trunc(static_cast<double>(xResolution) * 2.54);
    else
        return 0;
    // A value from the file: NaN, negative or huge means none.
    if (!(dpi >= 0.0) || dpi > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return 0;
    // The range test has to come first: converting a NaN or an out-of-range double to an integer
    // is undefined.
    return static_cast<std::int32_t>(dpi);
}

TiffPageReader::~TiffPageReader() { Close(); }

ReaderVerdict TiffPageReader::Open(const char* path, ReaderPage& page) {
    Close();
    m_f = Fields{};
    m_bilevel = m_minIsWhite = false;
    RegularFileInfo info;
    m_tiff = OpenTiffFile(path, info);
    if (!m_tiff) {
        // Classic and BigTIFF headers, both byte orders.
        using namespace std::string_view_literals;
        if (FileStartsWith(path, {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv})) page.problem = LoadProblem::Damaged;
        return ReaderVerdict::NotMine;
    }
    TIFF* tif = m_tiff.get();
    m_fileSize = info.size;
    // Counted while the first directory is current; then the page asked for.
    const tdir_t directories = TIFFNumberOfDirectories(tif);
    page.pageCount = directories < 1 ? 1 : static_cast<std::int32_t>(std::min<tdir_t>(directories, INT32_MAX));
    if (page.pageIndex > 0 &&
        (page.pageIndex >= page.pageCount || TIFFSetDirectory(tif, static_cast<tdir_t>(page.pageIndex)) != 1))
        return ReaderVerdict::PageRefused;

    TIFFGetField(tif, TIFFTAG_COMPRESSION, &m_f.compression);
    for (const RefusedCompression& refused : kRefusedCompressions) {
        if (m_f.compression == refused.code) {
            std::fputs(refused.text, stderr);
            Close();
            return ReaderVerdict::NotMine;
        }
    }

    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &m_f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &m_f.length);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &m_f.photometric);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &m_f.planarConfig);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &m_f.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &m_f.yResolution);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &m_f.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &m_f.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &m_f.resolutionUnit);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &m_f.orientation);
    m_f.scanlineSize = TIFFScanlineSize(tif);
    m_f.tiled = TIFFIsTiled(tif) != 0;

    m_bilevel = (m_f.photometric == PHOTOMETRIC_MINISWHITE || m_f.photometric == PHOTOMETRIC_MINISBLACK) &&
                m_f.bitsPerSample == 1 && m_f.samplesPerPixel == 1 && !m_f.tiled;
    m_minIsWhite = m_f.photometric == PHOTOMETRIC_MINISWHITE;
    m_resolution = TiffDotsPerInch(m_f.resolutionUnit, m_f.xResolution);
    m_rowBytes = (static_cast<std::size_t>(m_f.width) + 7) / 8;

    page.width =
        static_cast<std::int32_t>(std::min<std::uint32_t>(m_f.width, std::numeric_limits<std::int32_t>::max()));
    page.height =
        static_cast<std::int32_t>(std::min<std::uint32_t>(m_f.length, std::numeric_limits<std::int32_t>::max()));
    page.resolution = m_resolution;
    page.rowBytes = m_rowBytes;
    page.tiffCompression = m_f.compression;
    page.paletteZeroIsBlack = false;
    // A page too large to hold is taken here and refused by LoadPage, with
    // its own message, before anything of its size is allocated.
    if (!m_bilevel || m_f.scanlineSize < static_cast<std::int64_t>(m_rowBytes)) return ReaderVerdict::PageRefused;
    return ReaderVerdict::Accepted;
}

bool TiffPageReader::ReadRow(std::uint8_t* dst, std::size_t bytes) {
    if (!m_tiff || !m_bilevel || m_line >= m_f.length || dst == nullptr) return false;
    if (!m_scanline) {
        m_scanline.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(m_f.scanlineSize)]);
        if (!m_scanline) {
            ReportNoMemory();
            return false;
        }
    }
    if (TIFFReadScanline(m_tiff.get(), m_scanline.get(), m_line, 0) < 0) return false;

    const std::uint8_t* row = m_scanline.get();
    if (m_f.orientation == ORIENTATION_TOPRIGHT) {
        try {
            m_mirror.resize(m_rowBytes);
        } catch (const std::bad_alloc&) {
            ReportNoMemory();
            return false;
        }
        MirrorRow(row, m_mirror.data(), m_f.width);
        row = m_mirror.data();
    }

    // Out with 1 = white: min-is-white rows are inverted, min-is-black rows
    // already are; the spare bits of a last partial byte are white.
    const std::size_t n = std::min(bytes, m_rowBytes);
    const std::uint8_t flip = m_minIsWhite ? 0xFF : 0x00;
    CopyFlipped(row, dst, n, flip);
    // For a width of 10, 0xFF >> 2 = 0x3F sets the six spare bits. When the caller took fewer
    // bytes than a row, the last one holds only real pixels and is left alone.
    if (m_f.width % 8 != 0 && n == m_rowBytes) dst[n - 1] |= static_cast<std::uint8_t>(0xFF >> (m_f.width % 8));
    ++m_line;
    return true;
}

// Mirrored pages must go through ReadRow, the one path that reverses rows. Other orientations are
// delivered as stored.
bool TiffPageReader::ReadsWholePage() const {
    return m_tiff && m_bilevel && m_f.compression == COMPRESSION_CCITTFAX4 && m_f.orientation != ORIENTATION_TOPRIGHT;
}

bool TiffPageReader::ReadPage(std::uint8_t* bits, std::size_t stride) {
    if (!ReadsWholePage() || bits == nullptr || stride < m_rowBytes) return false;
    return DecodeStrips(bits, stride);
}

// With null bits the rows are decoded and dropped, so the stride of 0 is not used to place
// anything.
bool TiffPageReader::CheckPage() { return ReadsWholePage() && DecodeStrips(nullptr, 0); }

bool TiffPageReader::DecodeStrips(std::uint8_t* bits, std::size_t stride) {
    std::uint32_t rowsWhole = 0;
    const bool done =
        DecodeGroup4Strips({m_tiff.get(), m_f.width, m_f.length, m_minIsWhite, m_fileSize}, bits, stride, rowsWhole);
    m_rowsMissingFrom = rowsWhole < m_f.length ? static_cast<std::int32_t>(rowsWhole) : -1;
    return done;
}

void TiffPageReader::Close() {
    m_tiff.reset();
    m_scanline.reset();
    m_mirror = {};
    m_line = 0;
    m_rowsMissingFrom = -1;
}

std::unique_ptr<PageReader> MakeTiffPageReader() {
    return std::unique_ptr<PageReader>(new (std::nothrow) TiffPageReader());
}
