// MMR decoder: each line is decoded to its changing elements against those
// of the line before, then painted into the caller's cleared buffer. The bits
// come through a 64-bit window refilled eight bytes at a time and are
// decoded by the byte-indexed tables of platform/ccitt.
#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/ccitt/ccitt_codes.h"
#include "viewer/codec/mmr_codec.h"
#include "viewer/codec/mmr_state.h"

namespace mmr {

State g_mmr;

void EndDecoder() {
    State& s = g_mmr;
    s.decoding = false;
    s.ended = true;
    s.data = s.dataEnd = nullptr;
    s.window = 0;
    s.windowBits = 0;
    s.lines[0].reset();
    s.lines[1].reset();
    s.scratch.reset();
}

namespace {

enum class LineEnd { Done, EndOfData, Error };

class BitReader {
public:
    BitReader(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t window, int bits)
        : m_p(p), m_end(end), m_window(window), m_bits(bits) {}

    // At least kMaxCodeLength bits in the window, or all that are left.
    void Need() {
        if (m_bits < ccitt::kMaxCodeLength) Refill();
    }
    std::uint64_t Window() const { return m_window; }
    int Bits() const { return m_bits; }
    void Skip(int n) {
        m_window <<= n;
        m_bits -= n;
    }
    void Save(State& s) const {
        s.data = m_p;
        s.window = m_window;
        s.windowBits = m_bits;
    }

private:
    void Refill() {
        if (m_end - m_p >= 8) {
            // Load eight bytes and count the whole ones that fit; the rest are
            // loaded again, in the same place, by the next refill.
            std::uint64_t v;
            std::memcpy(&v, m_p, sizeof v);
            m_window |= __builtin_bswap64(v) >> m_bits;
            m_p += (63 - m_bits) >> 3;
            m_bits |= 56;
            return;
        }
        while (m_bits <= 56 && m_p < m_end) {
            m_window |= std::uint64_t{*m_p++} << (56 - m_bits);
            m_bits += 8;
        }
    }

    const std::uint8_t* m_p;
    const std::uint8_t* m_end;
    std::uint64_t m_window;
    int m_bits;
};

// Collects the black runs of the coding line as changing elements. Fills of
// a damaged stream may overlap or go backwards; the line then continues in a
// bitmap, from which its changing elements are taken at the end.
class LineBuilder {
public:
    LineBuilder(std::int32_t* changes, std::int32_t width, std::uint8_t* scratch, std::size_t rowBytes)
        : m_changes(changes), m_width(width), m_scratch(scratch), m_rowBytes(rowBytes) {}

    void Black(std::int32_t s, std::int32_t e) {
        s = std::max(s, 0);
        e = std::min(e, m_width);
        if (s >= e) return;
        if (m_n > 0 && s <= m_changes[m_n - 1]) {
            if (!m_bitmap && s == m_changes[m_n - 1]) {
                m_changes[m_n - 1] = e;
                return;
            }
            ToBitmap();
        }
        if (m_bitmap) {
            FillBlack(m_scratch, s, e);
            return;
        }
        m_changes[m_n++] = s;
        m_changes[m_n++] = e;
    }

    void Finish() {
        if (m_bitmap) {
            m_n = 0;
            for (std::int32_t x = 0;;) {
                const std::int32_t s = ccitt::FindColour(m_scratch, x, m_width, ccitt::Colour::Black);
                if (s >= m_width) break;
                x = ccitt::FindColour(m_scratch, s, m_width, ccitt::Colour::White);
                m_changes[m_n++] = s;
                m_changes[m_n++] = x;
            }
        }
        for (std::int32_t i = 0; i < kSentinels; ++i) m_changes[m_n + i] = m_width;
    }

private:
    void ToBitmap() {
        if (m_bitmap) return;
        m_bitmap = true;
        std::memset(m_scratch, 0, m_rowBytes);
        for (std::int32_t i = 0; i < m_n; i += 2) FillBlack(m_scratch, m_changes[i], m_changes[i + 1]);
    }

    std::int32_t* m_changes;
    std::int32_t m_width;
    std::uint8_t* m_scratch;
    std::size_t m_rowBytes;
    std::int32_t m_n = 0;
    bool m_bitmap = false;
};

enum class RunEnd { Ok, EndOfData, Error };

// One run: make-up codes ended by a terminating code. Sums past the width are
// held at the width, which gives the same line.
template <class Table>
RunEnd ReadRun(BitReader& in, const Table& table, std::int32_t width, std::int32_t& run) {
    std::int32_t total = 0;
    for (;;) {
        in.Need();
        const ccitt::DecodeEntry& e = table.Lookup(in.Window());
        if (e.length > in.Bits()) return RunEnd::EndOfData;
        if (e.kind == ccitt::DecodeKind::Invalid) return RunEnd::Error;
        in.Skip(e.length);
        total = std::min(total + e.value, width);
        if (e.kind == ccitt::DecodeKind::Done) {
            run = total;
            return RunEnd::Ok;
        }
    }
}

LineEnd ToLineEnd(RunEnd r) { return r == RunEnd::EndOfData ? LineEnd::EndOfData : LineEnd::Error; }

// Uncompressed mode from a0 to its exit code; sets the colour from the tag bit.
LineEnd Uncompressed(BitReader& in, LineBuilder& line, std::int32_t width, std::int32_t& a0, int& colour) {
    a0 = std::max(a0, 0);
    for (;;) {
        in.Need();
        const ccitt::DecodeEntry& e = ccitt::kUncompressedTable.Lookup(in.Window());
        if (e.length > in.Bits()) return LineEnd::EndOfData;
        if (e.kind == ccitt::DecodeKind::Invalid) return LineEnd::Error;
        in.Skip(e.length);
        if (e.value < ccitt::kUncompressedFiveWhite) {
            a0 += e.value - ccitt::kUncompressedBlack0;
            line.Black(a0, a0 + 1);
            a0 = std::min(a0 + 1, width);
        } else if (e.value == ccitt::kUncompressedFiveWhite) {
            a0 = std::min(a0 + 5, width);
        } else {
            a0 = std::min(a0 + (e.value - ccitt::kUncompressedExit0), width);
            in.Need();
            if (in.Bits() < 1) return LineEnd::EndOfData;
            colour = static_cast<int>(in.Window() >> 63);
            in.Skip(1);
            return LineEnd::Done;
        }
    }
}

LineEnd DecodeLine(BitReader& in, const std::int32_t* ref, LineBuilder& line, std::int32_t width) {
    RefCursor cursor(ref);
    std::int32_t a0 = -1;
    int colour = 0;
    std::int32_t b1, b2;
    while (a0 < width) {
        in.Need();
        const ccitt::DecodeEntry& e = ccitt::kModeTable.Lookup(in.Window());
        if (e.length > in.Bits()) return LineEnd::EndOfData;
        if (e.kind == ccitt::DecodeKind::Invalid) return LineEnd::Error;
        in.Skip(e.length);
        switch (e.value) {
            case ccitt::kModePass:
                cursor.Find(a0, colour, b1, b2);
                if (colour) line.Black(a0, b2);
                a0 = b2;
                break;
            case ccitt::kModeHorizontal: {
                a0 = std::max(a0, 0);
                std::int32_t r1 = 0, r2 = 0;
                RunEnd r = colour ? ReadRun(in, ccitt::kBlackRunTable, width, r1)
                                  : ReadRun(in, ccitt::kWhiteRunTable, width, r1);
                if (r != RunEnd::Ok) return ToLineEnd(r);
                r = colour ? ReadRun(in, ccitt::kWhiteRunTable, width, r2)
                           : ReadRun(in, ccitt::kBlackRunTable, width, r2);
                if (r != RunEnd::Ok) return ToLineEnd(r);
                if (colour)
                    line.Black(a0, a0 + r1);
                else
                    line.Black(a0 + r1, a0 + r1 + r2);
                a0 += r1 + r2;
                break;
            }
            case ccitt::kModeUncompressed: {
                const LineEnd r = Uncompressed(in, line, width, a0, colour);
                if (r != LineEnd::Done) return r;
                break;
            }
            case ccitt::kModeEol:
                // EOFB where a line would begin ends the data.
                return a0 < 0 ? LineEnd::EndOfData : LineEnd::Error;
            default: {  // vertical
                cursor.Find(a0, colour, b1, b2);
                const std::int32_t a1 = b1 + (static_cast<std::int32_t>(e.value) - ccitt::kModeVertical0);
                if (colour) line.Black(a0, a1);
                a0 = a1;
                colour ^= 1;
                break;
            }
        }
    }
    line.Finish();
    return LineEnd::Done;
}

void PaintLine(std::uint8_t* row, const std::int32_t* changes, std::int32_t width) {
    for (const std::int32_t* c = changes; c[0] < width; c += 2) FillBlack(row, c[0], c[1]);
}

}  // namespace
}  // namespace mmr

using mmr::g_mmr;

bool MmrDecodeStart(const std::uint8_t* data, std::int32_t width, std::int32_t height, std::size_t size) {
    mmr::EndEncoder();
    mmr::EndDecoder();
    if (width <= 0 || width > mmr::kMaxWidth || height <= 0 || (data == nullptr && size > 0)) return false;
    mmr::State& s = g_mmr;
    s.width = width;
    s.height = height;
    s.rowBytes = (width + 7) / 8;
    s.lines[0] = mmr::NewChanges(width);
    s.lines[1] = mmr::NewChanges(width);
    s.scratch.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(s.rowBytes)]);
    if (!s.lines[0] || !s.lines[1] || !s.scratch) {
        mmr::EndDecoder();
        return false;
    }
    mmr::ClearChanges(s.lines[1].get(), width);  // the first reference is all white
    s.data = data;
    s.dataEnd = data + size;
    s.linesDecoded = 0;
    s.decoding = true;
    s.ended = false;
    return true;
}

MmrBuffer DecodeMMR_and_Rotate(std::int32_t count, std::int32_t& linesDone) {
    linesDone = 0;
    mmr::State& s = g_mmr;
    if (!s.decoding || count < 0) return nullptr;
    const std::size_t rowBytes = static_cast<std::size_t>(s.rowBytes);
    const std::size_t lines = static_cast<std::size_t>(count);
    MmrBuffer out;
    if (lines <= SIZE_MAX / rowBytes) out.reset(new (std::nothrow) std::uint8_t[lines * rowBytes]());
    if (!out) {
        std::fputs("DecodeMMR: Memory alloc error.\n", stderr);
        return nullptr;
    }
    mmr::BitReader in(s.data, s.dataEnd, s.window, s.windowBits);
    for (std::int32_t n = 0; n < count && s.linesDecoded < s.height && !s.ended; ++n) {
        const int parity = s.linesDecoded & 1;
        std::int32_t* cur = s.lines[parity].get();
        mmr::LineBuilder line(cur, s.width, s.scratch.get(), rowBytes);
        const mmr::LineEnd r = mmr::DecodeLine(in, s.lines[parity ^ 1].get(), line, s.width);
        if (r == mmr::LineEnd::EndOfData) {
            s.ended = true;
            break;
        }
        if (r == mmr::LineEnd::Error) {
            s.ended = true;
            in.Save(s);
            std::fprintf(stderr, "DecodeMMR_and_Rotate: Decode error. LineNo = %d.\n", static_cast<int>(n));
            return nullptr;
        }
        mmr::PaintLine(out.get() + static_cast<std::size_t>(n) * rowBytes, cur, s.width);
        ++s.linesDecoded;
        ++linesDone;
    }
    in.Save(s);
    return out;
}

void MmrDecodeEnd() { mmr::EndDecoder(); }
