// The one page the previewer holds: bilevel, 1 bit per pixel, rows top
// first, leftmost pixel in the most significant bit, 1 = black. Loading,
// editing and saving all work on this record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The format a page was read from or is to be saved in (the codes are the
// system's own).
enum class SourceFormat : std::int32_t {
    Tiff = 0,
    Jpeg = 3,
    Bmp = 5,
    Cals = 25,
    Rtl = 27,
    Pdf = 28,
};

// Frees a page buffer: malloc'd unless it was mapped (mappedBytes > 0, the
// mapping's length, which may pass the buffer's end), as
// AllocatePageBits does for large pages.
struct PageBitsDeleter {
    std::size_t mappedBytes = 0;
    void operator()(std::uint8_t* p) const;
};
using PageBits = std::unique_ptr<std::uint8_t[], PageBitsDeleter>;

// The file a page was loaded from, as it was then: a TIFF save writes the
// page in its place among the file's other pages, which are copied from
// here, and only from the very file that was read.
struct PageSource {
    std::string path;
    std::int32_t pageCount = 1;  // pages (TIFF directories, PDF pages) in the file
    std::int32_t pageIndex = 0;  // the one in the page
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};

struct PageImage {
    bool loaded = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;      // bytes per row, a multiple of 4
    std::int32_t resolution = 0;  // dots per inch, 0 when the file gave none
    PageBits bits;                // PageBufferBytes(width, height) bytes
    SourceFormat format = SourceFormat::Tiff;
    std::uint16_t tiffCompression = 0;  // the TIFF compression code when format is TIFF
    PageSource source;                  // kept by FreePage: it tells what was read
};

// Pages beyond these are refused before anything is allocated. The buffer
// limit keeps every size and offset of the page, turned or not, far inside
// 32-bit row and column arithmetic and 64-bit byte arithmetic.
inline constexpr std::int32_t kMaxPageSide = 1 << 22;
inline constexpr std::size_t kMaxPageBytes = std::size_t{1} << 30;

// ((width + 31) / 32) * 4.
constexpr std::int32_t PageStride(std::int32_t width) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(width) + 31) / 32 * 4);
}

// stride * height rounded up to a multiple of 32 rows: 128 bytes for every
// started block of 32 x 32 pixels, so that the same buffer also holds the
// page turned by 90 degrees. Nothing for a page outside the limits.
std::optional<std::size_t> PageBufferBytes(std::int32_t width, std::int32_t height);

// A zero-filled (white) buffer of PageBufferBytes(width, height) bytes; null
// when the size is out of limits or the memory is not there.
PageBits AllocatePageBits(std::int32_t width, std::int32_t height);

// Fresh zero memory for bytes, mapped from a 2 MiB (huge-page) boundary and
// MappedLength(bytes) long (whole 4 KiB pages), with the huge-page hint when
// asked: what AllocatePageBits maps a large page in. Null when it cannot be
// mapped; munmap(p, MappedLength(bytes)) frees it.
std::uint8_t* MapPageMemory(std::size_t bytes, bool hugeHint);
std::size_t MappedLength(std::size_t bytes);

// For tests: page buffers larger than limit fail as on a machine short of
// memory (nullopt lifts the limit).
void SetPageAllocLimitForTest(std::optional<std::size_t> limit);

// Drops the bits and marks the page as not loaded.
void FreePage(PageImage& page);
