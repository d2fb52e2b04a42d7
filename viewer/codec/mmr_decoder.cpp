// MMR decoder: each line is decoded to its changing elements against those
// of the line before, then painted into the caller's cleared buffer. The bits
// come through a 64-bit window refilled eight bytes at a time and are
// decoded by the byte-indexed tables of codecs/ccitt.
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>

#include "codecs/ccitt/ccitt_codes.h"
#include "viewer/codec/mmr_codec.h"
#include "viewer/codec/mmr_state.h"

namespace mmr {

State g_mmr;

void EndDecoder() { g_mmr.decoder = MmrDecoder(); }

namespace {

// Folds a step into the loop that calls it.
#define VYR_INLINE inline __attribute__((always_inline))

// Fewer than eight bytes left: byte by byte.
[[gnu::noinline]] Stream RefillTail(Stream s, const std::uint8_t* end) {
    while (s.bits <= 56 && s.p < end) {
        s.window |= std::uint64_t{*s.p++} << (56 - s.bits);
        s.bits += 8;
    }
    return s;
}

// Fills [s, e) clipped to the line; nothing when it is empty.
void PaintClipped(std::uint8_t* row, std::int32_t width, std::int32_t s, std::int32_t e) {
    s = std::max(s, 0);
    e = std::min(e, width);
    if (s < e) FillBlack(row, s, e);
}

// From the first mode of a damaged stream that goes back over the line, and
// in uncompressed mode, the line is painted into the scratch bitmap instead:
// first what is known so far, the changing elements and the black run still
// open up to a0.
[[gnu::noinline]] void StartPainting(std::uint8_t* scratch, std::size_t rowBytes, std::int32_t width,
                                     const std::int32_t* changes, std::int32_t n, std::int32_t a0) {
    std::memset(scratch, 0, rowBytes);
    for (std::int32_t i = 0; i + 1 < n; i += 2) FillBlack(scratch, changes[i], changes[i + 1]);
    if (n & 1) PaintClipped(scratch, width, changes[n - 1], a0);
}

// The changing elements of a painted line; returns their number.
[[gnu::noinline]] std::int32_t ChangesOfBitmap(const std::uint8_t* scratch, std::int32_t width, std::int32_t* changes) {
    std::int32_t n = 0;
    for (std::int32_t x = 0;;) {
        const std::int32_t s = ccitt::FindColour(scratch, x, width, ccitt::Colour::Black);
        if (s >= width) return n;
        x = ccitt::FindColour(scratch, s, width, ccitt::Colour::White);
        changes[n++] = s;
        changes[n++] = x;
    }
}

// Decodes one line against the changing elements of the one before and
// leaves its own in cur. The state of the line is one object on the stack
// whose steps are folded into the mode loop, so that it stays in registers.
//
// A mode that changes the colour at x adds x to the line's changing elements
// while x is inside the line and at or after a0 and the last element; x at
// a0 and the last element (a run of no pixels) takes that element back.
// Black pixels that pass mode covers before a0 belong to the run still open.
// A damaged stream may go back over the line instead: from then on the black
// pixels are painted as each mode says (a black run from max(a0, 0) to where
// the mode ends it, clipped to the line), and the changing elements are taken
// from the bitmap at the end.
class LineDecoder {
public:
    VYR_INLINE LineDecoder(const Stream& stream, const std::uint8_t* end, const std::int32_t* ref, std::int32_t* cur,
                           std::int32_t width, std::uint8_t* scratch, std::size_t rowBytes)
        : m_p(stream.p),
          m_window(stream.window),
          m_bits(stream.bits),
          m_end(end),
          m_ref(ref),
          m_cur(cur),
          m_width(width),
          m_scratch(scratch),
          m_rowBytes(rowBytes) {}

    VYR_INLINE LineEnd Decode();
    Stream Position() const { return {m_p, m_window, m_bits}; }
    // After Decode gave Done: the line's changing elements and sentinels.
    VYR_INLINE void Close();

private:
    // At least the longest code word in the window, or all that is left.
    VYR_INLINE void Need() {
        if (m_bits >= ccitt::kMaxCodeLength) return;
        if (m_end - m_p >= 8) {
            // Eight bytes in, the whole ones that fit counted; the rest come
            // in again, in the same place, with the next refill.
            std::uint64_t v;
            std::memcpy(&v, m_p, sizeof v);
            m_window |= __builtin_bswap64(v) >> m_bits;
            m_p += (63 - m_bits) >> 3;
            m_bits |= 56;
        } else {
            const Stream s = RefillTail({m_p, m_window, m_bits}, m_end);
            m_p = s.p;
            m_window = s.window;
            m_bits = s.bits;
        }
    }
    VYR_INLINE void Skip(int k) {
        m_window <<= k;
        m_bits -= k;
    }
    // The next code word of table, Need() done; Done with the entry, or why not.
    template <class Table>
    VYR_INLINE LineEnd Next(const Table& table, const ccitt::DecodeEntry*& entry) {
        Need();
        const ccitt::DecodeEntry& e = table.Lookup(m_window);
        if (e.length > m_bits) return LineEnd::EndOfData;
        if (e.kind == ccitt::DecodeKind::Invalid) return LineEnd::Error;
        Skip(e.length);
        entry = &e;
        return LineEnd::Done;
    }

    // b1's entry for the colour of a0. m_next, the first reference entry
    // after a0, is moved on by each mode from what it knows: vertical mode
    // leaves a0 beside b1, pass mode on b2. So b1 needs no search, and its
    // load need not wait for the a1 before it.
    VYR_INLINE std::int32_t B1Entry(int colour) const {
        return m_next + ((m_next & 1) ^ colour);  // even entries start black runs, which white looks for
    }
    // m_next for a0 = x (< width), from a guess near it.
    VYR_INLINE void Settle(std::int32_t x) {
        while (m_ref[m_next] <= x) ++m_next;
        while (m_next > 0 && m_ref[m_next - 1] > x) [[unlikely]]-- m_next;
    }

    // A colour change at x, from a0; true when it is one that the changing
    // elements cannot take (the caller paints from here on). While painting
    // m_lastX is above every position, so the first test alone fails and
    // the mode loop needs no test of its own.
    VYR_INLINE bool Change(std::int32_t x, std::int32_t a0) {
        if (x >= a0 && x > m_lastX && x < m_width) [[likely]] {
            m_cur[m_n++] = m_lastX = x;
            return false;
        }
        if (m_painting) return true;
        if (x >= m_width) return false;  // the line ends here
        if (x == m_lastX && a0 == m_lastX && m_n > 0) {
            m_lastX = --m_n > 0 ? m_cur[m_n - 1] : -1;
            return false;
        }
        return true;
    }
    VYR_INLINE void StartPainting(std::int32_t a0) {
        if (m_painting) return;
        mmr::StartPainting(m_scratch, m_rowBytes, m_width, m_cur, m_n, a0);
        m_painting = true;
        m_lastX = INT32_MAX;
    }
    VYR_INLINE void Paint(std::int32_t from, std::int32_t to) { PaintClipped(m_scratch, m_width, from, to); }

    // One run: make-up codes ended by a terminating code. Sums past the
    // width are held at the width, which gives the same line.
    template <class Table>
    VYR_INLINE LineEnd Run(const Table& table, std::int32_t& length) {
        std::int32_t total = 0;
        for (;;) {
            const ccitt::DecodeEntry* e = nullptr;
            if (const LineEnd r = Next(table, e); r != LineEnd::Done) return r;
            total = std::min(total + e->value, m_width);
            if (e->kind == ccitt::DecodeKind::Done) {
                length = total;
                return LineEnd::Done;
            }
        }
    }

    VYR_INLINE void Vertical(unsigned code, std::int32_t& a0, int& colour);
    VYR_INLINE void Pass(std::int32_t& a0, int colour);
    VYR_INLINE LineEnd Horizontal(std::int32_t& a0, int colour);
    VYR_INLINE LineEnd Uncompressed(std::int32_t& a0, int& colour);

    const std::uint8_t* m_p;
    std::uint64_t m_window;
    int m_bits;
    const std::uint8_t* const m_end;
    const std::int32_t* const m_ref;
    std::int32_t* const m_cur;
    const std::int32_t m_width;
    std::uint8_t* const m_scratch;
    const std::size_t m_rowBytes;
    std::int32_t m_next = 0;    // the first reference entry after a0
    std::int32_t m_n = 0;       // changing elements so far
    std::int32_t m_lastX = -1;  // the last of them
    bool m_painting = false;
};

// code: 0 .. 6 for a1 = b1 - 3 .. b1 + 3.
void LineDecoder::Vertical(unsigned code, std::int32_t& a0, int& colour) {
    const std::int32_t j = B1Entry(colour);
    const std::int32_t d = static_cast<std::int32_t>(code) - ccitt::kMaxVerticalDelta;
    const std::int32_t a1 = m_ref[j] + d;
    if (Change(a1, a0)) [[unlikely]] {
        StartPainting(a0);
        if (colour) Paint(a0, a1);
    }
    a0 = a1;
    colour ^= 1;
    if (a1 < m_width) {
        m_next = j + (d >= 0);
        Settle(a1);
    }
}

void LineDecoder::Pass(std::int32_t& a0, int colour) {
    const std::int32_t j = B1Entry(colour);
    if (m_painting && colour) Paint(a0, m_ref[j + 1]);
    a0 = m_ref[j + 1];
    m_next = j + 2;  // not read when a0 is at the end
}

LineEnd LineDecoder::Horizontal(std::int32_t& a0, int colour) {
    a0 = std::max(a0, 0);
    std::int32_t r1 = 0, r2 = 0;
    LineEnd r = colour ? Run(ccitt::kBlackRunTable, r1) : Run(ccitt::kWhiteRunTable, r1);
    if (r != LineEnd::Done) return r;
    r = colour ? Run(ccitt::kWhiteRunTable, r2) : Run(ccitt::kBlackRunTable, r2);
    if (r != LineEnd::Done) return r;
    // a0 is at or after the last change here, so the changes always ascend.
    if (m_painting) {
        if (colour)
            Paint(a0, a0 + r1);
        else
            Paint(a0 + r1, a0 + r1 + r2);
    } else {
        Change(a0 + r1, a0);
        Change(a0 + r1 + r2, a0 + r1);
    }
    a0 += r1 + r2;
    if (a0 < m_width) Settle(a0);
    return LineEnd::Done;
}

// Pixel codes up to an exit code, whose tag bit gives the colour of the next
// run (1 = black). Folded in too: a call that takes the decoder would keep
// its state out of registers in the whole loop.
LineEnd LineDecoder::Uncompressed(std::int32_t& a0, int& colour) {
    a0 = std::max(a0, 0);
    StartPainting(a0);
    for (;;) {
        const ccitt::DecodeEntry* u = nullptr;
        if (const LineEnd r = Next(ccitt::kUncompressedTable, u); r != LineEnd::Done) return r;
        if (u->value < ccitt::kUncompressedFiveWhite) {
            a0 += u->value - ccitt::kUncompressedBlack0;
            Paint(a0, a0 + 1);
            a0 = std::min(a0 + 1, m_width);
        } else if (u->value == ccitt::kUncompressedFiveWhite) {
            a0 = std::min(a0 + 5, m_width);
        } else {
            a0 = std::min(a0 + (u->value - ccitt::kUncompressedExit0), m_width);
            Need();
            if (m_bits < 1) return LineEnd::EndOfData;
            colour = static_cast<int>(m_window >> 63);
            Skip(1);
            break;
        }
    }
    if (a0 < m_width) Settle(a0);
    return LineEnd::Done;
}

LineEnd LineDecoder::Decode() {
    std::int32_t a0 = -1;
    int colour = 0;
    while (a0 < m_width) {
        Need();
        const ccitt::DecodeEntry* e = &ccitt::kModeTable.Lookup(m_window);
        if (e->length > m_bits) return LineEnd::EndOfData;
        if (e->kind == ccitt::DecodeKind::Invalid) return LineEnd::Error;
        Skip(e->length);
        const unsigned vertical = e->value - (ccitt::kModeVertical0 - ccitt::kMaxVerticalDelta);
        if (vertical <= 2 * ccitt::kMaxVerticalDelta) [[likely]] {
            Vertical(vertical, a0, colour);
            continue;
        }
        LineEnd r = LineEnd::Done;
        switch (e->value) {
            case ccitt::kModePass:
                Pass(a0, colour);
                break;
            case ccitt::kModeHorizontal:
                r = Horizontal(a0, colour);
                break;
            case ccitt::kModeUncompressed:
                r = Uncompressed(a0, colour);
                break;
            case ccitt::kModeEol:
                // EOFB where a line would begin ends the data.
                return a0 < 0 ? LineEnd::EndOfData : LineEnd::Error;
            default:
                return LineEnd::Error;
        }
        if (r != LineEnd::Done) return r;
    }
    return LineEnd::Done;
}

void LineDecoder::Close() {
    if (m_painting)
        m_n = ChangesOfBitmap(m_scratch, m_width, m_cur);
    else if (m_n & 1)
        m_cur[m_n++] = m_width;  // the last black run reaches the end
    for (std::int32_t i = 0; i < kSentinels; ++i) m_cur[m_n + i] = m_width;
}

}  // namespace

LineEnd DecodeLine(Stream& stream, const std::uint8_t* end, const std::int32_t* ref, std::int32_t* cur,
                   std::int32_t width, std::uint8_t* scratch, std::size_t rowBytes) {
    LineDecoder line(stream, end, ref, cur, width, scratch, rowBytes);
    const LineEnd result = line.Decode();
    stream = line.Position();
    if (result == LineEnd::Done) line.Close();
    return result;
}

namespace {

#undef VYR_INLINE

void PaintLine(std::uint8_t* row, const std::int32_t* changes, std::int32_t width) {
    for (const std::int32_t* c = changes; c[0] < width; c += 2) FillBlack(row, c[0], c[1]);
}

// Into rows that were zero already: most black runs of a drawing are short,
// and a run within the 64 bits from its first byte is one load, or and
// store while those 8 bytes are in the row. (After a fresh memset of the
// row the load would wait for the clearing stores: the bytes way is faster
// there.)
void PaintLineOnZeros(std::uint8_t* row, const std::int32_t* changes, std::int32_t width) {
    const std::int32_t lastWord = (width + 7) / 8 - 8;  // the last byte a whole word may start at
    for (const std::int32_t* c = changes; c[0] < width; c += 2) {
        const std::int32_t first = c[0] >> 3;
        const std::int32_t span = c[1] - first * 8;
        if (first <= lastWord && span < 64) {
            std::uint64_t word;
            std::memcpy(&word, row + first, 8);
            word |= __builtin_bswap64((~std::uint64_t{0} >> (c[0] & 7)) & ~(~std::uint64_t{0} >> span));
            std::memcpy(row + first, &word, 8);
        } else {
            FillBlack(row, c[0], c[1]);
        }
    }
}

// The white runs set instead: the gaps between the black ones.
void PaintLineInverted(std::uint8_t* row, const std::int32_t* changes, std::int32_t width) {
    std::int32_t x = 0;
    for (const std::int32_t* c = changes; c[0] < width; c += 2) {
        if (c[0] > x) FillBlack(row, x, c[0]);
        x = c[1];
    }
    if (x < width) FillBlack(row, x, width);
}

}  // namespace

void PaintRow(std::uint8_t* row, const std::int32_t* changes, std::int32_t width, std::size_t rowBytes,
              const MmrRowFormat& format) {
    const bool clear = format.start == MmrRowStart::Any;
    if (clear) std::memset(row, 0, rowBytes);
    if (format.polarity == MmrPolarity::WhiteIsOne)
        PaintLineInverted(row, changes, width);
    else if (clear)
        PaintLine(row, changes, width);
    else
        PaintLineOnZeros(row, changes, width);
}

namespace {

// A whole page is written once from end to end: huge pages make that a few
// page faults instead of one per 4 KiB, which on a wide-format page costs
// more than the decoding.
void PreferHugePages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (bytes < 2 * kHuge) return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace
}  // namespace mmr

MmrDecoder::MmrDecoder() = default;
MmrDecoder::~MmrDecoder() = default;
MmrDecoder::MmrDecoder(MmrDecoder&&) noexcept = default;
MmrDecoder& MmrDecoder::operator=(MmrDecoder&&) noexcept = default;

bool MmrDecoder::Start(const std::uint8_t* data, std::int32_t width, std::int32_t height, std::size_t size) {
    End();
    if (width <= 0 || width > mmr::kMaxWidth || height <= 0 || (data == nullptr && size > 0)) return false;
    if (width != m_bufferWidth || !m_lines[0] || !m_lines[1] || !m_scratch) {
        m_bufferWidth = 0;
        m_lines[0] = mmr::NewChanges(width);
        m_lines[1] = mmr::NewChanges(width);
        m_scratch.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(width + 7) / 8]);
        if (!m_lines[0] || !m_lines[1] || !m_scratch) {
            *this = MmrDecoder();
            return false;
        }
        m_bufferWidth = width;
    }
    m_width = width;
    m_height = height;
    m_rowBytes = (width + 7) / 8;
    mmr::ClearChanges(m_lines[1].get(), width);  // the first reference is all white
    m_data = data;
    m_dataEnd = data + size;
    m_window = 0;
    m_windowBits = 0;
    m_linesDecoded = 0;
    m_errorLine = -1;
    m_decoding = true;
    m_ended = false;
    return true;
}

void MmrDecoder::End() {
    m_decoding = false;
    m_ended = true;
    m_data = m_dataEnd = nullptr;
    m_window = 0;
    m_windowBits = 0;
}

// The next lines of the run, at most count, each handed to paint(done, cur)
// with its changing elements; the lines stop as MmrDecodeRows says.
template <class Paint>
std::int32_t MmrDecoder::DecodeLines(std::int32_t count, Paint paint) {
    const std::size_t rowBytes = static_cast<std::size_t>(m_rowBytes);
    mmr::Stream in{m_data, m_window, m_windowBits};
    std::int32_t done = 0;
    m_errorLine = -1;
    for (; done < count && m_linesDecoded < m_height && !m_ended; ++done) {
        const int parity = m_linesDecoded & 1;
        std::int32_t* cur = m_lines[parity].get();
        const mmr::LineEnd r =
            mmr::DecodeLine(in, m_dataEnd, m_lines[parity ^ 1].get(), cur, m_width, m_scratch.get(), rowBytes);
        if (r == mmr::LineEnd::EndOfData) {
            m_ended = true;
            break;
        }
        if (r == mmr::LineEnd::Error) {
            m_ended = true;
            m_errorLine = done;
            return -1;
        }
        paint(done, cur);
        ++m_linesDecoded;
    }
    m_data = in.p;
    m_window = in.window;
    m_windowBits = in.bits;
    return done;
}

std::int32_t MmrDecoder::DecodeRows(std::uint8_t* rows, std::int32_t count, const MmrRowFormat& format) {
    const std::size_t rowBytes = static_cast<std::size_t>(m_rowBytes);
    if (!m_decoding || count < 0 || rows == nullptr || format.stride < rowBytes) return -1;
    const std::int32_t width = m_width;
    return DecodeLines(count, [&](std::int32_t done, const std::int32_t* cur) {
        mmr::PaintRow(rows + static_cast<std::size_t>(done) * format.stride, cur, width, rowBytes, format);
    });
}

std::int32_t MmrDecoder::SkipRows(std::int32_t count) {
    if (!m_decoding || count < 0) return -1;
    return DecodeLines(count, [](std::int32_t, const std::int32_t*) {});
}

void MmrReportDecodeError(std::int32_t line) {
    std::fprintf(stderr, "DecodeMMR_and_Rotate: Decode error. LineNo = %d.\n", static_cast<int>(line));
}

using mmr::g_mmr;

bool MmrDecodeStart(const std::uint8_t* data, std::int32_t width, std::int32_t height, std::size_t size) {
    mmr::EndEncoder();
    mmr::EndDecoder();
    return g_mmr.decoder.Start(data, width, height, size);
}

namespace {

// A decode error of the process-wide run goes to stderr.
std::int32_t Reported(std::int32_t done) {
    if (done < 0 && g_mmr.decoder.ErrorLine() >= 0) MmrReportDecodeError(g_mmr.decoder.ErrorLine());
    return done;
}

}  // namespace

std::int32_t MmrDecodeRows(std::uint8_t* rows, std::int32_t count, const MmrRowFormat& format) {
    return Reported(g_mmr.decoder.DecodeRows(rows, count, format));
}

std::int32_t MmrSkipRows(std::int32_t count) { return Reported(g_mmr.decoder.SkipRows(count)); }

MmrBuffer DecodeMMR_and_Rotate(std::int32_t count, std::int32_t& linesDone) {
    linesDone = 0;
    MmrDecoder& d = g_mmr.decoder;
    if (!d.Running() || count < 0) return nullptr;
    const std::size_t rowBytes = (static_cast<std::size_t>(d.Width()) + 7) / 8;
    // No more rows than the page has left: a count from outside can't make
    // a buffer larger than the page.
    const std::size_t lines = static_cast<std::size_t>(std::min(count, d.RowsLeft()));
    MmrBuffer out;
    // Each row is cleared as it is painted, the rows after the last at the end:
    // one pass over the buffer.
    if (lines <= SIZE_MAX / rowBytes) out.reset(new (std::nothrow) std::uint8_t[lines * rowBytes]);
    if (!out) {
        std::fputs("DecodeMMR: Memory alloc error.\n", stderr);
        return nullptr;
    }
    mmr::PreferHugePages(out.get(), lines * rowBytes);
    const std::int32_t done = MmrDecodeRows(out.get(), count, {rowBytes, MmrPolarity::BlackIsOne, MmrRowStart::Any});
    if (done < 0) return nullptr;
    linesDone = done;
    std::memset(out.get() + static_cast<std::size_t>(done) * rowBytes, 0,
                (lines - static_cast<std::size_t>(done)) * rowBytes);
    return out;
}

void MmrDecodeEnd() { mmr::EndDecoder(); }
