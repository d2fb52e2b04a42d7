// Windows and OS/2 bitmaps. Only a 1-bit bitmap with a black and a white
// palette entry makes a page; its rows are handed out as stored, bottom row
// first, and LoadPage places them and undoes the palette.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "viewer/io/page_reader.h"
#include "viewer/io/pdf_cals_rtl_input.h"
#include "viewer/view/page_image.h"

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint64_t kArrayHeaderSkip = 16;  // "BA" header, then the first bitmap's "BM"
// Used when the header gives no positive resolution, which includes the 12-byte header, where the
// field does not exist.
constexpr std::int32_t kDefaultResolution = 400;

enum class BmpKind { Bilevel, Palette, Rgb };

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool Is(std::uint8_t v) const { return red == v && green == v && blue == v; }
};

// Fields that the 12-byte header lacks stay 0, so such a file passes as uncompressed.
struct BmpHeader {
    std::uint32_t bfSize = 0;
    std::uint32_t bfOffBits = 0;
    std::uint32_t headerSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t colorsUsed = 0;
    std::uint32_t colorsImportant = 0;
};

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Trace(const char* text) { std::fputs(text, stderr); }

class BmpPageReader final : public PageReader {
public:
    ~BmpPageReader() override { Close(); }

    ReaderVerdict Open(const char* path, ReaderPage& page) override {
        Close();
        if (path == nullptr || *path == '\0') {
            Trace("came3\n");
            return ReaderVerdict::NotMine;
        }
        if (!m_file.Open(path)) {
            Trace("came4\n");
            return ReaderVerdict::NotMine;
        }
        BmpHeader h;
        std::uint64_t pos = 0;
        if (!ReadHeader(h, pos)) return NotMine();
        if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 24) return NotMine("came6\n");
        if (h.planes != 1) return NotMine("came6\n");
        const bool compressionFits =
            h.compression == 0 || (h.compression == 1 && h.bitCount == 8) || (h.compression == 2 && h.bitCount == 4);
        if (!compressionFits) return NotMine("came7\n");
        if (h.height <= 0 || h.width <= 0) return NotMine();
        if (h.width > viewer_io::kMaxPageSide || h.height > viewer_io::kMaxPageSide) return NotMine();

        // The palette follows the header, whatever its size.
        pos += h.headerSize;
        Rgb palette[256];
        const bool core = h.headerSize == kCoreHeaderSize;
        const std::size_t entrySize = core ? 3 : 4;
        const std::size_t entries = h.bitCount == 24 ? 0 : std::size_t{1} << h.bitCount;
        for (std::size_t i = 0; i < entries; ++i, pos += entrySize) {
            std::uint8_t e[4];
            if (!m_file.ReadAt(pos, e, entrySize)) return NotMine("came8\n");
            palette[i] = Rgb{e[2], e[1], e[0]};
        }

        BmpKind kind = h.bitCount == 24 ? BmpKind::Rgb : BmpKind::Palette;
        if (h.bitCount == 1 && ((palette[0].Is(0) && palette[1].Is(255)) || (palette[0].Is(255) && palette[1].Is(0))))
            kind = BmpKind::Bilevel;

        page = ReaderPage{};
        page.width = h.width;
        page.height = h.height;
        const double dpi = std::trunc(h.xPelsPerMeter * 0.0254 + 0.5);
        page.resolution = dpi <= 0 ? kDefaultResolution : static_cast<std::int32_t>(dpi);
        page.rowBytes = (static_cast<std::size_t>(h.width) + 7) / 8;
        page.paletteZeroIsBlack = kind == BmpKind::Bilevel && palette[0].Is(0);
        if (kind != BmpKind::Bilevel) return ReaderVerdict::PageRefused;

        // Too large for the previewer: LoadPage says so; no row is read.
        if (!PageBufferBytes(page.width, page.height)) return ReaderVerdict::Accepted;
        // Rows of whole 32-bit words; all of them must be in the file.
        m_stride = (static_cast<std::size_t>(h.width) + 31) / 32 * 4;
        const std::uint64_t pixelBytes = static_cast<std::uint64_t>(m_stride) * static_cast<std::uint64_t>(h.height);
        if (h.bfOffBits > m_file.Size() || pixelBytes > m_file.Size() - h.bfOffBits)
            return NotMine("BMP: the pixel rows run past the end of the file.\n");
        try {
            m_row.resize(m_stride);
        } catch (const std::bad_alloc&) {
            return NotMine();
        }
        m_next = h.bfOffBits;
        m_height = h.height;
        m_rowsDelivered = 0;
        return ReaderVerdict::Accepted;
    }

    // bytes may be less than the stride, which drops the padding. After a failed read the position
    // and the count stay put, so another call tries the same row.
    bool ReadRow(std::uint8_t* dst, std::size_t bytes) override {
        if (!m_file.IsOpen() || m_row.empty() || dst == nullptr || m_rowsDelivered >= m_height || bytes > m_stride)
            return false;
        if (!m_file.ReadAt(m_next, m_row.data(), m_stride)) return false;
        std::copy_n(m_row.data(), bytes, dst);
        m_next += m_stride;
        ++m_rowsDelivered;
        return true;
    }

    void Close() override {
        m_file.Close();
        m_row.clear();
        // clear alone would keep the memory allocated.
        m_row.shrink_to_fit();
        m_stride = 0;
        m_height = m_rowsDelivered = 0;
    }

private:
    // Closes the file on the way out, so a rejected file does not stay open until the next Open.
    ReaderVerdict NotMine(const char* trace = nullptr) {
        if (trace != nullptr) Trace(trace);
        Close();
        return ReaderVerdict::NotMine;
    }

    // The file header and the bitmap header; pos ends at the bitmap header.
    bool ReadHeader(BmpHeader& h, std::uint64_t& pos) {
        std::uint8_t b[2 + 12 + 36];
        if (!m_file.ReadAt(0, b, 2)) return false;
        if (b[0] != 'B' || (b[1] != 'M' && b[1] != 'A')) return false;
        pos = b[1] == 'A' ? kArrayHeaderSkip : 2;
        // Sixteen bytes from after the "BM": file size, reserved fields, pixel offset, and the
        // first field of the bitmap header, its own size. Adding 12 then puts pos at that header:
        // 14 in a plain file, 28 after an array header.
        if (!m_file.ReadAt(pos, b, 16)) return false;
        h.bfSize = Le32(b);
        h.bfOffBits = Le32(b + 8);
        h.headerSize = Le32(b + 12);
        pos += 12;
        // Between the two known sizes the fields would be read out of the palette.
        if (h.headerSize != kCoreHeaderSize && h.headerSize < kInfoHeaderSize) return false;
        // Open steps over the whole header to reach the palette, so its stated size must lie
        // within the file. The min keeps the subtraction from wrapping.
        if (h.headerSize > m_file.Size() - std::min<std::uint64_t>(pos, m_file.Size())) return false;
        if (h.headerSize == kCoreHeaderSize) {
            if (!m_file.ReadAt(pos + 4, b, 8)) return false;
            // This form has unsigned 16-bit sides, so they cannot come out negative; Open still
            // rejects zero.
            h.width = Le16(b);
            h.height = Le16(b + 2);
            h.planes = Le16(b + 4);
            h.bitCount = Le16(b + 6);
            return true;
        }
        // Longer headers begin with these same fields; what follows them is not read.
        if (!m_file.ReadAt(pos + 4, b, 36)) return false;
        h.width = static_cast<std::int32_t>(Le32(b));
        h.height = static_cast<std::int32_t>(Le32(b + 4));
        h.planes = Le16(b + 8);
        h.bitCount = Le16(b + 10);
        h.compression = Le32(b + 12);
        h.imageSize = Le32(b + 16);
        h.xPelsPerMeter = static_cast<std::int32_t>(Le32(b + 20));
        h.yPelsPerMeter = static_cast<std::int32_t>(Le32(b + 24));
        h.colorsUsed = Le32(b + 28);
        h.colorsImportant = Le32(b + 32);
        return true;
    }

    viewer_io::InputFile m_file;
    std::vector<std::uint8_t> m_row;
    std::size_t m_stride = 0;
    // File offset of the next row to read; Open starts it at the pixel offset from the file
    // header.
    std::uint64_t m_next = 0;
    std::int32_t m_height = 0;
    std::int32_t m_rowsDelivered = 0;
};

}  // namespace

std::unique_ptr<PageReader> MakeBmpPageReader() { return std::make_unique<BmpPageReader>(); }
