// Turns by 90 degrees go through 8 x 8 bit transposes: eight source bytes,
// one from each of eight rows, become one byte in each of eight target rows.
// Bands of 64 source rows give eight adjacent target bytes per target row.
// A half turn reverses each row word-wide and shifts it by the row padding.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "viewer/edit/edit.h"
#include "viewer/edit/page_bits.h"

using namespace edit_detail;

namespace {

// Row k of the block in byte k (byte 0 the top byte of the word); the
// result holds column m in byte m, row 0 in its top bit.
std::uint64_t Transpose8(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    return x ^ t ^ (t << 28);
}

enum class Turn { Right, Left };

struct TurnJob {
    const std::uint8_t* src;
    std::int32_t width;  // of the source
    std::int32_t height;
    std::int32_t srcStride;
    std::uint8_t* dst;
    std::int32_t dstStride;
};

// Source row feeding bit (7 - k) of target byte column j, or -1 past the page.
std::int32_t SourceRow(const TurnJob& job, Turn turn, std::int32_t j, std::int32_t k) {
    const std::int32_t r = turn == Turn::Right ? job.height - 1 - (8 * j + k) : 8 * j + k;
    return r >= 0 && r < job.height ? r : -1;
}

// Target row of source column x (always inside for x < width).
std::int32_t TargetRow(const TurnJob& job, Turn turn, std::int32_t x) {
    return turn == Turn::Right ? x : job.width - 1 - x;
}

// Target byte columns j0 ... j0 + 7 (fewer at the end).
void TurnBand(const TurnJob& job, Turn turn, std::int32_t j0, std::int32_t bandBytes) {
    const std::uint8_t* rows[64];
    for (std::int32_t i = 0; i < 64; ++i) {
        const std::int32_t r = i / 8 < bandBytes ? SourceRow(job, turn, j0 + i / 8, i % 8) : -1;
        rows[i] = r >= 0 ? Row(job.src, job.srcStride, r) : nullptr;
    }
    const std::int32_t srcBytes = (job.width + 7) / 8;
    for (std::int32_t bx = 0; bx < srcBytes; ++bx) {
        std::uint64_t cols[8];
        for (std::int32_t jj = 0; jj < bandBytes; ++jj) {
            std::uint64_t x = 0;
            for (std::int32_t k = 0; k < 8; ++k) {
                const std::uint8_t* row = rows[jj * 8 + k];
                x = (x << 8) | (row != nullptr ? row[bx] : 0u);
            }
            cols[jj] = Transpose8(x);
        }
        const std::int32_t mEnd = std::min<std::int32_t>(8, job.width - 8 * bx);
        for (std::int32_t m = 0; m < mEnd; ++m) {
            std::uint8_t* out = Row(job.dst, job.dstStride, TargetRow(job, turn, 8 * bx + m)) + j0;
            for (std::int32_t jj = 0; jj < bandBytes; ++jj)
                out[jj] = static_cast<std::uint8_t>(cols[jj] >> (56 - 8 * m));
        }
    }
}

bool TurnQuarter(PageImage& page, UndoCopy& undo, Turn turn) {
    if (!SaveUndoCopy(page, undo)) return false;
    const TurnJob job{undo.bits.get(), undo.width, undo.height, undo.stride, page.bits.get(), PageStride(undo.height)};
    std::memset(job.dst, 0, static_cast<std::size_t>(job.dstStride) * static_cast<std::size_t>(job.width));
    const std::int32_t dstBytes = (job.height + 7) / 8;
    for (std::int32_t j0 = 0; j0 < dstBytes; j0 += 8) TurnBand(job, turn, j0, std::min<std::int32_t>(8, dstBytes - j0));
    page.width = undo.height;
    page.height = undo.width;
    page.stride = job.dstStride;
    return true;
}

std::uint64_t Reverse64(std::uint64_t x) {
    x = __builtin_bswap64(x);
    x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
    x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    return ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
}

std::uint8_t Reverse8(std::uint8_t b) { return static_cast<std::uint8_t>(Reverse64(b) >> 56); }

// tmp: stride + 16 bytes, the last 16 zero. Pixel x of src lands at
// stride * 8 - 1 - x of tmp; the shift by the padding puts it at width - 1 - x.
void ReverseRow(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width, std::int32_t stride,
                std::uint8_t* tmp) {
    std::int32_t k = 0;
    for (; k + 8 <= stride; k += 8) Store64BE(tmp + k, Reverse64(Load64BE(src + stride - 8 - k)));
    for (; k < stride; ++k) tmp[k] = Reverse8(src[stride - 1 - k]);
    const std::int32_t shift = stride * 8 - width;
    const std::int32_t q = shift / 8;
    const std::int32_t r = shift % 8;
    std::int32_t i = 0;
    for (; i + 8 <= stride; i += 8) {
        std::uint64_t w = Load64BE(tmp + i + q) << r;
        if (r != 0) w |= tmp[i + q + 8] >> (8 - r);
        Store64BE(dst + i, w);
    }
    for (; i < stride; ++i) {
        unsigned b = static_cast<unsigned>(tmp[i + q]) << r;
        if (r != 0) b |= tmp[i + q + 1] >> (8 - r);
        dst[i] = static_cast<std::uint8_t>(b);
    }
}

}  // namespace

bool RotateRight90(PageImage& page, UndoCopy& undo) { return TurnQuarter(page, undo, Turn::Right); }

bool RotateLeft90(PageImage& page, UndoCopy& undo) { return TurnQuarter(page, undo, Turn::Left); }

bool Rotate180(PageImage& page, UndoCopy& undo) {
    if (!page.loaded || page.bits == nullptr) return false;
    std::unique_ptr<std::uint8_t[]> tmp(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(page.stride) + 16]());
    if (tmp == nullptr || !SaveUndoCopy(page, undo)) return false;
    for (std::int32_t y = 0; y < page.height; ++y)
        ReverseRow(Row(undo.bits.get(), undo.stride, y), Row(page.bits.get(), page.stride, page.height - 1 - y),
                   page.width, page.stride, tmp.get());
    return true;
}
