// The previewer's JPEG decoder on any bytes: open refuses or describes a
// page, the rows come in bands of 8 until the page or the data end, and
// nothing is read or written out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "viewer/io/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    JpegDecoder decoder;
    if (decoder.Open(MakeJpegMemorySource(std::span<const std::uint8_t>(data, size))) != JpegError::None) {
        if (decoder.Width() != 0 || decoder.NextRow() != nullptr) __builtin_trap();
        return 0;
    }
    const int width = decoder.Width();
    const int height = decoder.Height();
    if (width <= 0 || height <= 0) __builtin_trap();
    int rows = 0;
    unsigned sum = 0;
    while (const std::uint8_t* row = decoder.NextRow()) {
        sum += row[0] + row[width - 1];  // the whole row must be readable
        if (++rows > height) __builtin_trap();
    }
    // Rows end early only with a reason, and only at a band boundary.
    if (rows < height && (decoder.Error() == JpegError::None || rows % 8 != 0)) __builtin_trap();
    if (decoder.NextRow() != nullptr) __builtin_trap();
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
