// Turns by 90 degrees work on blocks of 16 source rows by 16 source bytes:
// a byte transpose gathers each byte column of the 16 rows into one
// vector; an 8 x 8 bit transpose of each of its lanes gives the target
// bytes of its 8 pixels, and four such groups make one 64-bit target word
// per pixel (at the page's edges the sign-bit mask of the vector, shifted
// left eight times, gives the same bytes one pixel at a time). The rows are
// put into the vector in the order that makes the bits come out in the
// target's order. A half turn reverses each row 16 bytes or a word at a
// time, the row padding taken up in the same load.
#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "viewer/edit/edit.h"
#include "viewer/edit/page_bits.h"
#include "viewer/edit/undo_reserve.h"

using namespace edit_detail;

namespace {

enum class Turn { Right, Left };

struct TurnJob {
    const std::uint8_t* src;
    std::int32_t width;  // of the source
    std::int32_t height;
    std::int32_t srcStride;
    std::uint8_t* dst;
    std::int32_t dstStride;
    Turn turn;
};

// r[i] holds row i; afterwards r[c] holds byte c of every row (byte i of
// the vector from row i).
void Transpose16(__m128i (&r)[16]) {
    __m128i a[16], b[16], c[16];
    for (int i = 0; i < 8; ++i) {
        a[2 * i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
        a[2 * i + 1] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
    }
    for (int q = 0; q < 16; q += 8)  // rows 0-7, then 8-15
        for (int h = 0; h < 8; h += 4) {
            b[q + h] = _mm_unpacklo_epi16(a[q + h], a[q + h + 2]);
            b[q + h + 1] = _mm_unpackhi_epi16(a[q + h], a[q + h + 2]);
            b[q + h + 2] = _mm_unpacklo_epi16(a[q + h + 1], a[q + h + 3]);
            b[q + h + 3] = _mm_unpackhi_epi16(a[q + h + 1], a[q + h + 3]);
        }
    for (int q = 0; q < 16; q += 8)
        for (int k = 0; k < 4; ++k) {
            c[q + 2 * k] = _mm_unpacklo_epi32(b[q + k], b[q + k + 4]);
            c[q + 2 * k + 1] = _mm_unpackhi_epi32(b[q + k], b[q + k + 4]);
        }
    for (int k = 0; k < 8; ++k) {
        r[2 * k] = _mm_unpacklo_epi64(c[k], c[k + 8]);
        r[2 * k + 1] = _mm_unpackhi_epi64(c[k], c[k + 8]);
    }
}

// Vector byte i feeds target column 16 * g + 15 - i; the row behind it, or
// -1 past the page.
std::int32_t RowForByte(const TurnJob& job, std::int32_t g, std::int32_t i) {
    const std::int32_t column = 16 * g + 15 - i;
    const std::int32_t r = job.turn == Turn::Left ? column : job.height - 1 - column;
    return r >= 0 && r < job.height ? r : -1;
}

// Four groups of 16 target columns make one 64-bit store per target row.
// The page is walked in slices of 64 source bytes (512 target rows), each
// from the top group to the bottom: every source line is used whole when
// it is first read, and the 512 target rows are filled left to right, each
// target line written once while it is in the cache.
constexpr std::int32_t kStoreGroups = 4;
constexpr std::int32_t kSliceBytes = 64;

// full: all 16 rows lie on the page.
void LoadBlock(const TurnJob& job, const std::uint8_t* const* rows, bool full, std::int32_t cb, __m128i (&v)[16]) {
    // The last block of a row may end past the buffer: it goes through a copy.
    const bool whole = cb + 16 <= job.srcStride;
    if (whole && full) {
#pragma GCC unroll 16
        for (std::int32_t i = 0; i < 16; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + cb));
        Transpose16(v);
        return;
    }
    for (std::int32_t i = 0; i < 16; ++i) {
        if (rows[i] == nullptr) {
            v[i] = _mm_setzero_si128();
        } else if (whole) {
            v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + cb));
        } else {
            std::uint8_t tail[16] = {};
            std::memcpy(tail, rows[i] + cb, static_cast<std::size_t>(job.srcStride - cb));
            v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
        }
    }
    Transpose16(v);
}

// Each 64-bit lane taken as 8 rows of 8 pixels (row 0 in its top byte)
// and transposed: byte 7 - m of the lane (little-endian) then holds pixel m
// of the 8 rows, row 0 in its top bit.
__m128i TransposeLanes(__m128i x) {
    const __m128i m1 = _mm_set1_epi64x(0x00AA00AA00AA00AALL);
    const __m128i m2 = _mm_set1_epi64x(0x0000CCCC0000CCCCLL);
    const __m128i m4 = _mm_set1_epi64x(0x00000000F0F0F0F0LL);
    __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 7)), m1);
    x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi64(t, 7)));
    t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 14)), m2);
    x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi64(t, 14)));
    t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 28)), m4);
    return _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi64(t, 28)));
}

void StoreLow(std::uint8_t* out, __m128i w) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), w); }
void StoreHigh(std::uint8_t* out, __m128i w) { StoreLow(out, _mm_unpackhi_epi64(w, w)); }

// Four whole groups of one source byte column: the eight target words (one
// per pixel) come out of lane transposes and two unpack rounds. The high
// lane holds the target columns of each group's first byte. out is the
// target of pixel 0, step the distance to the target row of the next pixel.
void TurnColumnWide(const __m128i (&t)[kStoreGroups][16], std::int32_t c, std::uint8_t* out, std::ptrdiff_t step,
                    std::int32_t mEnd) {
    __m128i p[kStoreGroups];
#pragma GCC unroll 4
    for (std::int32_t k = 0; k < kStoreGroups; ++k) {
        const __m128i x = TransposeLanes(t[k][c]);
        p[k] = _mm_unpacklo_epi8(_mm_unpackhi_epi64(x, x), x);  // 16-bit unit j: pixel 7 - j of group k
    }
    const __m128i a = _mm_unpacklo_epi16(p[0], p[1]);
    const __m128i b = _mm_unpacklo_epi16(p[2], p[3]);
    const __m128i cc = _mm_unpackhi_epi16(p[0], p[1]);
    const __m128i d = _mm_unpackhi_epi16(p[2], p[3]);
    // words[q] holds units 2q (pixel 7 - 2q) and 2q + 1 (pixel 6 - 2q).
    const __m128i words[4] = {_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b), _mm_unpacklo_epi32(cc, d),
                              _mm_unpackhi_epi32(cc, d)};
    if (mEnd == 8) {
#pragma GCC unroll 4
        for (std::int32_t q = 0; q < 4; ++q) {
            StoreLow(out + (7 - 2 * q) * step, words[q]);
            StoreHigh(out + (6 - 2 * q) * step, words[q]);
        }
        return;
    }
    for (std::int32_t m = 0; m < mEnd; ++m) {
        const std::int32_t j = 7 - m;
        if ((j & 1) == 0) StoreLow(out + m * step, words[j / 2]);
        else StoreHigh(out + m * step, words[j / 2]);
    }
}

// Source bytes cb ... cb + 15 of groups g0 ... g0 + groups - 1 (at most 4).
void TurnBlocks(const TurnJob& job, const std::uint8_t* const (*rows)[16], std::int32_t g0, std::int32_t groups,
                std::int32_t cb) {
    __m128i v[kStoreGroups][16];
    for (std::int32_t k = 0; k < groups; ++k) LoadBlock(job, rows[k], 16 * (g0 + k + 1) <= job.height, cb, v[k]);
    const bool wide = groups == kStoreGroups && 2 * g0 + 8 <= job.dstStride;
    const std::int32_t cEnd = std::min<std::int32_t>(16, (job.width + 7) / 8 - cb);
    const std::ptrdiff_t step = job.turn == Turn::Right ? job.dstStride : -static_cast<std::ptrdiff_t>(job.dstStride);
    for (std::int32_t c = 0; c < cEnd; ++c) {
        const std::int32_t x0 = 8 * (cb + c);
        const std::int32_t mEnd = std::min<std::int32_t>(8, job.width - x0);
        std::uint8_t* out = Row(job.dst, job.dstStride, job.turn == Turn::Right ? x0 : job.width - 1 - x0) + 2 * g0;
        if (wide) {
            TurnColumnWide(v, c, out, step, mEnd);
            continue;
        }
        __m128i t[kStoreGroups];
        for (std::int32_t k = 0; k < groups; ++k) t[k] = v[k][c];
        for (std::int32_t m = 0; m < mEnd; ++m) {
            std::uint64_t bits = 0;
            for (std::int32_t k = 0; k < groups; ++k) {
                bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(t[k])))
                        << (48 - 16 * k);
                t[k] = _mm_add_epi8(t[k], t[k]);
            }
            std::uint8_t* o = out + m * step;
            for (std::int32_t k = 0; k < 2 * groups; ++k) o[k] = static_cast<std::uint8_t>(bits >> (56 - 8 * k));
        }
    }
}

// The rows behind the vector bytes of groups g0 ... g0 + groups - 1.
void GroupRows(const TurnJob& job, std::int32_t g0, std::int32_t groups, const std::uint8_t* (&rows)[kStoreGroups][16]) {
    for (std::int32_t k = 0; k < groups; ++k)
        for (std::int32_t i = 0; i < 16; ++i) {
            const std::int32_t r = RowForByte(job, g0 + k, i);
            rows[k][i] = r >= 0 ? Row(job.src, job.srcStride, r) : nullptr;
        }
}

// Target rows 8 * cs ... 8 * (cs + kSliceBytes) - 1 (source bytes cs on).
void TurnSlice(const TurnJob& job, std::int32_t cs) {
    const std::int32_t groups = (job.height + 15) / 16;
    const std::int32_t srcBytes = (job.width + 7) / 8;
    const std::int32_t cEnd = std::min(cs + kSliceBytes, srcBytes);
    // Every target byte before 2 * groups is written; only the rest of
    // each row is cleared.
    for (std::int32_t x = 8 * cs; x < std::min(8 * cEnd, job.width); ++x) {
        const std::int32_t y = job.turn == Turn::Right ? x : job.width - 1 - x;
        std::memset(Row(job.dst, job.dstStride, y) + 2 * groups, 0, static_cast<std::size_t>(job.dstStride - 2 * groups));
    }
    const std::uint8_t* rows[kStoreGroups][16];
    for (std::int32_t g = 0; g < groups; g += kStoreGroups) {
        const std::int32_t n = std::min(kStoreGroups, groups - g);
        GroupRows(job, g, n, rows);
        for (std::int32_t cb = cs; cb < cEnd; cb += 16) TurnBlocks(job, rows, g, n, cb);
    }
}

bool TurnQuarter(PageImage& page, UndoCopy& undo, Turn turn) {
    if (!SaveUndoCopy(page, undo)) return false;
    const TurnJob job{undo.bits.get(), undo.width,      undo.height, undo.stride,
                      page.bits.get(), PageStride(undo.height), turn};
    for (std::int32_t cs = 0; cs < (job.width + 7) / 8; cs += kSliceBytes) TurnSlice(job, cs);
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

// 64 bits of the row from bit p on (p may be negative: bits outside the row
// are 0).
std::uint64_t BitsAt(const std::uint8_t* row, std::int32_t stride, std::int32_t p) {
    const std::int32_t q = p >> 3;
    const std::int32_t r = p & 7;
    if (q >= 0 && q + 8 + (r != 0 ? 1 : 0) <= stride) {
        std::uint64_t w = Load64BE(row + q);
        return r == 0 ? w : (w << r) | (row[q + 8] >> (8 - r));
    }
    std::uint64_t w = 0;
    for (std::int32_t i = 0; i < 64; ++i) {
        const std::int32_t bit = p + i;
        const bool on = bit >= 0 && bit < stride * 8 && ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
        w = (w << 1) | (on ? 1u : 0u);
    }
    return w;
}

// Each byte of v with its bits in reverse order.
__m128i ReverseBitsInBytes(__m128i v) {
    const __m128i m1 = _mm_set1_epi8(0x55);
    const __m128i m2 = _mm_set1_epi8(0x33);
    const __m128i m4 = _mm_set1_epi8(0x0F);
    v = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 1), m1), _mm_slli_epi16(_mm_and_si128(v, m1), 1));
    v = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 2), m2), _mm_slli_epi16(_mm_and_si128(v, m2), 2));
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 4), m4), _mm_slli_epi16(_mm_and_si128(v, m4), 4));
}

// The 16 bytes of v in reverse order.
__m128i ReverseBytes(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// A padding of whole bytes: target byte i is source byte stride - 1 -
// padding / 8 - i reversed, 16 at a time.
void ReverseRowBytes(const std::uint8_t* src, std::uint8_t* dst, std::int32_t stride, std::int32_t padBytes) {
    const std::int32_t used = stride - padBytes;  // target bytes that come from the source
    std::int32_t i = 0;
    for (; i + 16 <= used; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + used - 16 - i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), ReverseBitsInBytes(ReverseBytes(v)));
    }
    for (; i < used; ++i)
        dst[i] = static_cast<std::uint8_t>(Reverse64(src[used - 1 - i]) >> 56);
    std::memset(dst + used, 0, static_cast<std::size_t>(stride - used));
}

// Target bit j is source bit width - 1 - j: target word k holds, reversed,
// the 64 source bits that begin at stride * 8 - 64 * (k + 1) - padding.
void ReverseRow(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width, std::int32_t stride) {
    const std::int32_t padding = stride * 8 - width;
    if (padding % 8 == 0) {
        ReverseRowBytes(src, dst, stride, padding / 8);
        return;
    }
    std::int32_t i = 0;
    for (; i + 8 <= stride; i += 8)
        Store64BE(dst + i, Reverse64(BitsAt(src, stride, stride * 8 - 8 * i - 64 - padding)));
    if (i < stride) {  // a stride of 4 mod 8: the top half of one more word
        const std::uint64_t w = Reverse64(BitsAt(src, stride, stride * 8 - 8 * i - 64 - padding));
        for (std::int32_t k = 0; i + k < stride; ++k) dst[i + k] = static_cast<std::uint8_t>(w >> (56 - 8 * k));
    }
}

}  // namespace

bool RotateRight90(PageImage& page, UndoCopy& undo) { return TurnQuarter(page, undo, Turn::Right); }

bool RotateLeft90(PageImage& page, UndoCopy& undo) { return TurnQuarter(page, undo, Turn::Left); }

// Rows y and height - 1 - y are copied into the undo copy together and
// rebuilt from it while they are still in the cache: one pass over the page.
bool Rotate180(PageImage& page, UndoCopy& undo) {
    if (!ReserveUndoCopy(page, undo)) return false;
    const auto stride = static_cast<std::size_t>(page.stride);
    for (std::int32_t top = 0, bottom = page.height - 1; top <= bottom; ++top, --bottom) {
        std::uint8_t* copyTop = Row(undo.bits.get(), undo.stride, top);
        std::uint8_t* copyBottom = Row(undo.bits.get(), undo.stride, bottom);
        std::memcpy(copyTop, Row(page.bits.get(), page.stride, top), stride);
        std::memcpy(copyBottom, Row(page.bits.get(), page.stride, bottom), stride);
        ReverseRow(copyBottom, Row(page.bits.get(), page.stride, top), page.width, page.stride);
        ReverseRow(copyTop, Row(page.bits.get(), page.stride, bottom), page.width, page.stride);
    }
    return true;
}
