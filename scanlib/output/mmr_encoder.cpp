// The MMR encoder: rows through the shared T.6 row coder into 16-bit output
// units, with the bits that do not fill one kept for the next row.
#include "scanlib/output/mmr_encoder.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "codecs/ccitt/ccitt_codes.h"
#include "codecs/ccitt/t6_row_coder.h"
#include "platform/base/byte_order.h"

namespace {

// Every mode but a row's first advances a0 and writes at most 7 bits per
// pixel advanced: vertical 7 bits for 1 pixel or more; pass 4 for 2 or more;
// horizontal 3 bits and two runs of opposite colours: 3 + 6 + 3 for two
// pixels (white 1 is 6 bits, black 1 is 3), 3 + 6 + 12 for three, 3 + 12 +
// 12 for four, and a run over 63 pixels costs 25 bits plus 12 for every 2560.
// The first mode may go 7 bits over that (VL3 at pixel 0, or a white run of
// 0). With the 15 pending bits, a row fills at most this many bytes; the
// row's own width in bytes is too few for narrow rows (width 1: 15 + 4 bits).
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
        StoreBigEndian64(m_out, m_acc);
        m_out += (m_bits >> 4) * 2;
        m_acc <<= m_bits & 16;
        m_bits &= 15;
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

MmrEncoder g_encoder;

}  // namespace

struct MmrEncoder::State {
    std::size_t rowBytes = 0;
    // The row in hand with the bits past the width cleared, so that the
    // search can take whole bytes and words.
    std::unique_ptr<std::uint8_t[]> row;
    // The reference line as its changing elements, and room for those of
    // the row in hand.
    std::unique_ptr<int[]> reference;
    std::unique_ptr<int[]> coding;
    std::uint16_t pendingUnit = 0;  // left-aligned: the first bit is the most significant
    int pendingBits = 0;            // 0..15
};

MmrEncoder::MmrEncoder() = default;
MmrEncoder::~MmrEncoder() = default;

bool MmrEncoder::Start(int width) {
    m_width = 0;
    m_state.reset();
    if (width <= 0 || width > ccitt::kMaxRowWidth) return false;
    std::unique_ptr<State> s(new (std::nothrow) State);
    if (!s) return false;
    s->rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    const std::size_t changes = ccitt::ChangeCapacity(width);
    s->row.reset(new (std::nothrow) std::uint8_t[s->rowBytes]);
    s->reference.reset(new (std::nothrow) int[changes]);
    s->coding.reset(new (std::nothrow) int[changes]);
    if (!s->row || !s->reference || !s->coding) return false;
    ccitt::SetWhiteLine(s->reference.get(), width);
    m_state = std::move(s);
    m_width = width;
    return true;
}

std::size_t MmrEncoder::RowRoom() const {
    return m_width > 0 ? RowBound(static_cast<std::size_t>(m_width)) + UnitWriter::kOverrun : 0;
}

std::size_t MmrEncoder::CodeRow(const std::uint8_t* row, std::uint8_t* out) {
    if (m_width <= 0 || row == nullptr || out == nullptr) return 0;
    State& s = *m_state;
    std::memcpy(s.row.get(), row, s.rowBytes);
    s.row[s.rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (((m_width - 1) & 7) + 1));
    UnitWriter writer(out, s.pendingUnit, s.pendingBits);
    ccitt::CodeT6Row(writer, s.row.get(), s.reference.get(), s.coding.get(), m_width);
    const auto size = static_cast<std::size_t>(writer.End(s.pendingUnit, s.pendingBits) - out);
    std::swap(s.reference, s.coding);
    return size;
}

std::size_t MmrEncoder::Finish(std::uint8_t* out) {
    const std::uint16_t pendingUnit = m_state ? m_state->pendingUnit : 0;
    const int pendingBits = m_state ? m_state->pendingBits : 0;
    // The pending bits (< 16) and EOFB (24) fit in 48 bits, zeros after.
    constexpr int kEofbBits = 2 * ccitt::kEolCode.length;
    std::uint64_t bits = static_cast<std::uint64_t>(pendingUnit) >> (16 - pendingBits);
    bits = (bits << ccitt::kEolCode.length) | ccitt::kEolCode.bits;
    bits = (bits << ccitt::kEolCode.length) | ccitt::kEolCode.bits;
    bits <<= 48 - pendingBits - kEofbBits;
    for (std::size_t i = 0; i < kFinishBytes; ++i) out[i] = static_cast<std::uint8_t>(bits >> (40 - 8 * i));
    m_width = 0;
    m_state.reset();
    return static_cast<std::size_t>(pendingBits + kEofbBits + 7) / 8;
}

bool MmrEncStart(int width) { return g_encoder.Start(width); }

MmrBytes MmrEncRow(const std::uint8_t* row, int& size) {
    size = 0;
    if (!g_encoder.Running() || row == nullptr) return nullptr;
    MmrBytes out(new (std::nothrow) std::uint8_t[g_encoder.RowRoom()]);
    if (!out) return nullptr;
    size = static_cast<int>(g_encoder.CodeRow(row, out.get()));
    return out;
}

MmrBytes MmrEncFinish(int& size) {
    size = 0;
    MmrBytes out(new (std::nothrow) std::uint8_t[MmrEncoder::kFinishBytes]);
    if (!out) return nullptr;
    g_encoder.Finish(out.get());
    size = static_cast<int>(MmrEncoder::kFinishBytes);
    return out;
}
