// MMR encoder: rows through the shared T.6 row coder into whole bytes, with
// the partly filled last byte kept for the next call.
#include <algorithm>
#include <cstdio>
#include <new>
#include <type_traits>

#include "codecs/ccitt/ccitt_codes.h"
#include "codecs/ccitt/t6_row_coder.h"
#include "platform/base/byte_order.h"
#include "viewer/codec/mmr_codec.h"
#include "viewer/codec/mmr_state.h"

namespace mmr {

// The codec's lines serve as the row coder's lists.
static_assert(std::is_same_v<std::int32_t, int>);
static_assert(kSentinels >= ccitt::kChangeEnds);
static_assert(kMaxWidth == ccitt::kMaxRowWidth);

void EndEncoder() {
    State& s = g_mmr;
    s.encoding = false;
    s.reference.reset();
    s.coding.reset();
    s.row.reset();
    s.carryByte = 0;
    s.freeBits = 8;
}

namespace {

// Bits go into a 64-bit accumulator, left-aligned, which is stored whole
// after every code word; the output moves on by the bytes completed. No
// branch on how full it is: that is not predictable, and a miss costs more
// than the store. The output needs 8 bytes of room past its last byte.
class BitWriter {
public:
    static_assert(ccitt::kMaxCodeLength <= 56 - 8);

    BitWriter(std::uint8_t* out, std::uint8_t carryByte, int freeBits)
        : m_out(out), m_acc(static_cast<std::uint64_t>(carryByte) << 56), m_bits(8 - freeBits) {}

    void Put(const ccitt::Code& c) {
        m_acc |= static_cast<std::uint64_t>(c.bits) << (64 - m_bits - c.length);
        m_bits += c.length;
        StoreBigEndian64(m_out, m_acc);
        m_out += m_bits >> 3;
        m_acc <<= m_bits & ~7;
        m_bits &= 7;
    }
    std::uint8_t* Out() const { return m_out; }
    void Rebase(std::uint8_t* out) { m_out = out; }

    // Returns the whole bytes' end and leaves the partly filled last byte in
    // carryByte / freeBits, and after the whole bytes.
    std::uint8_t* Flush(std::uint8_t& carryByte, int& freeBits) {
        carryByte = static_cast<std::uint8_t>(m_acc >> 56);
        freeBits = 8 - m_bits;
        if (m_bits > 0) *m_out = carryByte;
        return m_out;
    }

private:
    std::uint8_t* m_out;
    std::uint64_t m_acc;  // the bits not yet in whole bytes, from the top
    int m_bits;           // 0 .. 7 between code words
};

// Each mode advances a0 by at least one pixel and takes at most 3 + 2 x 25
// bits plus 12 for every 2560 pixels of a long run, so 7 bytes per pixel
// bound a row.
std::size_t RowBound(std::int32_t width) { return 7 * (static_cast<std::size_t>(width) + 1) + 8; }

bool Grow(MmrBuffer& buffer, std::size_t& capacity, std::size_t used, std::size_t need) {
    const std::size_t larger = std::max(capacity * 2, used + need);
    MmrBuffer bigger(new (std::nothrow) std::uint8_t[larger]);
    if (!bigger) return false;
    std::memcpy(bigger.get(), buffer.get(), used);
    buffer = std::move(bigger);
    capacity = larger;
    return true;
}

}  // namespace
}  // namespace mmr

using mmr::g_mmr;

bool MmrEncodeStart(std::int32_t width) {
    mmr::EndDecoder();
    mmr::EndEncoder();
    if (width <= 0 || width > mmr::kMaxWidth) return false;
    mmr::State& s = g_mmr;
    s.width = width;
    s.rowBytes = (width + 7) / 8;
    s.reference = mmr::NewChanges(width);
    s.coding = mmr::NewChanges(width);
    s.row.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(s.rowBytes)]);
    if (!s.reference || !s.coding || !s.row) {
        mmr::EndEncoder();
        return false;
    }
    mmr::ClearChanges(s.reference.get(), width);
    s.encoding = true;
    return true;
}

MmrBuffer EncodeMMR(const std::uint8_t* rows, std::size_t byteCount, std::int32_t& linesCoded, std::size_t& outSize) {
    linesCoded = 0;
    outSize = 0;
    mmr::State& s = g_mmr;
    if (!s.encoding) return nullptr;
    const std::size_t rowBytes = static_cast<std::size_t>(s.rowBytes);
    if (byteCount % rowBytes != 0 || (rows == nullptr && byteCount > 0)) return nullptr;
    const std::size_t count = byteCount / rowBytes;
    if (count > static_cast<std::size_t>(INT32_MAX)) return nullptr;

    const std::size_t bound = mmr::RowBound(s.width);
    std::size_t capacity = byteCount / 4 + bound + 8;
    MmrBuffer out(new (std::nothrow) std::uint8_t[capacity]);
    if (!out) {
        std::fputs("EncodeMMR: Memory alloc error.\n", stderr);
        return nullptr;
    }
    const std::uint8_t tailMask = static_cast<std::uint8_t>(0xFF00u >> (((s.width - 1) & 7) + 1));
    mmr::BitWriter writer(out.get(), s.carryByte, s.freeBits);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t used = static_cast<std::size_t>(writer.Out() - out.get());
        if (capacity - used < bound) {
            if (!mmr::Grow(out, capacity, used, bound)) {
                std::fputs("EncodeMMR: Memory alloc error.\n", stderr);
                return nullptr;
            }
            writer.Rebase(out.get() + used);
        }
        std::memcpy(s.row.get(), rows + i * rowBytes, rowBytes);
        s.row[rowBytes - 1] &= tailMask;
        ccitt::CodeT6Row(writer, s.row.get(), s.reference.get(), s.coding.get(), s.width);
        std::swap(s.reference, s.coding);
    }
    outSize = static_cast<std::size_t>(writer.Flush(s.carryByte, s.freeBits) - out.get());
    linesCoded = static_cast<std::int32_t>(count);
    return out;
}

MmrBuffer MmrEncodeFinish(std::size_t& size) {
    size = 0;
    mmr::State& s = g_mmr;
    MmrBuffer out(new (std::nothrow) std::uint8_t[4]());
    if (!out) {
        std::fputs("EncodeMMR: Memory alloc error.\n", stderr);
        return nullptr;
    }
    // Pending bits (< 8) and two EOL code words fit in 32 bits.
    const int pending = 8 - s.freeBits;
    std::uint32_t bits = static_cast<std::uint32_t>(s.carryByte >> s.freeBits);
    bits = (bits << ccitt::kEolCode.length) | ccitt::kEolCode.bits;
    bits = (bits << ccitt::kEolCode.length) | ccitt::kEolCode.bits;
    bits <<= 32 - pending - 2 * ccitt::kEolCode.length;
    StoreBigEndian32(out.get(), bits);
    size = 4;
    mmr::EndEncoder();
    s.width = 0;
    return out;
}
