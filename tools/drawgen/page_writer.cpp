/*
 * Writes one generated page to an open stream as a header followed by its packed 1-bit rows.
 * WritePage picks the header by format, and for TIFF it runs the size test before building one,
 * because the header stores sizes and offsets in 32 bits. The rows then come from the generator in
 * bands through one reused buffer. Each write goes through the same helper, so the first failure
 * ends the job with its reason in the caller's error string.
 */
#include "tools/drawgen/page_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace drawgen {

namespace {

// Target size of the row buffer, 4 MiB. A single row wider than this still gets a buffer of its
// own size.
constexpr std::size_t kBandBytes = std::size_t{4} << 20;

// Classic TIFF, little endian: header, one IFD, its out-of-line values,
// then the pixels as one strip. Photometric 0 (min is white) keeps 1 = black.
constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5, kAscii = 2;
// The array size counts the closing NUL, which a TIFF ASCII value includes. At 8 bytes the text is
// too long for the 4-byte value field, so it is stored after the IFD.
constexpr char kSoftware[8] = "drawgen";
constexpr std::uint32_t kEntries = 14;
constexpr std::uint32_t kIfdOffset = 8;
// The offsets form a chain: 8 + 2 + 14 * 12 + 4 = 182, then 190 and 198, and the pixels start at
// 206. kEntries must equal the number of Entry calls in TiffHeader, or every later offset points
// at the wrong bytes.
constexpr std::uint32_t kXResOffset = kIfdOffset + 2 + kEntries * 12 + 4;
constexpr std::uint32_t kYResOffset = kXResOffset + 8;
constexpr std::uint32_t kSoftwareOffset = kYResOffset + 8;
constexpr std::uint32_t kDataOffset = kSoftwareOffset + sizeof kSoftware;

class LittleEndian {
public:
    void U8(std::uint8_t v) { m_bytes.push_back(v); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        // A SHORT sits in the first two bytes of the value field.
        if (type == kShort) {
            U16(static_cast<std::uint16_t>(value));
            U16(0);
        } else {
            U32(value);
        }
    }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

std::vector<std::uint8_t> TiffHeader(const DrawingGenerator& page, int dpi) {
    const auto width = static_cast<std::uint32_t>(page.Width());
    const auto height = static_cast<std::uint32_t>(page.Height());
    // The product fits 32 bits only because WritePage has already asked FitsTiff.
    const auto bytes = static_cast<std::uint32_t>(page.Stride() * height);
    LittleEndian out;
    out.U16(0x4949);
    out.U16(42);
    out.U32(kIfdOffset);
    out.U16(kEntries);
    // TIFF wants the entries in ascending tag order, so a new tag has to go in at its sorted
    // place.
    out.Entry(256, kLong, 1, width);            // ImageWidth
    out.Entry(257, kLong, 1, height);           // ImageLength
    out.Entry(258, kShort, 1, 1);               // BitsPerSample
    out.Entry(259, kShort, 1, 1);               // Compression: none
    out.Entry(262, kShort, 1, 0);               // PhotometricInterpretation: min is white
    out.Entry(266, kShort, 1, 1);               // FillOrder: most significant bit first
    out.Entry(273, kLong, 1, kDataOffset);      // StripOffsets
    out.Entry(277, kShort, 1, 1);               // SamplesPerPixel
    out.Entry(278, kLong, 1, height);           // RowsPerStrip
    out.Entry(279, kLong, 1, bytes);            // StripByteCounts
    out.Entry(282, kRational, 1, kXResOffset);  // XResolution
    out.Entry(283, kRational, 1, kYResOffset);  // YResolution
    out.Entry(296, kShort, 1, 2);               // ResolutionUnit: inch
    out.Entry(305, kAscii, sizeof kSoftware, kSoftwareOffset);
    out.U32(0);  // no further IFD
    // The two resolutions as fractions dpi / 1, 8 bytes each, in the order kXResOffset and
    // kYResOffset expect.
    for (int i = 0; i < 2; ++i) {
        out.U32(static_cast<std::uint32_t>(dpi));
        out.U32(1);
    }
    for (char c : kSoftware) out.U8(static_cast<std::uint8_t>(c));
    return out.bytes();
}

// A short write need not set errno, so EIO stands in when it is zero and the caller still gets a
// reason.
bool Put(std::FILE* file, const void* data, std::size_t size, std::string& error) {
    if (size == 0 || std::fwrite(data, 1, size, file) == size) return true;
    error = std::strerror(errno != 0 ? errno : EIO);
    return false;
}

}  // namespace

bool FitsTiff(int width, int height) {
    // Widened before adding, so rounding up to whole bytes cannot overflow. A width of 100 gives
    // 107 / 8 = 13 bytes a row.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) + 7) / 8;
    const std::uint64_t bytes = stride * static_cast<std::uint64_t>(height);
    return bytes + kDataOffset <= 0xFFFFFFFFull;
}

bool WritePage(std::FILE* file, PageFormat format, const DrawingGenerator& page, int dpi, std::string& error) {
    if (format == PageFormat::Tiff) {
        if (!FitsTiff(page.Width(), page.Height())) {
            error = "page too large for a TIFF file";
            return false;
        }
        const std::vector<std::uint8_t> header = TiffHeader(page, dpi);
        if (!Put(file, header.data(), header.size(), error)) return false;
    } else {
        // The single newline after the height ends the header, and the pixels must follow at once.
        // PBM has no field for resolution, so dpi goes unused here.
        const std::string header = "P4\n" + std::to_string(page.Width()) + " " + std::to_string(page.Height()) + "\n";
        if (!Put(file, header.data(), header.size(), error)) return false;
    }
    const std::size_t stride = page.Stride();
    // Whole rows per band, at least one and no more than the page has. A stride of 1250 bytes
    // gives 3355 rows. The stride must not be zero, and the height must be at least 1 for the
    // clamp bounds to be in order.
    const int band =
        static_cast<int>(std::clamp<std::size_t>(kBandBytes / stride, 1, static_cast<std::size_t>(page.Height())));
    std::vector<std::uint8_t> buffer(stride * static_cast<std::size_t>(band));
    for (int row = 0; row < page.Height(); row += band) {
        // The last band may be shorter, and then only its own rows are rendered and written, not
        // the stale rest of the buffer.
        const int rows = std::min(band, page.Height() - row);
        page.RenderRows(row, rows, buffer.data(), stride);
        if (!Put(file, buffer.data(), stride * static_cast<std::size_t>(rows), error)) return false;
    }
    // Buffered bytes may meet a full disk only now, so success is not reported before the flush.
    // The stream stays open for the caller.
    if (std::fflush(file) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace drawgen
