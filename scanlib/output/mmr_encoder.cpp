// The MMR encoder: each row against the row before, both kept as bytes and
// searched with the byte tables of platform/ccitt. Changing elements of the
// reference line are found once per row, left to right, and kept while a0
// has not passed them.
#include "scanlib/output/mmr_encoder.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "platform/ccitt/ccitt_codes.h"

namespace {

using ccitt::Colour;

struct EncoderState {
    int width = 0;  // 0: no page begun
    std::size_t rowBytes = 0;
    // The last row coded, and room for the next; bits past the width are
    // cleared in both, so the searches can take whole bytes and words.
    std::unique_ptr<std::uint8_t[]> reference;
    std::unique_ptr<std::uint8_t[]> coding;
    std::uint16_t pendingUnit = 0;  // left-aligned: the first bit is the most significant
    int pendingBits = 0;            // 0..15
};

EncoderState g_encoder;

// Every mode advances a0 by at least one pixel, except the first of a row
// (a1 may be pixel 0), and writes at most 7 bits per pixel it advances:
// vertical 7 bits; pass 4 bits over 2 or more; horizontal 3 bits and two
// runs, where a run of 1 costs at most 6 bits, one of 2..63 at most 12 and a
// longer one at most 25 plus 12 for every 2560 pixels. The first mode adds
// at most 7 (VL3 at pixel 0, or the white run 0 of a horizontal mode). With
// the pending bits, a row fills at most this many bytes.
std::size_t RowBound(std::size_t width) {
    constexpr std::size_t kPerPixel = 7;
    constexpr std::size_t kFirstMode = 7;
    constexpr std::size_t kPending = 15;
    return (kPerPixel * width + kFirstMode + kPending + 7) / 8;
}

// The bits not yet handed out sit at the top of a 64-bit accumulator, fewer
// than 16 of them between codes. Each code stores the accumulator whole and
// moves on by the unit it completed, if any: no branch, and 8 bytes written
// past the end of the output at most.
class UnitWriter {
public:
    static constexpr std::size_t kOverrun = 8;

    UnitWriter(std::uint8_t* out, std::uint16_t pendingUnit, int pendingBits)
        : m_out(out), m_acc(static_cast<std::uint64_t>(pendingUnit) << 48), m_bits(pendingBits) {}

    void Put(const ccitt::Code& c) {
        m_acc |= static_cast<std::uint64_t>(c.bits) << (64 - m_bits - c.length);
        m_bits += c.length;  // < 16 + 13
        const std::uint64_t bigEndian = __builtin_bswap64(m_acc);
        std::memcpy(m_out, &bigEndian, sizeof bigEndian);
        m_out += (m_bits >> 4) * 2;
        m_acc <<= m_bits & 16;
        m_bits &= 15;
    }

    void PutRun(Colour colour, int run) {
        if (run <= ccitt::kMaxTerminatingRun) {
            Put(ccitt::TerminatingCode(colour, run));
            return;
        }
        ccitt::ForEachRunCode(colour, static_cast<std::uint32_t>(run), [this](const ccitt::Code& c) { Put(c); });
    }

    // The end of the whole units; the bits after it become the pending unit.
    std::uint8_t* End(std::uint16_t& pendingUnit, int& pendingBits) const {
        pendingUnit = static_cast<std::uint16_t>(m_acc >> 48);
        pendingBits = m_bits;
        return m_out;
    }

private:
    std::uint8_t* m_out;
    std::uint64_t m_acc;
    int m_bits;
};

// The next changing elements of the reference line right of a position:
// up to three of them, the first of colour m_firstColour, found when first
// needed and dropped when a0 reaches them.
class ReferenceCursor {
public:
    ReferenceCursor(const std::uint8_t* line, int width) : m_line(line), m_width(width) {
        m_next[0] = ccitt::FindColour(line, 0, width, Colour::Black);  // the line starts white
        m_firstColour = Colour::Black;
        m_known = 1;
    }

    // b1 and b2 for a0 (-1 before the row) whose pixel has the colour.
    void Find(int a0, Colour colour, int& b1, int& b2) {
        if (m_next[0] <= a0) Pass(a0);
        if (m_firstColour != colour) {
            b1 = m_next[0];
            b2 = At(1);
        } else {
            b1 = At(1);
            b2 = At(2);
        }
    }

private:
    // Drops the elements at or before a0 (>= 0); with none left, searches
    // afresh right of a0 rather than over what a0 passed.
    void Pass(int a0) {
        do {
            m_next[0] = m_next[1];
            m_next[1] = m_next[2];
            m_firstColour = ccitt::Opposite(m_firstColour);
        } while (--m_known > 0 && m_next[0] <= a0);
        if (m_known == 0) {
            const auto here = static_cast<Colour>((m_line[a0 >> 3] >> (7 - (a0 & 7))) & 1);
            m_firstColour = ccitt::Opposite(here);
            m_next[0] = ccitt::FindColour(m_line, a0 + 1, m_width, m_firstColour);
            m_known = 1;
        }
    }

    int At(int i) {
        while (m_known <= i) {
            // The element before has its own colour; the next one is where it ends.
            const Colour before = (m_known & 1) ? m_firstColour : ccitt::Opposite(m_firstColour);
            m_next[m_known] = ccitt::FindColour(m_line, m_next[m_known - 1], m_width, ccitt::Opposite(before));
            ++m_known;
        }
        return m_next[i];
    }

    const std::uint8_t* m_line;
    int m_width;
    int m_next[3];
    int m_known;  // 1..3 of m_next are found
    Colour m_firstColour;
};

void EncodeRow(UnitWriter& out, const std::uint8_t* row, const std::uint8_t* reference, int width) {
    ReferenceCursor ref(reference, width);
    int a0 = -1;  // the imaginary white pixel before the row
    Colour colour = Colour::White;
    int a1 = ccitt::FindColour(row, 0, width, Colour::Black);
    for (;;) {
        int b1, b2;
        ref.Find(a0, colour, b1, b2);
        if (b2 < a1) {
            // a1 stays where it is: the pixels up to it keep the colour.
            out.Put(ccitt::kPassCode);
            a0 = b2;
            continue;
        }
        const int d = a1 - b1;
        if (d >= -ccitt::kMaxVerticalDelta && d <= ccitt::kMaxVerticalDelta) {
            out.Put(ccitt::VerticalCode(d));
            a0 = a1;
            colour = ccitt::Opposite(colour);
        } else {
            const int a2 = ccitt::FindColour(row, a1, width, colour);
            out.Put(ccitt::kHorizontalCode);
            out.PutRun(colour, a1 - (a0 < 0 ? 0 : a0));
            out.PutRun(ccitt::Opposite(colour), a2 - a1);
            a0 = a2;
        }
        if (a0 >= width) return;
        a1 = ccitt::FindColour(row, a0, width, ccitt::Opposite(colour));
    }
}

}  // namespace

bool MmrEncStart(int width) {
    EncoderState& s = g_encoder;
    s = EncoderState{};
    if (width <= 0) return false;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    s.reference.reset(new (std::nothrow) std::uint8_t[rowBytes]());
    s.coding.reset(new (std::nothrow) std::uint8_t[rowBytes]);
    if (!s.reference || !s.coding) {
        s = EncoderState{};
        return false;
    }
    s.width = width;
    s.rowBytes = rowBytes;
    return true;
}

MmrBytes MmrEncRow(const std::uint8_t* row, int& size) {
    size = 0;
    EncoderState& s = g_encoder;
    if (s.width <= 0 || row == nullptr) return nullptr;
    MmrBytes out(new (std::nothrow) std::uint8_t[RowBound(static_cast<std::size_t>(s.width)) + UnitWriter::kOverrun]);
    if (!out) return nullptr;

    std::memcpy(s.coding.get(), row, s.rowBytes);
    s.coding[s.rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (((s.width - 1) & 7) + 1));
    UnitWriter writer(out.get(), s.pendingUnit, s.pendingBits);
    EncodeRow(writer, s.coding.get(), s.reference.get(), s.width);
    size = static_cast<int>(writer.End(s.pendingUnit, s.pendingBits) - out.get());
    std::swap(s.reference, s.coding);
    return out;
}

MmrBytes MmrEncFinish(int& size) {
    size = 0;
    EncoderState& s = g_encoder;
    MmrBytes out(new (std::nothrow) std::uint8_t[6]);
    if (!out) return nullptr;
    // The pending bits (< 16) and EOFB (24) fit in 48 bits, zeros after.
    constexpr int kEofbBits = 2 * ccitt::kEolCode.length;
    std::uint64_t bits = static_cast<std::uint64_t>(s.pendingUnit) >> (16 - s.pendingBits);
    bits = (bits << ccitt::kEolCode.length) | ccitt::kEolCode.bits;
    bits = (bits << ccitt::kEolCode.length) | ccitt::kEolCode.bits;
    bits <<= 48 - s.pendingBits - kEofbBits;
    for (int i = 0; i < 6; ++i) out[i] = static_cast<std::uint8_t>(bits >> (40 - 8 * i));
    size = 6;
    s = EncoderState{};
    return out;
}
