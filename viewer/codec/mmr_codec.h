// The viewer's MMR (CCITT T.6, Group 4) decoder and encoder. Rows are 1 bit
// per pixel, leftmost pixel in the most significant bit, 1 = black. The
// functions keep one process-wide state shared by both directions: a decoder
// run and an encoder run must not overlap. MmrDecoder is a decoder run of
// its own, for callers that decode several codings at once.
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

// "DecodeMMR_and_Rotate: Decode error. LineNo = line." on stderr.
void MmrReportDecodeError(std::int32_t line);

// One decoder run, as the functions above keep it, owned by its caller: one
// per thread. It writes nothing to stderr; ErrorLine says where a decode
// error was met. A new Start keeps the line buffers of a run of the same
// width.
class MmrDecoder {
public:
    MmrDecoder();
    ~MmrDecoder();
    MmrDecoder(MmrDecoder&&) noexcept;
    MmrDecoder& operator=(MmrDecoder&&) noexcept;

    // As MmrDecodeStart; no encoder run is touched.
    bool Start(const std::uint8_t* data, std::int32_t width, std::int32_t height, std::size_t size);
    // As MmrDecodeRows and MmrSkipRows.
    std::int32_t DecodeRows(std::uint8_t* rows, std::int32_t count, const MmrRowFormat& format);
    std::int32_t SkipRows(std::int32_t count);
    // As DecodeRows, with the same rows, return and errors: this thread
    // decodes the lines and up to workers - 1 others paint them, batch by
    // batch. One worker, few lines or no memory for the batches: DecodeRows.
    std::int32_t DecodeRowsShared(std::uint8_t* rows, std::int32_t count, const MmrRowFormat& format, int workers);
    void End();
    bool Running() const { return m_decoding; }
    std::int32_t Width() const { return m_width; }
    std::int32_t RowsLeft() const { return m_height - m_linesDecoded; }
    // After a call that returned -1 for a decode error: the line of that
    // call where it was met; -1 otherwise.
    std::int32_t ErrorLine() const { return m_errorLine; }

private:
    template <class Paint>
    std::int32_t DecodeLines(std::int32_t count, Paint paint);

    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_rowBytes = 0;
    bool m_decoding = false;
    bool m_ended = false;  // end of the data, an EOFB or an error was met
    // The coded bytes, the next bits of them left-aligned in the window
    // (windowBits of them valid, zeros after the end of the data).
    const std::uint8_t* m_data = nullptr;
    const std::uint8_t* m_dataEnd = nullptr;
    std::uint64_t m_window = 0;
    int m_windowBits = 0;
    // The changing elements of the last two lines (even lines go to
    // lines[0] with lines[1] as reference, odd lines the other way) and a
    // bitmap for a line whose fills overlap.
    std::unique_ptr<std::int32_t[]> m_lines[2];
    std::unique_ptr<std::uint8_t[]> m_scratch;
    std::int32_t m_bufferWidth = 0;  // the width the buffers were made for
    std::int32_t m_linesDecoded = 0;
    std::int32_t m_errorLine = -1;
};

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
