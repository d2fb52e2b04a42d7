// A plain MMR decoder to hold the codec's decoder against: one bit at a time,
// code words matched against the code lists of codecs/ccitt, lines kept as
// bitmaps and b1/b2 searched pixel by pixel, each mode's fill exactly as the
// decoding rules say (a black fill from max(a0, 0), clipped to the line;
// empty and negative fills do nothing). The end of the data anywhere in a
// line, or an EOL where a line would begin, ends the page; any code word
// that does not exist is an error.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "codecs/ccitt/ccitt_codes.h"

namespace mmrref {

struct Result {
    bool error = false;
    int lines = 0;                   // complete lines before the end or the error
    std::vector<std::uint8_t> rows;  // those lines
};

namespace detail {

struct Sym {
    ccitt::Code code;
    int kind;  // meaning per table
    int value;
};

enum { kTerm, kMakeUp, kPass, kHoriz, kVert, kUncomp, kEol, kBlackAfter, kFiveWhite, kExit };

inline std::vector<Sym> Runs(ccitt::Colour c) {
    std::vector<Sym> s;
    for (int r = 0; r <= 63; ++r) s.push_back({ccitt::TerminatingCode(c, r), kTerm, r});
    for (int r = 64; r <= 2560; r += 64) s.push_back({ccitt::MakeUpCode(c, r), kMakeUp, r});
    return s;
}

inline std::vector<Sym> Modes() {
    std::vector<Sym> s = {{ccitt::kPassCode, kPass, 0},
                          {ccitt::kHorizontalCode, kHoriz, 0},
                          {ccitt::kUncompressedModeCode, kUncomp, 0},
                          {ccitt::kEolCode, kEol, 0}};
    for (int d = -3; d <= 3; ++d) s.push_back({ccitt::VerticalCode(d), kVert, d});
    return s;
}

inline std::vector<Sym> Uncompressed() {
    std::vector<Sym> s = {{ccitt::kUncompressedFiveWhiteCode, kFiveWhite, 5}};
    for (int n = 0; n < 5; ++n) {
        s.push_back({ccitt::kUncompressedBlackCodes[n], kBlackAfter, n});
        s.push_back({ccitt::kUncompressedExitCodes[n], kExit, n});
    }
    return s;
}

enum class Read { Ok, End, Invalid };

// A code set by length and bits: the code word, and whether some longer
// code word begins so.
struct CodeSet {
    explicit CodeSet(const std::vector<Sym>& syms) : symbols(syms) {
        for (std::size_t i = 0; i < syms.size(); ++i) {
            const ccitt::Code c = syms[i].code;
            word[c.length][c.bits] = static_cast<int>(i);
            for (int len = 1; len < c.length; ++len)
                prefix[len][static_cast<unsigned>(c.bits) >> (c.length - len)] = true;
        }
    }
    std::vector<Sym> symbols;
    std::vector<std::vector<int>> word = std::vector<std::vector<int>>(14, std::vector<int>(1 << 13, -1));
    std::vector<std::vector<bool>> prefix = std::vector<std::vector<bool>>(14, std::vector<bool>(1 << 13, false));
};

class BitIn {
public:
    BitIn(const std::uint8_t* data, std::size_t size) : m_data(data), m_bits(size * 8) {}
    bool More() const { return m_pos < m_bits; }
    int Bit() {
        const int b = (m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return b;
    }
    Read Code(const CodeSet& set, Sym& out) {
        unsigned code = 0;
        for (int len = 1;; ++len) {
            if (!More()) return Read::End;
            code = code << 1 | static_cast<unsigned>(Bit());
            if (set.word[len][code] >= 0) {
                out = set.symbols[static_cast<std::size_t>(set.word[len][code])];
                return Read::Ok;
            }
            if (len == 13 || !set.prefix[len][code]) return Read::Invalid;
        }
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_bits;
    std::size_t m_pos = 0;
};

}  // namespace detail

inline Result Decode(const std::uint8_t* data, std::size_t size, int width, int height) {
    using namespace detail;
    static const CodeSet modes(Modes()), uncompressed(Uncompressed());
    static const CodeSet runs[2] = {CodeSet(Runs(ccitt::Colour::White)), CodeSet(Runs(ccitt::Colour::Black))};
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    BitIn in(data, size);
    Result result;
    std::vector<std::uint8_t> ref(stride, 0), cur(stride);

    auto pixel = [&](const std::vector<std::uint8_t>& line, std::int64_t x) {
        return x < 0 ? 0 : (line[x / 8] >> (7 - x % 8)) & 1;
    };
    auto fill = [&](std::int64_t s, std::int64_t e) {
        for (std::int64_t x = std::max<std::int64_t>(s, 0); x < std::min<std::int64_t>(e, width); ++x)
            cur[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    };
    // The changing elements of ref, found pixel by pixel once per line.
    std::vector<std::int64_t> changes;
    auto findChanges = [&] {
        changes.clear();
        for (std::int64_t p = 0; p < width; ++p) {
            // A byte of the colour of the pixel before it holds no change.
            const std::uint8_t same = pixel(ref, p - 1) ? 0xFF : 0x00;
            if (p % 8 == 0 && ref[p / 8] == same) {
                p += 7;
                continue;
            }
            if (pixel(ref, p) != pixel(ref, p - 1)) changes.push_back(p);
        }
    };
    // The first changing element after `after` on ref; `colour` -1 for any.
    auto change = [&](std::int64_t after, int colour) -> std::int64_t {
        for (const std::int64_t p : changes)
            if (p > after && (colour < 0 || pixel(ref, p) == colour)) return p;
        return width;
    };
    auto readRun = [&](int colour, std::int64_t& run) {
        run = 0;
        for (;;) {
            Sym s;
            const Read r = in.Code(runs[colour], s);
            if (r != Read::Ok) return r;
            run += s.value;
            if (s.kind == kTerm) return Read::Ok;
        }
    };

    for (int line = 0; line < height; ++line) {
        std::fill(cur.begin(), cur.end(), 0);
        findChanges();
        std::int64_t a0 = -1;
        int colour = 0;
        Read status = Read::Ok;
        while (a0 < width && status == Read::Ok) {
            Sym m;
            status = in.Code(modes, m);
            if (status != Read::Ok) break;
            if (m.kind == kPass) {
                const std::int64_t b1 = change(a0, 1 - colour), b2 = change(b1, -1);
                if (colour) fill(a0, b2);
                a0 = b2;
            } else if (m.kind == kHoriz) {
                a0 = std::max<std::int64_t>(a0, 0);
                std::int64_t r1 = 0, r2 = 0;
                status = readRun(colour, r1);
                if (status == Read::Ok) status = readRun(1 - colour, r2);
                if (status != Read::Ok) break;
                if (colour)
                    fill(a0, a0 + r1);
                else
                    fill(a0 + r1, a0 + r1 + r2);
                a0 += r1 + r2;
            } else if (m.kind == kVert) {
                const std::int64_t a1 = change(a0, 1 - colour) + m.value;
                if (colour) fill(a0, a1);
                a0 = a1;
                colour = 1 - colour;
            } else if (m.kind == kUncomp) {
                a0 = std::max<std::int64_t>(a0, 0);
                for (;;) {
                    Sym u;
                    status = in.Code(uncompressed, u);
                    if (status != Read::Ok) break;
                    a0 += u.value;
                    if (u.kind == kBlackAfter) {
                        fill(a0, a0 + 1);
                        a0 += 1;
                    } else if (u.kind == kExit) {
                        if (!in.More())
                            status = Read::End;
                        else
                            colour = in.Bit();
                        break;
                    }
                }
            } else {  // EOL
                status = a0 < 0 ? Read::End : Read::Invalid;
            }
        }
        if (status == Read::Invalid) result.error = true;
        if (status != Read::Ok) return result;
        result.rows.insert(result.rows.end(), cur.begin(), cur.end());
        ++result.lines;
        std::swap(ref, cur);
    }
    return result;
}

}  // namespace mmrref
