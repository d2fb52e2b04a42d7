// The inverse DCT of the previewer's JPEG decoder. Integer cosines
// T[u][x] = trunc(256 C(u) cos((2x + 1) u pi / 16)) (C(0) = 1/sqrt 2, the
// others 1) weigh the coefficients in both passes; the double sum, which
// carries 256 x 256 x 4, is divided by 262144 toward zero, shifted by 128 and
// clamped to 0..255. Nothing is rounded between the passes, so the sums may
// be taken in any order: the transform skips zero rows and coefficients and
// works in 32 bits whenever the sum cannot leave them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using JpegCosineTable = std::array<std::array<std::int32_t, 8>, 8>;

// [u][x], computed once.
const JpegCosineTable& JpegIdctTable();

struct JpegBlock {
    // Dequantized coefficients in natural order: index 8 v + u, v the
    // vertical and u the horizontal frequency. 64 bits, so that hostile
    // coefficients and quantizers cannot overflow.
    std::int64_t coef[64];
    // Bit v set when row v may hold a non-zero coefficient.
    std::uint8_t rowMask;
    // Sum of |coef|; decides whether 32-bit sums are exact.
    std::int64_t absSum;
};

// Writes the 8 x 8 samples, row y at out + y * stride. Uses AVX2 where the
// processor has it.
void JpegInverseTransform(const JpegBlock& block, std::uint8_t* out, std::size_t stride);
// The same without processor-specific code; for tests of both paths.
void JpegInverseTransformPortable(const JpegBlock& block, std::uint8_t* out, std::size_t stride);

// The one sample of a block whose only non-zero coefficient is the DC.
std::uint8_t JpegUniformSample(std::int64_t dc);
