#include "viewer/io/jpeg_idct.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The divisor 256 x 256 for the two table factors, x 4 for the 1/4 of the
// transform.
constexpr std::int64_t kScale = 262144;
// |T| never exceeds 251, so with sum |coef| <= 2^31 / 251^2 no partial sum
// leaves 32 bits.
constexpr std::int64_t kNarrowLimit = 2147483647 / (251 * 251);

JpegCosineTable BuildTable() {
    // pi / 16 and C(0) as the decoder has always used them; no entry lies
    // near an integer, so the truncation does not depend on the libm.
    constexpr double kPiBy16 = 0.196349540625;
    constexpr double kC0 = 0.707106782373095;
    JpegCosineTable t{};
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x)
            t[u][x] = static_cast<std::int32_t>(
                std::trunc(256.0 * (u == 0 ? kC0 : 1.0) * std::cos((2 * x + 1) * u * kPiBy16)));
    return t;
}

inline std::uint8_t Sample(std::int64_t sum) {
    const std::int64_t v = sum / kScale + 128;  // C++ division truncates toward zero
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline std::uint8_t Sample32(std::int32_t sum) {
    const std::int32_t v = sum / static_cast<std::int32_t>(kScale) + 128;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The common case: columns pass over the rows that hold coefficients, then
// the rows pass over just those rows, eight lanes per step.
void TransformNarrowPortable(const JpegBlock& b, std::uint8_t* out, std::size_t stride) {
    const JpegCosineTable& T = JpegIdctTable();
    std::int32_t tmp[8][8];
    int rowOf[8];
    int rows = 0;
    // Whole rows without tests per coefficient: a branch on each zero costs
    // more than the multiplications it saves.
    for (unsigned mask = b.rowMask; mask != 0; mask &= mask - 1) {
        const int v = __builtin_ctz(mask);
        std::int32_t f[8];
        for (int u = 0; u < 8; ++u) f[u] = static_cast<std::int32_t>(b.coef[v * 8 + u]);
        std::int32_t t[8] = {};
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) t[x] += f[u] * T[u][x];
        std::memcpy(tmp[rows], t, sizeof t);
        rowOf[rows++] = v;
    }
    if (rows == 1 && rowOf[0] == 0) {
        // Only horizontal frequencies: T[0][y] = 181 for every y, so all
        // output rows are the same.
        std::uint8_t line[8];
        for (int x = 0; x < 8; ++x) line[x] = Sample32(181 * tmp[0][x]);
        for (int y = 0; y < 8; ++y) std::memcpy(out + y * stride, line, 8);
        return;
    }
    for (int y = 0; y < 8; ++y) {
        std::int32_t s[8] = {};
        for (int i = 0; i < rows; ++i) {
            const std::int32_t w = T[rowOf[i]][y];
            for (int x = 0; x < 8; ++x) s[x] += w * tmp[i][x];
        }
        std::uint8_t* o = out + y * stride;
        for (int x = 0; x < 8; ++x) o[x] = Sample32(s[x]);
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::always_inline]] inline void StoreAvx2(std::uint8_t* o, __m256i sum) {
    // Toward zero: negative sums get 2^18 - 1 added before the shift.
    const __m256i bias = _mm256_srli_epi32(_mm256_srai_epi32(sum, 31), 14);
    const __m256i v = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(sum, bias), 18), _mm256_set1_epi32(128));
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(words, words));  // clamps to 0..255
}

// The same sums with AVX2, which multiplies eight 32-bit lanes at once (the
// baseline instruction set has no such multiplication): one row of the block
// per register.
[[gnu::target("avx2")]] void TransformNarrowAvx2(const JpegBlock& b, std::uint8_t* out, std::size_t stride) {
    const JpegCosineTable& T = JpegIdctTable();
    __m256i cosine[8];
    for (int u = 0; u < 8; ++u) cosine[u] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(T[u].data()));
    __m256i tmp[8];
    int rowOf[8];
    int rows = 0;
    for (unsigned mask = b.rowMask; mask != 0; mask &= mask - 1) {
        const int v = __builtin_ctz(mask);
        const std::int64_t* f = b.coef + v * 8;
        __m256i t = _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(f[0])), cosine[0]);
        for (int u = 1; u < 8; ++u)
            t = _mm256_add_epi32(t, _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(f[u])), cosine[u]));
        tmp[rows] = t;
        rowOf[rows++] = v;
    }
    if (rows == 0) {
        for (int y = 0; y < 8; ++y) std::memset(out + y * stride, 128, 8);
        return;
    }
    if (rows == 1 && rowOf[0] == 0) {
        const __m256i line = _mm256_mullo_epi32(tmp[0], _mm256_set1_epi32(181));
        for (int y = 0; y < 8; ++y) StoreAvx2(out + y * stride, line);
        return;
    }
    for (int y = 0; y < 8; ++y) {
        __m256i s = _mm256_mullo_epi32(_mm256_set1_epi32(T[rowOf[0]][y]), tmp[0]);
        for (int i = 1; i < rows; ++i)
            s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_set1_epi32(T[rowOf[i]][y]), tmp[i]));
        StoreAvx2(out + y * stride, s);
    }
}
#endif

using NarrowTransform = void (*)(const JpegBlock&, std::uint8_t*, std::size_t);

NarrowTransform PickNarrowTransform() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return TransformNarrowAvx2;
#endif
    return TransformNarrowPortable;
}

// Coefficients too large for 32-bit sums (only hostile files have them):
// the same sums in 64 bits, |coef| < 2^40 keeps them far from overflow.
void TransformWide(const JpegBlock& b, std::uint8_t* out, std::size_t stride) {
    const JpegCosineTable& T = JpegIdctTable();
    std::int64_t tmp[8][8];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            std::int64_t t = 0;
            for (int u = 0; u < 8; ++u) t += b.coef[v * 8 + u] * T[u][x];
            tmp[v][x] = t;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::int64_t s = 0;
            for (int v = 0; v < 8; ++v) s += tmp[v][x] * T[v][y];
            out[y * stride + x] = Sample(s);
        }
}

}  // namespace

const JpegCosineTable& JpegIdctTable() {
    static const JpegCosineTable table = BuildTable();
    return table;
}

void JpegInverseTransform(const JpegBlock& block, std::uint8_t* out, std::size_t stride) {
    static const NarrowTransform narrow = PickNarrowTransform();
    if (block.absSum <= kNarrowLimit)
        narrow(block, out, stride);
    else
        TransformWide(block, out, stride);
}

void JpegInverseTransformPortable(const JpegBlock& block, std::uint8_t* out, std::size_t stride) {
    if (block.absSum <= kNarrowLimit)
        TransformNarrowPortable(block, out, stride);
    else
        TransformWide(block, out, stride);
}

std::uint8_t JpegUniformSample(std::int64_t dc) {
    // Both passes weigh the DC by T[0][x] = 181.
    return Sample(dc * 181 * 181);
}
