#include "scanlib/output/tiff_to_bmp.h"

#include <sys/types.h>
#include <tiffio.h>

#include "codecs/tiff/tiff_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/base/file.h"
#include "codecs/formats/bmp_layout.h"
#include "platform/win/cursor.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/settings.h"
#include "scanlib/output/tiff_writer.h"

namespace {

constexpr double kInchesPerCentimetre = 0.39370078740157477;

// Shows the wait cursor for the life of the object and puts the former one back on every return
// path. Copying is deleted, since a second object would restore the cursor again.
class WaitCursor {
public:
    WaitCursor() : m_previous(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(m_previous); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR m_previous;
};

// Pixels per metre as the bitmap stores them; out-of-range values can't be
// converted, so they become 0 (unknown) or the largest field value.
std::uint32_t PelsPerMeter(float resolution) {
    // Dots per inch to dots per metre: 400 * 100 * 0.3937 is about 15748.03, stored as 15748.
    const double v = static_cast<double>(resolution * 100) * kInchesPerCentimetre;
    // Written as a negated comparison so that NaN ends here too and never reaches the integer
    // conversion.
    if (!(v > 0)) return 0;
    if (v >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::uint32_t>(v);
}

BmpHeader MakeHeader(int width, int rows, std::uint32_t imageSize, float resolution) {
    return MakeBmpHeader({width, rows, imageSize, PelsPerMeter(resolution), 2});
}

const char* Name(const char* name) { return name != nullptr ? name : ""; }

UniqueFile Open(const char* path, const char* mode) { return path != nullptr ? OpenFile(path, mode) : UniqueFile(); }

bool Write(std::FILE* f, const std::uint8_t* data, std::size_t size) { return std::fwrite(data, 1, size, f) == size; }

// The defaulted getter supplies the TIFF standard's value of 1 for a tag the file omits, so a
// bilevel TIFF without these tags is still accepted.
bool IsBilevel(TIFF* tif) {
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
    return TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) == 1 &&
           TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) == 1 && bits == 1 && samples == 1;
}

// TIFF row (1 = black) to bitmap row (1 = white) in place; the bits past the
// width are cleared, whatever the TIFF left there.
void InvertRow(std::uint8_t* row, int width, std::size_t stride) {
    // The stride must be at least this many bytes, or the fill at the end would start past its own
    // end.
    const std::size_t used = (static_cast<std::size_t>(width) + 7) / 8;
    for (std::size_t i = 0; i < used; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
    // For width 10 two bytes are used and the mask is 0xFF << 6, which keeps the top two bits of
    // the second byte. A width divisible by 8 must skip this: a shift by 8 would clear eight real
    // pixels.
    if (width % 8 != 0) row[used - 1] &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
    std::fill(row + used, row + stride, std::uint8_t{0});
}

}  // namespace

int TiffToBmp(const char* bmpName, const char* tiffName, int width, int rows, float resolution) {
    WaitCursor waitCursor;
    VYR_LOG("TiffToBmp : Start\n");
    // Bitmap rows are padded to 4 bytes: width 33 gives 64 / 32 * 4 = 8. The sums are done in 64
    // bits so that a large page can't wrap before the size check below.
    const std::uint64_t stride = width > 0 ? (static_cast<std::uint64_t>(width) + 31) / 32 * 4 : 0;
    const std::uint64_t imageSize = stride * static_cast<std::uint64_t>(rows > 0 ? rows : 0);
    if (width <= 0 || rows <= 0 || imageSize + kBmpBitsOffset > std::numeric_limits<std::uint32_t>::max()) {
        VYR_LOG("TiffToBmp : Bad page size %d x %d.\n", width, rows);
        return 0;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(stride);
    const BmpHeader header = MakeHeader(width, rows, static_cast<std::uint32_t>(imageSize), resolution);

    UniqueFile bmp = Open(bmpName, "wb");
    if (!bmp) {
        VYR_LOG("TiffToBmp : Can't open %s.\n", Name(bmpName));
        return 0;
    }
    // The header array holds file header, info header and palette one after the other; the three
    // writes must keep that order, as together they fill the space before the first pixel row.
    if (!Write(bmp.get(), header.data(), kBmpFileHeaderSize)) {
        VYR_LOG("TiffToBmp : Can't write a file header.\n");
        return 0;
    }
    if (!Write(bmp.get(), header.data() + kBmpFileHeaderSize, kBmpInfoHeaderSize)) {
        VYR_LOG("TiffToBmp : Can't write a bitmap header.\n");
        return 0;
    }
    if (!Write(bmp.get(), header.data() + kBmpFileHeaderSize + kBmpInfoHeaderSize, kBmpPaletteSize)) {
        VYR_LOG("TiffToBmp : Can't write a palette data.\n");
        return 0;
    }

    const UniqueTiff tif = OpenTiff(tiffName, "r");
    if (!tif || !IsBilevel(tif.get())) {
        VYR_LOG("TiffToBmp : Can't open %s.\n", Name(tiffName));
        return 0;
    }

    // libtiff fills a whole scanline of the TIFF's own width, which may be
    // wider than the bitmap row.
    const tmsize_t scanline = TIFFScanlineSize(tif.get());
    // The buffer serves both as the libtiff target and as the bitmap row, so it has to hold the
    // larger of the two. For width 2480 the bitmap row takes 312 bytes, and a wider TIFF raises
    // the size.
    const std::size_t bufferSize =
        std::max({static_cast<std::size_t>(width), rowBytes, static_cast<std::size_t>(scanline > 0 ? scanline : 0)});
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[bufferSize]);
    if (!row) {
        VYR_LOG("TiffToBmp : Failed to allocate temporary memory.\n");
        return 0;
    }
    std::fill_n(row.get(), bufferSize, std::uint8_t{0xFF});

    // All white first: the file has its full size before the rows go in
    // from its end.
    bool filled = true;
    for (int r = 0; r < rows && filled; ++r) filled = Write(bmp.get(), row.get(), rowBytes);
    // Buffered data may fail to reach the disk only at the close, so the handle is released to
    // fclose and its result checked. When a write has already failed, the owner closes the file
    // instead.
    if (!filled || std::fclose(bmp.release()) != 0) {
        VYR_LOG("TiffToBmp : Can't write a temporary file.\n");
        return 0;
    }

    // Update mode keeps the contents; opening with "wb" again would empty the file just filled.
    bmp = Open(bmpName, "r+b");
    if (!bmp) {
        VYR_LOG("TiffToBmp : Can't open %s.\n", Name(bmpName));
        return 0;
    }
    for (int r = 0; r < rows; ++r) {
        // A narrower TIFF leaves the rest of the row white.
        std::fill_n(row.get(), rowBytes, std::uint8_t{0});
        // Rows are requested in ascending order because libtiff decodes compressed data
        // sequentially; the seeking is left to the uncompressed bitmap.
        if (TIFFReadScanline(tif.get(), row.get(), static_cast<std::uint32_t>(r), 0) < 0) {
            VYR_LOG("TiffToBmp : Can't read row %d of %s.\n", r, Name(tiffName));
            return 0;
        }
        InvertRow(row.get(), width, rowBytes);
        // With 3 rows and a stride of 8, TIFF row 0 goes 16 bytes past the start of the pixels and
        // row 2 to the start itself. The 64-bit arithmetic carries offsets that an int couldn't
        // hold.
        const off_t at = static_cast<off_t>(kBmpBitsOffset + static_cast<std::uint64_t>(rows - 1 - r) * stride);
        if (::fseeko(bmp.get(), at, SEEK_SET) != 0 || !Write(bmp.get(), row.get(), rowBytes)) {
            VYR_LOG("TiffToBmp : Can't write a %s.\n", Name(bmpName));
            return 0;
        }
    }
    if (std::fclose(bmp.release()) != 0) {
        VYR_LOG("TiffToBmp : Can't write a %s.\n", Name(bmpName));
        return 0;
    }
    VYR_LOG("TiffToBmp : End\n");
    return 1;
}
