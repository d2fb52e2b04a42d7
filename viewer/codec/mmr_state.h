// The codec's process-wide state and the pieces the decoder and the encoder
// share. Private to viewer/codec.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "viewer/codec/mmr_codec.h"

namespace mmr {

// The decoder loads eight bytes of the stream as one word and swaps them.
static_assert(std::endian::native == std::endian::little, "the MMR decoder reads the stream as little-endian words");

// Widths above this are refused: no scanner or plotter comes near it, and it
// keeps every position and run sum far from overflowing 32 bits.
inline constexpr std::int32_t kMaxWidth = 1 << 24;

// A line as its changing elements: ascending positions, the start of each
// black run followed by the start of the white run after it (width when the
// black run reaches the end), then kSentinels copies of width. A line has at
// most (width + 1) / 2 black runs, so width + 1 + kSentinels entries hold any.
inline constexpr std::int32_t kSentinels = 3;
inline std::size_t ChangeCapacity(std::int32_t width) { return static_cast<std::size_t>(width) + 1 + kSentinels; }

using Changes = std::unique_ptr<std::int32_t[]>;

inline Changes NewChanges(std::int32_t width) {
    return Changes(new (std::nothrow) std::int32_t[ChangeCapacity(width)]);
}

// An all-white line.
inline void ClearChanges(std::int32_t* changes, std::int32_t width) {
    for (std::int32_t i = 0; i < kSentinels; ++i) changes[i] = width;
}

// b1 and b2 on a reference line, for a0 moving to the right along the coding
// line: the search goes on from where the last one stopped, so a line costs
// one pass over its reference.
class RefCursor {
public:
    explicit RefCursor(const std::int32_t* ref) : m_ref(ref) {}

    // colour: 0 white, 1 black (the colour of a0). a0 < width.
    void Find(std::int32_t a0, int colour, std::int32_t& b1, std::int32_t& b2) {
        if (a0 < m_last) m_next = 0;  // a0 went back: only a damaged stream does that
        m_last = a0;
        while (m_ref[m_next] <= a0) ++m_next;
        // Even entries start black runs: white looks for one of those.
        const std::int32_t j = m_next + ((m_next & 1) ^ colour);
        b1 = m_ref[j];
        b2 = m_ref[j + 1];
    }

private:
    const std::int32_t* m_ref;
    std::int32_t m_next = 0;  // the first entry > m_last
    std::int32_t m_last = -1;
};

// Sets k bytes to 0xFF: overlapping word stores for short spans, which are
// the most.
inline void SetBytes(std::uint8_t* q, std::size_t k) {
    const std::uint64_t ones = ~std::uint64_t{0};
    if (k >= 8) {
        if (k > 64) {
            std::memset(q, 0xFF, k);
            return;
        }
        for (std::size_t i = 0; i + 8 < k; i += 8) std::memcpy(q + i, &ones, 8);
        std::memcpy(q + k - 8, &ones, 8);
    } else if (k >= 4) {
        std::memcpy(q, &ones, 4);
        std::memcpy(q + k - 4, &ones, 4);
    } else if (k >= 2) {
        std::memcpy(q, &ones, 2);
        std::memcpy(q + k - 2, &ones, 2);
    } else if (k == 1) {
        *q = 0xFF;
    }
}

// Sets pixels [s, e) of a row to black; 0 <= s < e <= the row's width.
inline void FillBlack(std::uint8_t* row, std::int32_t s, std::int32_t e) {
    std::size_t i = static_cast<std::size_t>(s) >> 3;
    const std::size_t last = static_cast<std::size_t>(e) >> 3;
    const std::uint8_t head = static_cast<std::uint8_t>(0xFFu >> (s & 7));
    const std::uint8_t tail = static_cast<std::uint8_t>(~(0xFFu >> (e & 7)));
    if (i == last) {
        row[i] |= head & tail;
        return;
    }
    row[i++] |= head;
    SetBytes(row + i, last - i);
    if (e & 7) row[last] |= tail;
}

enum class LineEnd { Done, EndOfData, Error };

// The read position: the next bits of the data left-aligned in window,
// `bits` of them valid, zeros after the end of the data.
struct Stream {
    const std::uint8_t* p;
    std::uint64_t window;
    int bits;
};

// Decodes one line against the changing elements of the one before (ref)
// and leaves its own in cur, which holds ChangeCapacity(width) entries.
LineEnd DecodeLine(Stream& stream, const std::uint8_t* end, const std::int32_t* ref, std::int32_t* cur,
                   std::int32_t width, std::uint8_t* scratch, std::size_t rowBytes);

// A line's changing elements painted into its row as the format asks.
void PaintRow(std::uint8_t* row, const std::int32_t* changes, std::int32_t width, std::size_t rowBytes,
              const MmrRowFormat& format);

// The entries of a line's changing elements before its sentinels.
inline std::int32_t ChangeCount(const std::int32_t* changes, std::int32_t width) {
    std::int32_t n = 0;
    while (changes[n] < width) n += 2;
    return n;
}

// The one state of the codec. A decoder run and an encoder run must not
// overlap; starting one ends the other.
struct State {
    MmrDecoder decoder;

    // Encoder: the width, the reference line as changing elements, the
    // changing elements being collected for the row in hand, a copy of that
    // row with the bits past the width cleared, and the partly filled last
    // byte.
    std::int32_t width = 0;
    std::int32_t rowBytes = 0;
    bool encoding = false;
    Changes reference;
    Changes coding;
    std::unique_ptr<std::uint8_t[]> row;
    std::uint8_t carryByte = 0;
    int freeBits = 8;  // free bits left in carryByte; 8 = empty
};

extern State g_mmr;

void EndDecoder();
void EndEncoder();

}  // namespace mmr
