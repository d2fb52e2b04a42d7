// The viewer's MMR (CCITT T.6, Group 4) decoder and encoder. Rows are 1 bit
// per pixel, leftmost pixel in the most significant bit, 1 = black. The
// codec keeps one process-wide state shared by both directions: a decoder
// run and an encoder run must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

using MmrBuffer = std::unique_ptr<std::uint8_t[]>;

// Begins decoding size bytes at data (kept, not copied) for a page of
// width x height. False when the line buffers cannot be allocated or the
// sizes make no page.
bool MmrDecodeStart(const std::uint8_t* data, std::int32_t width, std::int32_t height, std::size_t size);
// The next decoded lines: count x rowBytes bytes, cleared, linesDone set to
// the complete lines in it. Null on a decode error.
MmrBuffer DecodeMMR_and_Rotate(std::int32_t count, std::int32_t& linesDone);
void MmrDecodeEnd();

bool MmrEncodeStart(std::int32_t width);
// Codes byteCount / rowBytes rows; null when byteCount is not a multiple of
// rowBytes. outSize counts the complete bytes; a partly filled last byte is
// carried into the next call's output or the finish block.
MmrBuffer EncodeMMR(const std::uint8_t* rows, std::size_t byteCount, std::int32_t& linesCoded, std::size_t& outSize);
// Exactly 4 bytes: the carry byte when one is pending, EOFB, zero bits.
MmrBuffer MmrEncodeFinish(std::size_t& size);
