// The decoder's inverse DCT against the transform written out term by term:
// every path (sparse rows, the 32-bit and the 64-bit sums, AVX2 and
// portable) must give the same samples.
#include "viewer/io/jpeg_idct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace {

__extension__ using Wide = __int128;

// The double sum taken literally, in 128 bits so that nothing can overflow.
void Reference(const std::int64_t coef[64], std::uint8_t out[64]) {
    const JpegCosineTable& T = JpegIdctTable();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            Wide sum = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) sum += static_cast<Wide>(coef[v * 8 + u]) * T[u][x] * T[v][y];
            const Wide s = sum / 262144 + 128;
            out[y * 8 + x] = static_cast<std::uint8_t>(s < 0 ? 0 : s > 255 ? 255 : static_cast<int>(s));
        }
}

JpegBlock MakeBlock(const std::int64_t coef[64]) {
    JpegBlock b{};
    std::memcpy(b.coef, coef, sizeof b.coef);
    for (int i = 0; i < 64; ++i) {
        if (coef[i] == 0) continue;
        b.rowMask = static_cast<std::uint8_t>(b.rowMask | (1u << (i / 8)));
        b.absSum += coef[i] < 0 ? -coef[i] : coef[i];
    }
    return b;
}

void ExpectBothPathsMatchReference(const std::int64_t coef[64], const char* what) {
    std::uint8_t expected[64];
    Reference(coef, expected);
    const JpegBlock block = MakeBlock(coef);
    // Written into a wider strip, to see that the stride is kept.
    std::uint8_t strip[8 * 24];
    for (auto transform : {JpegInverseTransform, JpegInverseTransformPortable}) {
        std::memset(strip, 0xA5, sizeof strip);
        transform(block, strip + 8, 24);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(strip[y * 24 + 8 + x], expected[y * 8 + x]) << what << " y=" << y << " x=" << x;
            for (int x : {0, 7, 16, 23}) ASSERT_EQ(strip[y * 24 + x], 0xA5) << what << ": wrote outside the block";
        }
    }
}

TEST(JpegIdct, CosineTableIsTheTruncatedCosines) {
    const JpegCosineTable& T = JpegIdctTable();
    const std::int32_t expected[8][8] = {
        {181, 181, 181, 181, 181, 181, 181, 181},     {251, 212, 142, 49, -49, -142, -212, -251},
        {236, 97, -97, -236, -236, -97, 97, 236},     {212, -49, -251, -142, 142, 251, 49, -212},
        {181, -181, -181, 181, 181, -181, -181, 181}, {142, -251, 49, 212, -212, -49, 251, -142},
        {97, -236, 236, -97, -97, 236, -236, 97},     {49, -142, 212, -251, 251, -212, 142, -49},
    };
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(T[u][x], expected[u][x]) << "u=" << u << " x=" << x;
}

// 181 x 181 = 32761 falls short of 32768, and the division truncates: a
// uniform block comes out one level nearer to 128 than a rounding
// transform would give, except at 128 itself.
TEST(JpegIdct, UniformBlocksComeOutOneLevelTowardMidGray) {
    const struct {
        std::int64_t dc;
        int sample;
    } cases[] = {
        {8 * 127, 254},               // white at quality 75 (quantizer 8): 255 comes back as 254
        {8 * -128, 1},                // black: 0 comes back as 1
        {8 * -1, 128},                // 127 comes back as 128
        {8 * 1, 128},                 // 129 too
        {0, 128},        {-16, 127},  // -1.9996 truncates to -1
        {1016 + 8, 255},              // clamped
        {-1024 - 64, 0},              // clamped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JpegUniformSample(c.dc), c.sample) << "dc=" << c.dc;
        std::int64_t coef[64] = {c.dc};
        ExpectBothPathsMatchReference(coef, "uniform");
        std::uint8_t out[64];
        Reference(coef, out);
        EXPECT_EQ(out[0], c.sample);
        EXPECT_EQ(out[63], c.sample);
    }
}

TEST(JpegIdct, SingleCoefficientsAtEveryPosition) {
    for (int n = 0; n < 64; ++n)
        for (std::int64_t value : {1, -1, 37, -600, 1023 * 16, -2047 * 16}) {
            std::int64_t coef[64] = {};
            coef[n] = value;
            coef[0] += 200;  // off mid-gray, so that signs show
            ExpectBothPathsMatchReference(coef, "single");
        }
}

TEST(JpegIdct, RandomBlocksOfEverySparsityAndSize) {
    std::mt19937 rng(12345);
    // Magnitudes: ordinary pictures, then up to the 32-bit limit of the
    // sums, then far beyond it (hostile files).
    const std::int64_t magnitudes[] = {16, 400, 2000, 34000, std::int64_t{1} << 24, std::int64_t{2147483647} * 255};
    for (std::int64_t magnitude : magnitudes)
        for (int density : {1, 4, 16, 64})
            for (int round = 0; round < 200; ++round) {
                std::int64_t coef[64] = {};
                std::uniform_int_distribution<int> pos(0, 63);
                std::uniform_int_distribution<std::int64_t> val(-magnitude, magnitude);
                for (int i = 0; i < density; ++i) coef[pos(rng)] = val(rng);
                ExpectBothPathsMatchReference(coef, "random");
            }
}

TEST(JpegIdct, OnlyFirstRowOrOnlyFirstColumn) {
    // Vertical and horizontal edges, the blocks a drawing has most.
    std::int64_t rowOnly[64] = {-300, 900, -40, 0, 77, 0, -5, 13};
    ExpectBothPathsMatchReference(rowOnly, "first row");
    std::int64_t columnOnly[64] = {};
    for (int v = 0; v < 8; ++v) columnOnly[v * 8] = (v % 2 ? -1 : 1) * 150 * (v + 1);
    ExpectBothPathsMatchReference(columnOnly, "first column");
}

// The wide path takes over at sum |coef| > 2^31 / 251^2; the blocks at and
// just past that edge must agree with the reference too.
TEST(JpegIdct, AroundTheLimitOfThe32BitSums) {
    constexpr std::int64_t limit = 2147483647 / (251 * 251);
    for (std::int64_t total : {limit - 1, limit, limit + 1}) {
        std::int64_t coef[64] = {};
        // All weight on the corners where |T| is largest.
        coef[9] = total / 2;
        coef[63] = -(total - total / 2);
        ExpectBothPathsMatchReference(coef, "limit");
    }
}

}  // namespace
