// The scanning library's MMR (ITU-T T.6, CCITT Group 4) encoder, used by the
// PDF, CALS and RTL writers. Rows are 1 bit per pixel, leftmost pixel in the
// most significant bit, 1 = black; bits past the width are not looked at.
// Each row is coded against the previous one; the output is handed out in
// whole 16-bit units, and the bits that do not fill one wait for the next
// call. The functions keep one state per process (one page is coded at a
// time); MmrEncoder is a state of its own, for a writer that may code while
// another does.
#pragma once

#include <cstddef>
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

// One page's coding, written into the caller's buffer instead of a fresh one
// per row. The functions above run on one of these.
class MmrEncoder {
public:
    // The bytes the finish block takes.
    static constexpr std::size_t kFinishBytes = 6;

    MmrEncoder();
    ~MmrEncoder();
    MmrEncoder(const MmrEncoder&) = delete;
    MmrEncoder& operator=(const MmrEncoder&) = delete;

    // As MmrEncStart.
    bool Start(int width);
    bool Running() const { return m_width > 0; }
    // The room CodeRow may write into for one row (the coded bytes and a few
    // past them); 0 when no page is begun.
    std::size_t RowRoom() const;
    // Codes one row into out (RowRoom bytes): the number of bytes of whole
    // units, even, possibly 0. 0 and nothing written when no page is begun.
    std::size_t CodeRow(const std::uint8_t* row, std::uint8_t* out);
    // Ends the page into out (kFinishBytes): the pending bits, EOFB, zero
    // bits. Returns the bytes up to the last one holding a coded bit, as a
    // byte-oriented coder would end the data (the rest of out is zero).
    // Idle afterwards.
    std::size_t Finish(std::uint8_t* out);

private:
    struct State;
    std::unique_ptr<State> m_state;
    int m_width = 0;
};
