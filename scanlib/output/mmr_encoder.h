// The scanning library's MMR (ITU-T T.6, CCITT Group 4) encoder, used by the
// PDF, CALS and RTL writers. Rows are 1 bit per pixel, leftmost pixel in the
// most significant bit, 1 = black; bits past the width are not looked at.
// Each row is coded against the previous one; the output is handed out in
// whole 16-bit units, and the bits that do not fill one wait for the next
// call. One state per process: one page is coded at a time.
#pragma once

#include <cstdint>
#include <memory>

using MmrBytes = std::unique_ptr<std::uint8_t[]>;

// Begins a page of width pixels (the reference line is all white). False
// when width is outside 1 .. 2^24 or no memory is left; the encoder is idle
// then.
bool MmrEncStart(int width);

// Codes one row. The coded bytes (an even number, possibly 0) in a fresh
// buffer, their number in size; null when no memory is left or no page is
// begun, with the state unchanged.
MmrBytes MmrEncRow(const std::uint8_t* row, int& size);

// Ends the page: exactly 6 bytes (the pending bits, EOFB, zero bits), size 6.
// The encoder is idle afterwards. Null only when no memory is left.
MmrBytes MmrEncFinish(int& size);
