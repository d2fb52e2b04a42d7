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
// sizes make no page (width 1 .. 2^24, height > 0, data null only when size
// is 0). Ends an encoder run.
bool MmrDecodeStart(const std::uint8_t* data, std::int32_t width, std::int32_t height, std::size_t size);
// The next decoded lines: count x rowBytes bytes, or as many as the page has
// left if fewer, cleared, linesDone set to the complete lines in it. Stops after count lines, at the page height, or
// at the end of the data: the end of the bytes anywhere, or EOFB where a line
// would begin; the line in progress is dropped and later calls give no more
// lines. Null on a decode error ("DecodeMMR_and_Rotate: Decode error.
// LineNo = n." on stderr, n counted within the call; the run is over then),
// when no memory is left for the result, or outside a decoder run.
MmrBuffer DecodeMMR_and_Rotate(std::int32_t count, std::int32_t& linesDone);
void MmrDecodeEnd();

// How MmrDecodeRows lays out its lines.
enum class MmrPolarity { BlackIsOne, WhiteIsOne };
enum class MmrRowStart {
    Any,     // each row is cleared before it is painted
    Zeroed,  // the rows are zero already (a fresh page): only set bits are written
};
struct MmrRowFormat {
    std::size_t stride = 0;  // bytes from one row to the next, at least rowBytes
    MmrPolarity polarity = MmrPolarity::BlackIsOne;
    MmrRowStart start = MmrRowStart::Any;
};
// The next lines of the run decoded straight into the caller's rows, at most
// count of them: the first rowBytes bytes of each row, bits past the width
// 0, the rest of the stride untouched. The lines stop as in
// DecodeMMR_and_Rotate. Returns the lines written, or -1 on a decode error
// (the same message; the lines before the failing one are in place) or
// outside a decoder run.
std::int32_t MmrDecodeRows(std::uint8_t* rows, std::int32_t count, const MmrRowFormat& format);
// The next lines of the run decoded and dropped, at most count of them: for
// a caller that only needs to know how far the data decodes. Returns and
// fails as MmrDecodeRows.
std::int32_t MmrSkipRows(std::int32_t count);

// False for a width outside 1 .. 2^24 or when no memory is left. Ends a
// decoder run.
bool MmrEncodeStart(std::int32_t width);
// Codes byteCount / rowBytes rows; null when byteCount is not a multiple of
// rowBytes, outside an encoder run, or when no memory is left. outSize counts
// the complete bytes; a partly filled last byte is carried into the next
// call's output or the finish block. Bits past the width are not looked at.
MmrBuffer EncodeMMR(const std::uint8_t* rows, std::size_t byteCount, std::int32_t& linesCoded, std::size_t& outSize);
// Exactly 4 bytes: the carry byte when one is pending, EOFB, zero bits.
// Ends the encoder run.
MmrBuffer MmrEncodeFinish(std::size_t& size);
