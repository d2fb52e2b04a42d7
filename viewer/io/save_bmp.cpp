#include <cstring>
#include <memory>
#include <new>

#include "codecs/formats/bmp_layout.h"
#include "viewer/io/save_writers.h"

namespace {

std::uint32_t PelsPerMeter(std::int32_t resolution) {
    // Dots per inch to dots per meter, rounded: 400 gives 15748. Zero, negative or oversized
    // values end as 0.
    const double v = resolution * 39.37007874015748 + 0.5;
    return v > 0 && v < 2147483647.0 ? static_cast<std::uint32_t>(v) : 0;
}

}  // namespace

// The page stays as it is: each row is inverted (0 = black in the bitmap)
// into a row buffer, last page row first.
bool SaveBmp(const PageImage& page, SaveTarget& target) {
    std::FILE* file = target.Stream();
    if (file == nullptr) return false;
    const auto stride = static_cast<std::size_t>(page.stride);
    const std::uint64_t imageSize = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(page.height);
    // The file size has to fit the 32-bit field of the BMP header.
    if (imageSize + kBmpBitsOffset > 0xFFFFFFFFu) return false;
    const BmpHeader header = MakeBmpHeader(
        {page.width, page.height, static_cast<std::uint32_t>(imageSize), PelsPerMeter(page.resolution), 0});
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[stride]);
    if (row == nullptr || std::fwrite(header.data(), 1, header.size(), file) != header.size()) return false;
    for (std::int32_t y = page.height - 1; y >= 0; --y) {
        const std::uint8_t* src = page.bits.get() + static_cast<std::size_t>(y) * stride;
        for (std::size_t i = 0; i < stride; ++i) row[i] = static_cast<std::uint8_t>(~src[i]);
        if (std::fwrite(row.get(), 1, stride, file) != stride) return false;
    }
    return true;
}
