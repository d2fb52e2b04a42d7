// The T.6 (MMR) coding of one row against its reference line, shared by the
// Group 4 encoders of the system. Each encoder brings its own bit sink (a
// type with Put(const ccitt::Code&)) and writes its own end of data.
//
// A line is kept as its changing elements: the ascending positions where
// the colour changes, so that black runs start at even entries, followed by
// kChangeEnds copies of the width. The changing elements of the row in hand
// are collected while it is coded and become the next row's reference, so
// b1 and b2 come from a walk along that list, never from a second search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/ccitt/ccitt_codes.h"

namespace ccitt {

// Rows wider than this are refused by the encoders: no scanner or plotter
// comes near it, and positions and run sums stay far from overflowing.
inline constexpr int kMaxRowWidth = 1 << 24;

// Copies of the width after the last changing element, so that b1 and b2
// can be read past it.
inline constexpr int kChangeEnds = 3;

// Room for the changing elements of any line of width pixels.
constexpr std::size_t ChangeCapacity(int width) { return static_cast<std::size_t>(width) + kChangeEnds; }

// An all-white line: the reference of a page's first row.
inline void SetWhiteLine(int* changes, int width) {
    for (int i = 0; i < kChangeEnds; ++i) changes[i] = width;
}

// b1 and b2 on the reference line for a0 moving right: the walk goes on
// from where the last one stopped, so a row costs one pass over it.
class ReferenceWalk {
public:
    explicit ReferenceWalk(const int* changes) : m_changes(changes) {}

    // a0 (-1 before the row) has colour C and never moves left.
    template <Colour C>
    void Find(int a0, int& b1, int& b2) {
        while (m_changes[m_next] <= a0) ++m_next;
        // b1 starts a run of the other colour: black runs at even entries.
        const int j = m_next + ((m_next & 1) ^ static_cast<int>(C));
        b1 = m_changes[j];
        b2 = m_changes[j + 1];
    }

private:
    const int* m_changes;
    int m_next = 0;  // the first element right of a0
};

// Codes one row of width pixels (1 bit each, leftmost in the most
// significant bit, 1 = black, the bits past the width cleared) against
// reference, and leaves its changing elements in changes (ChangeCapacity
// entries). The colour of a0 is a template argument, so that the code for
// white and for black runs is apart, with the colours fixed in it.
template <class Sink>
class T6RowCoder {
public:
    T6RowCoder(Sink& out, const std::uint8_t* row, const int* reference, int* changes, int width)
        : m_out(out), m_row(row), m_ref(reference), m_changes(changes), m_width(width) {
        m_a1 = FindColour(row, 0, width, Colour::Black);
    }

    void Code() {
        for (;;) {
            Next n;
            while ((n = Mode<Colour::White>()) == Next::Same) {
            }
            if (n == Next::Done) break;
            while ((n = Mode<Colour::Black>()) == Next::Same) {
            }
            if (n == Next::Done) break;
        }
        for (int i = 0; i < kChangeEnds; ++i) m_changes[m_count + i] = m_width;
    }

private:
    enum class Next { Same, Flip, Done };

    void PutRun(Colour colour, int run) {
        if (run <= kMaxTerminatingRun) {
            m_out.Put(TerminatingCode(colour, run));
            return;
        }
        ForEachRunCode(colour, static_cast<std::uint32_t>(run), [this](const ccitt::Code& c) { m_out.Put(c); });
    }

    // One mode from a0 of colour C; m_a1 is the first pixel at or after a0
    // of the other colour.
    template <Colour C>
    Next Mode() {
        constexpr Colour kOther = Opposite(C);
        int b1, b2;
        m_ref.template Find<C>(m_a0, b1, b2);
        if (b2 < m_a1) {
            // a1 stays: the pixels up to it keep the colour.
            m_out.Put(kPassCode);
            m_a0 = b2;
            return Next::Same;
        }
        const int d = m_a1 - b1;
        if (d >= -kMaxVerticalDelta && d <= kMaxVerticalDelta) {
            m_out.Put(VerticalCode(d));
            m_a0 = m_a1;
            if (m_a0 >= m_width) return Next::Done;
            m_changes[m_count++] = m_a0;
            m_a1 = FindColour(m_row, m_a0, m_width, C);
            return Next::Flip;
        }
        const int a2 = FindColour(m_row, m_a1, m_width, C);
        m_out.Put(kHorizontalCode);
        PutRun(C, m_a1 - (m_a0 < 0 ? 0 : m_a0));
        PutRun(kOther, a2 - m_a1);
        if (m_a1 < m_width) m_changes[m_count++] = m_a1;
        m_a0 = a2;
        if (m_a0 >= m_width) return Next::Done;
        m_changes[m_count++] = m_a0;
        m_a1 = FindColour(m_row, m_a0, m_width, kOther);
        return Next::Same;
    }

    Sink& m_out;
    const std::uint8_t* m_row;
    ReferenceWalk m_ref;
    int* m_changes;
    int m_count = 0;
    int m_width;
    int m_a0 = -1;  // the imaginary white pixel before the row
    int m_a1;
};

template <class Sink>
void CodeT6Row(Sink& out, const std::uint8_t* row, const int* reference, int* changes, int width) {
    T6RowCoder<Sink>(out, row, reference, changes, width).Code();
}

}  // namespace ccitt
