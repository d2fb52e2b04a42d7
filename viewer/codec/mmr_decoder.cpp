// MMR decoder: each line is decoded to its changing elements against those
// of the line before, then painted into the caller's cleared buffer. The bits
// come through a 64-bit window refilled eight bytes at a time and are
// decoded by the byte-indexed tables of platform/ccitt.
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdint>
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

// Folds a helper lambda into the loop that calls it.
#define VYR_INLINE __attribute__((always_inline))

enum class LineEnd { Done, EndOfData, Error };

// The read position: the next bits of the data left-aligned in window,
// `bits` of them valid, zeros after the end of the data.
struct Stream {
    const std::uint8_t* p;
    std::uint64_t window;
    int bits;
};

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
// leaves its own in cur. Everything the loop changes is a local, so that it
// stays in registers; the helpers are lambdas the compiler folds in.
//
// A mode that changes the colour at x adds x to the line's changing elements
// while x is inside the line and at or after a0 and the last element; x at
// a0 and the last element (a run of no pixels) takes that element back.
// Black pixels that pass mode covers before a0 belong to the run still open.
// A damaged stream may go back over the line instead: from then on the black
// pixels are painted as each mode says (a black run from max(a0, 0) to where
// the mode ends it, clipped to the line), and the changing elements are taken
// from the bitmap at the end.
LineEnd DecodeLine(Stream& stream, const std::uint8_t* end, const std::int32_t* ref, std::int32_t* cur,
                   std::int32_t width, std::uint8_t* scratch, std::size_t rowBytes) {
    using ccitt::DecodeEntry;
    using ccitt::DecodeKind;
    const std::uint8_t* p = stream.p;
    std::uint64_t window = stream.window;
    int bits = stream.bits;

    // At least the longest code word in the window, or all that is left.
    auto need = [&]() VYR_INLINE {
        if (bits >= ccitt::kMaxCodeLength) return;
        if (end - p >= 8) {
            // Eight bytes in, the whole ones that fit counted; the rest come
            // in again, in the same place, with the next refill.
            std::uint64_t v;
            std::memcpy(&v, p, sizeof v);
            window |= __builtin_bswap64(v) >> bits;
            p += (63 - bits) >> 3;
            bits |= 56;
        } else {
            const Stream s = RefillTail({p, window, bits}, end);
            p = s.p;
            window = s.window;
            bits = s.bits;
        }
    };
    auto skip = [&](int k) VYR_INLINE {
        window <<= k;
        bits -= k;
    };

    // b1 and b2. `next`, the first reference entry after a0, is moved on by
    // each mode from what it knows: vertical mode leaves a0 beside b1, pass
    // mode on b2. So b1 needs no search, and its load need not wait for the
    // a1 before it.
    std::int32_t next = 0;
    std::int32_t j = 0;  // b1's entry
    auto find = [&](int colour) VYR_INLINE {
        j = next + ((next & 1) ^ colour);  // even entries start black runs, which white looks for
    };
    // next for a0 = x (< width), from a guess near it.
    auto settle = [&](std::int32_t x) VYR_INLINE {
        while (ref[next] <= x) ++next;
        while (next > 0 && ref[next - 1] > x) [[unlikely]]-- next;
    };

    std::int32_t n = 0;       // changing elements so far
    std::int32_t lastX = -1;  // the last of them
    bool painting = false;
    auto paint = [&](std::int32_t from, std::int32_t to) VYR_INLINE { PaintClipped(scratch, width, from, to); };
    // A colour change at x, from a0; true when it is one that the changing
    // elements cannot take (the caller paints from here on).
    auto change = [&](std::int32_t x, std::int32_t a0) VYR_INLINE -> bool {
        if (x >= a0 && x > lastX && x < width) [[likely]] {
            cur[n++] = lastX = x;
        } else if (x >= width) {
            // the line ends here
        } else if (x == lastX && a0 == lastX && n > 0) {
            lastX = --n > 0 ? cur[n - 1] : -1;
        } else {
            return true;
        }
        return false;
    };
    auto startPainting = [&](std::int32_t a0) VYR_INLINE {
        StartPainting(scratch, rowBytes, width, cur, n, a0);
        painting = true;
    };

    // One run: make-up codes ended by a terminating code. Sums past the
    // width are held at the width, which gives the same line.
    auto run = [&](const auto& table, std::int32_t& length) VYR_INLINE -> LineEnd {
        std::int32_t total = 0;
        for (;;) {
            need();
            const DecodeEntry& e = table.Lookup(window);
            if (e.length > bits) return LineEnd::EndOfData;
            if (e.kind == DecodeKind::Invalid) return LineEnd::Error;
            skip(e.length);
            total = std::min(total + e.value, width);
            if (e.kind == DecodeKind::Done) {
                length = total;
                return LineEnd::Done;
            }
        }
    };

    const LineEnd result = [&]() VYR_INLINE -> LineEnd {
        std::int32_t a0 = -1;
        int colour = 0;
        while (a0 < width) {
            need();
            const DecodeEntry& e = ccitt::kModeTable.Lookup(window);
            if (e.length > bits) return LineEnd::EndOfData;
            if (e.kind == DecodeKind::Invalid) return LineEnd::Error;
            skip(e.length);
            const unsigned vertical = e.value - (ccitt::kModeVertical0 - ccitt::kMaxVerticalDelta);
            if (vertical <= 2 * ccitt::kMaxVerticalDelta) [[likely]] {
                find(colour);
                const std::int32_t d = static_cast<std::int32_t>(vertical) - ccitt::kMaxVerticalDelta;
                const std::int32_t a1 = ref[j] + d;
                if (painting || change(a1, a0)) [[unlikely]] {
                    if (!painting) startPainting(a0);
                    if (colour) paint(a0, a1);
                }
                a0 = a1;
                colour ^= 1;
                if (a1 < width) {
                    next = j + (d >= 0);
                    settle(a1);
                }
                continue;
            }
            switch (e.value) {
                case ccitt::kModePass:
                    find(colour);
                    if (painting && colour) paint(a0, ref[j + 1]);
                    a0 = ref[j + 1];
                    next = j + 2;  // not read when a0 is at the end
                    break;
                case ccitt::kModeHorizontal: {
                    a0 = std::max(a0, 0);
                    std::int32_t r1 = 0, r2 = 0;
                    LineEnd r = colour ? run(ccitt::kBlackRunTable, r1) : run(ccitt::kWhiteRunTable, r1);
                    if (r != LineEnd::Done) return r;
                    r = colour ? run(ccitt::kWhiteRunTable, r2) : run(ccitt::kBlackRunTable, r2);
                    if (r != LineEnd::Done) return r;
                    // a0 is at or after the last change here, so the changes
                    // always ascend.
                    if (painting) {
                        if (colour)
                            paint(a0, a0 + r1);
                        else
                            paint(a0 + r1, a0 + r1 + r2);
                    } else {
                        change(a0 + r1, a0);
                        change(a0 + r1 + r2, a0 + r1);
                    }
                    a0 += r1 + r2;
                    if (a0 < width) settle(a0);
                    break;
                }
                case ccitt::kModeUncompressed:
                    // Pixel codes up to an exit code, whose tag bit gives the
                    // colour of the next run (1 = black).
                    a0 = std::max(a0, 0);
                    if (!painting) startPainting(a0);
                    for (;;) {
                        need();
                        const DecodeEntry& u = ccitt::kUncompressedTable.Lookup(window);
                        if (u.length > bits) return LineEnd::EndOfData;
                        if (u.kind == DecodeKind::Invalid) return LineEnd::Error;
                        skip(u.length);
                        if (u.value < ccitt::kUncompressedFiveWhite) {
                            a0 += u.value - ccitt::kUncompressedBlack0;
                            paint(a0, a0 + 1);
                            a0 = std::min(a0 + 1, width);
                        } else if (u.value == ccitt::kUncompressedFiveWhite) {
                            a0 = std::min(a0 + 5, width);
                        } else {
                            a0 = std::min(a0 + (u.value - ccitt::kUncompressedExit0), width);
                            need();
                            if (bits < 1) return LineEnd::EndOfData;
                            colour = static_cast<int>(window >> 63);
                            skip(1);
                            break;
                        }
                    }
                    if (a0 < width) settle(a0);
                    break;
                case ccitt::kModeEol:
                    // EOFB where a line would begin ends the data.
                    return a0 < 0 ? LineEnd::EndOfData : LineEnd::Error;
                default:
                    return LineEnd::Error;
            }
        }
        return LineEnd::Done;
    }();

    stream = {p, window, bits};
    if (result == LineEnd::Done) {
        if (painting)
            n = ChangesOfBitmap(scratch, width, cur);
        else if (n & 1)
            cur[n++] = width;  // the last black run reaches the end
        for (std::int32_t i = 0; i < kSentinels; ++i) cur[n + i] = width;
    }
    return result;
}

#undef VYR_INLINE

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

MmrBuffer DecodeMMR_and_Rotate(std::int32_t count, std::int32_t& linesDone) {
    linesDone = 0;
    mmr::State& s = g_mmr;
    if (!s.decoding || count < 0) return nullptr;
    const std::size_t rowBytes = static_cast<std::size_t>(s.rowBytes);
    const std::size_t lines = static_cast<std::size_t>(count);
    MmrBuffer out;
    // Each row is cleared as it is painted, the rows after the last at the end:
    // one pass over the buffer.
    if (lines <= SIZE_MAX / rowBytes) out.reset(new (std::nothrow) std::uint8_t[lines * rowBytes]);
    if (!out) {
        std::fputs("DecodeMMR: Memory alloc error.\n", stderr);
        return nullptr;
    }
    PreferHugePages(out.get(), lines * rowBytes);
    mmr::Stream in{s.data, s.window, s.windowBits};
    for (std::int32_t n = 0; n < count && s.linesDecoded < s.height && !s.ended; ++n) {
        const int parity = s.linesDecoded & 1;
        std::int32_t* cur = s.lines[parity].get();
        const mmr::LineEnd r =
            mmr::DecodeLine(in, s.dataEnd, s.lines[parity ^ 1].get(), cur, s.width, s.scratch.get(), rowBytes);
        if (r == mmr::LineEnd::EndOfData) {
            s.ended = true;
            break;
        }
        if (r == mmr::LineEnd::Error) {
            s.ended = true;
            std::fprintf(stderr, "DecodeMMR_and_Rotate: Decode error. LineNo = %d.\n", static_cast<int>(n));
            return nullptr;
        }
        std::uint8_t* row = out.get() + static_cast<std::size_t>(n) * rowBytes;
        std::memset(row, 0, rowBytes);
        mmr::PaintLine(row, cur, s.width);
        ++s.linesDecoded;
        ++linesDone;
    }
    s.data = in.p;
    s.window = in.window;
    s.windowBits = in.bits;
    std::memset(out.get() + static_cast<std::size_t>(linesDone) * rowBytes, 0,
                (lines - static_cast<std::size_t>(linesDone)) * rowBytes);
    return out;
}

void MmrDecodeEnd() { mmr::EndDecoder(); }
