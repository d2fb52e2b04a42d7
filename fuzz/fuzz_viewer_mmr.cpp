// MMR decoder: the first four bytes pick the page width and height and the
// lines per call, the rest is the coded data. The decoder must agree with
// the plain bit-by-bit decoder of the tests, keep the bits past the width
// clear, and what it decodes must code and decode back to the same rows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/viewer/codec/mmr_reference.h"
#include "viewer/codec/mmr_codec.h"

namespace {

struct Decoded {
    std::vector<std::uint8_t> rows;
    bool error = false;
};

Decoded DecodeAll(const std::uint8_t* data, std::size_t size, int width, int height, int count) {
    Decoded out;
    if (!MmrDecodeStart(data, width, height, size)) __builtin_trap();
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    const std::uint8_t tail = static_cast<std::uint8_t>(0xFFu >> (((width - 1) & 7) + 1));
    for (;;) {
        std::int32_t lines = -1;
        MmrBuffer rows = DecodeMMR_and_Rotate(count, lines);
        if (!rows) {
            out.error = true;
            break;
        }
        if (lines < 0 || lines > count) __builtin_trap();
        for (std::int32_t i = 0; i < lines; ++i)
            if (rows[(i + 1) * stride - 1] & tail) __builtin_trap();
        out.rows.insert(out.rows.end(), rows.get(), rows.get() + lines * stride);
        if (lines < count) break;
    }
    MmrDecodeEnd();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > (1u << 16)) return 0;
    const int width = 1 + ((data[0] << 8) | data[1]) % 512;
    const int height = 1 + data[2] % 128;
    const int count = 1 + data[3] % 64;
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    const Decoded ours = DecodeAll(data + 4, size - 4, width, height, count);

    // An error loses the lines of its call only.
    const mmrref::Result plain = mmrref::Decode(data + 4, size - 4, width, height);
    const std::size_t kept = plain.error ? static_cast<std::size_t>(plain.lines / count * count) : plain.lines;
    if (ours.error != plain.error || ours.rows.size() != kept * stride ||
        !std::equal(ours.rows.begin(), ours.rows.end(), plain.rows.begin()))
        __builtin_trap();
    if (ours.rows.empty()) return 0;

    if (!MmrEncodeStart(width)) __builtin_trap();
    std::int32_t lines = 0;
    std::size_t n = 0;
    std::vector<std::uint8_t> coded;
    MmrBuffer body = EncodeMMR(ours.rows.data(), ours.rows.size(), lines, n);
    if (body) coded.assign(body.get(), body.get() + n);
    MmrBuffer tail = MmrEncodeFinish(n);
    if (tail) coded.insert(coded.end(), tail.get(), tail.get() + n);
    const int codedLines = static_cast<int>(ours.rows.size() / stride);
    const Decoded again = DecodeAll(coded.data(), coded.size(), width, codedLines, codedLines);
    if (again.error || again.rows != ours.rows) __builtin_trap();
    return 0;
}
