// codecs/ccitt: the code words of ITU-T T.4 and T.6, held once for every
// Group 3/4 coder of the system, and the fast tables derived from them at
// compile time:
//   - decoding tables for the mode codes, the run codes of each colour and
//     the uncompressed-mode codes, indexed by the next 8 bits of the stream,
//     with second-level tables for the longer code words (up to 13 bits);
//   - per-byte counts of leading white and black pixels, and FindColour,
//     the changing-element search built on them.
// Calls only the C++ standard library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ccitt {

enum class Colour : std::uint8_t { White = 0, Black = 1 };

constexpr Colour Opposite(Colour c) { return c == Colour::White ? Colour::Black : Colour::White; }

// One code word: its bits right-aligned, sent most significant bit first.
struct Code {
    std::uint16_t bits;
    std::uint8_t length;  // 1..13

    friend constexpr bool operator==(const Code&, const Code&) = default;
};

// ---------------------------------------------------------------------------
// T.4 terminating codes: runs 0..63.

inline constexpr std::array<Code, 64> kWhiteTerminatingCodes = {{
    {0b00110101, 8}, {0b000111, 6},   {0b0111, 4},     {0b1000, 4},     {0b1011, 4},     {0b1100, 4},
    {0b1110, 4},     {0b1111, 4},     {0b10011, 5},    {0b10100, 5},    {0b00111, 5},    {0b01000, 5},
    {0b001000, 6},   {0b000011, 6},   {0b110100, 6},   {0b110101, 6},   {0b101010, 6},   {0b101011, 6},
    {0b0100111, 7},  {0b0001100, 7},  {0b0001000, 7},  {0b0010111, 7},  {0b0000011, 7},  {0b0000100, 7},
    {0b0101000, 7},  {0b0101011, 7},  {0b0010011, 7},  {0b0100100, 7},  {0b0011000, 7},  {0b00000010, 8},
    {0b00000011, 8}, {0b00011010, 8}, {0b00011011, 8}, {0b00010010, 8}, {0b00010011, 8}, {0b00010100, 8},
    {0b00010101, 8}, {0b00010110, 8}, {0b00010111, 8}, {0b00101000, 8}, {0b00101001, 8}, {0b00101010, 8},
    {0b00101011, 8}, {0b00101100, 8}, {0b00101101, 8}, {0b00000100, 8}, {0b00000101, 8}, {0b00001010, 8},
    {0b00001011, 8}, {0b01010010, 8}, {0b01010011, 8}, {0b01010100, 8}, {0b01010101, 8}, {0b00100100, 8},
    {0b00100101, 8}, {0b01011000, 8}, {0b01011001, 8}, {0b01011010, 8}, {0b01011011, 8}, {0b01001010, 8},
    {0b01001011, 8}, {0b00110010, 8}, {0b00110011, 8}, {0b00110100, 8},
}};

inline constexpr std::array<Code, 64> kBlackTerminatingCodes = {{
    {0b0000110111, 10},
    {0b010, 3},
    {0b11, 2},
    {0b10, 2},
    {0b011, 3},
    {0b0011, 4},
    {0b0010, 4},
    {0b00011, 5},
    {0b000101, 6},
    {0b000100, 6},
    {0b0000100, 7},
    {0b0000101, 7},
    {0b0000111, 7},
    {0b00000100, 8},
    {0b00000111, 8},
    {0b000011000, 9},
    {0b0000010111, 10},
    {0b0000011000, 10},
    {0b0000001000, 10},
    {0b00001100111, 11},
    {0b00001101000, 11},
    {0b00001101100, 11},
    {0b00000110111, 11},
    {0b00000101000, 11},
    {0b00000010111, 11},
    {0b00000011000, 11},
    {0b000011001010, 12},
    {0b000011001011, 12},
    {0b000011001100, 12},
    {0b000011001101, 12},
    {0b000001101000, 12},
    {0b000001101001, 12},
    {0b000001101010, 12},
    {0b000001101011, 12},
    {0b000011010010, 12},
    {0b000011010011, 12},
    {0b000011010100, 12},
    {0b000011010101, 12},
    {0b000011010110, 12},
    {0b000011010111, 12},
    {0b000001101100, 12},
    {0b000001101101, 12},
    {0b000011011010, 12},
    {0b000011011011, 12},
    {0b000001010100, 12},
    {0b000001010101, 12},
    {0b000001010110, 12},
    {0b000001010111, 12},
    {0b000001100100, 12},
    {0b000001100101, 12},
    {0b000001010010, 12},
    {0b000001010011, 12},
    {0b000000100100, 12},
    {0b000000110111, 12},
    {0b000000111000, 12},
    {0b000000100111, 12},
    {0b000000101000, 12},
    {0b000001011000, 12},
    {0b000001011001, 12},
    {0b000000101011, 12},
    {0b000000101100, 12},
    {0b000001011010, 12},
    {0b000001100110, 12},
    {0b000001100111, 12},
}};

// ---------------------------------------------------------------------------
// T.4 make-up codes: runs 64..1728 in steps of 64, index run / 64 - 1.

inline constexpr std::array<Code, 27> kWhiteMakeUpCodes = {{
    {0b11011, 5},     {0b10010, 5},     {0b010111, 6},    {0b0110111, 7},   {0b00110110, 8},  {0b00110111, 8},
    {0b01100100, 8},  {0b01100101, 8},  {0b01101000, 8},  {0b01100111, 8},  {0b011001100, 9}, {0b011001101, 9},
    {0b011010010, 9}, {0b011010011, 9}, {0b011010100, 9}, {0b011010101, 9}, {0b011010110, 9}, {0b011010111, 9},
    {0b011011000, 9}, {0b011011001, 9}, {0b011011010, 9}, {0b011011011, 9}, {0b010011000, 9}, {0b010011001, 9},
    {0b010011010, 9}, {0b011000, 6},    {0b010011011, 9},
}};

inline constexpr std::array<Code, 27> kBlackMakeUpCodes = {{
    {0b0000001111, 10},    {0b000011001000, 12},  {0b000011001001, 12},  {0b000001011011, 12},  {0b000000110011, 12},
    {0b000000110100, 12},  {0b000000110101, 12},  {0b0000001101100, 13}, {0b0000001101101, 13}, {0b0000001001010, 13},
    {0b0000001001011, 13}, {0b0000001001100, 13}, {0b0000001001101, 13}, {0b0000001110010, 13}, {0b0000001110011, 13},
    {0b0000001110100, 13}, {0b0000001110101, 13}, {0b0000001110110, 13}, {0b0000001110111, 13}, {0b0000001010010, 13},
    {0b0000001010011, 13}, {0b0000001010100, 13}, {0b0000001010101, 13}, {0b0000001011010, 13}, {0b0000001011011, 13},
    {0b0000001100100, 13}, {0b0000001100101, 13},
}};

// T.4 extended make-up codes, common to both colours: runs 1792..2560,
// index run / 64 - 28.
inline constexpr std::array<Code, 13> kExtendedMakeUpCodes = {{
    {0b00000001000, 11},
    {0b00000001100, 11},
    {0b00000001101, 11},
    {0b000000010010, 12},
    {0b000000010011, 12},
    {0b000000010100, 12},
    {0b000000010101, 12},
    {0b000000010110, 12},
    {0b000000010111, 12},
    {0b000000011100, 12},
    {0b000000011101, 12},
    {0b000000011110, 12},
    {0b000000011111, 12},
}};

inline constexpr int kMaxTerminatingRun = 63;
inline constexpr int kMakeUpStep = 64;
inline constexpr int kMaxMakeUpRun = 2560;
inline constexpr int kMaxCodeLength = 13;

// ---------------------------------------------------------------------------
// T.4/T.6 two-dimensional mode codes.

inline constexpr Code kPassCode{0b0001, 4};
inline constexpr Code kHorizontalCode{0b001, 3};
// Vertical mode, index a1 - b1 + 3: VL3 VL2 VL1 V0 VR1 VR2 VR3.
inline constexpr std::array<Code, 7> kVerticalCodes = {{
    {0b0000010, 7},
    {0b000010, 6},
    {0b010, 3},
    {0b1, 1},
    {0b011, 3},
    {0b000011, 6},
    {0b0000011, 7},
}};
inline constexpr int kMaxVerticalDelta = 3;
// The extension code word that enters uncompressed mode.
inline constexpr Code kUncompressedModeCode{0b0000001111, 10};
inline constexpr Code kEolCode{0b000000000001, 12};

// T.4 uncompressed-mode code words. Index n: n white pixels then one black.
inline constexpr std::array<Code, 5> kUncompressedBlackCodes = {{
    {0b1, 1},
    {0b01, 2},
    {0b001, 3},
    {0b0001, 4},
    {0b00001, 5},
}};
inline constexpr Code kUncompressedFiveWhiteCode{0b000001, 6};
// Index n: n white pixels, then back to two-dimensional coding; one tag bit
// follows with the colour of the next run (1 = black).
inline constexpr std::array<Code, 5> kUncompressedExitCodes = {{
    {0b0000001, 7},
    {0b00000001, 8},
    {0b000000001, 9},
    {0b0000000001, 10},
    {0b00000000001, 11},
}};

// ---------------------------------------------------------------------------
// Lookup by run and colour.

constexpr const Code& TerminatingCode(Colour colour, int run) {
    return colour == Colour::White ? kWhiteTerminatingCodes[run] : kBlackTerminatingCodes[run];
}

// run: a multiple of 64 in 64..2560.
constexpr const Code& MakeUpCode(Colour colour, int run) {
    const int index = run / kMakeUpStep - 1;
    if (index >= static_cast<int>(kWhiteMakeUpCodes.size()))
        return kExtendedMakeUpCodes[index - kWhiteMakeUpCodes.size()];
    return colour == Colour::White ? kWhiteMakeUpCodes[index] : kBlackMakeUpCodes[index];
}

// delta = a1 - b1, -3..3.
constexpr const Code& VerticalCode(int delta) { return kVerticalCodes[delta + kMaxVerticalDelta]; }

// Calls put(const Code&) for each code word of a run of the colour: as many
// 2560 make-up codes as keep the rest at 2623 or less, then a make-up code
// for the multiple of 64 when the rest exceeds 63, then the terminating code.
template <class Put>
constexpr void ForEachRunCode(Colour colour, std::uint32_t run, Put&& put) {
    constexpr std::uint32_t kLongest = kMaxMakeUpRun + kMaxTerminatingRun;  // 2623
    if (run > kLongest) {
        for (std::uint32_t n = (run - kMakeUpStep) / kMaxMakeUpRun; n > 0; --n) put(MakeUpCode(colour, kMaxMakeUpRun));
        run = (run - kMakeUpStep) % kMaxMakeUpRun + kMakeUpStep;
    }
    if (run > kMaxTerminatingRun) {
        const std::uint32_t makeUp = run / kMakeUpStep * kMakeUpStep;
        put(MakeUpCode(colour, static_cast<int>(makeUp)));
        run -= makeUp;
    }
    put(TerminatingCode(colour, static_cast<int>(run)));
}

// ---------------------------------------------------------------------------
// Decoding tables.

enum class DecodeKind : std::uint8_t {
    Invalid,  // no code word begins with these bits
    Done,     // a complete code word: a terminating run or a symbol
    MakeUp,   // a make-up run: the run goes on with the next code word
    Longer,   // (root entries only) the code word continues in a subtable
};

struct DecodeEntry {
    std::uint16_t value;  // the run length or the symbol; the subtable for Longer
    // The bits of the code word. For Invalid, the bits that show the
    // stream to be invalid: when fewer remain, the stream ended inside a
    // code word instead.
    std::uint8_t length;
    DecodeKind kind;
};

// Symbols of the mode table.
enum ModeSymbol : std::uint16_t {
    kModePass = 1,
    kModeHorizontal = 2,
    kModeVertical0 = 6,  // vertical mode with a1 - b1 = value - kModeVertical0 (3..9)
    kModeUncompressed = 10,
    kModeEol = 11,
};

// Symbols of the uncompressed-mode table.
enum UncompressedSymbol : std::uint16_t {
    kUncompressedBlack0 = 2,  // 2..6: value - 2 white pixels, then one black
    kUncompressedFiveWhite = 7,
    kUncompressedExit0 = 8,  // 8..12: value - 8 white pixels, then exit (a tag bit follows)
};

// A prefix code's decoding table: the root is indexed by the next 8 bits; a
// longer code word goes on in a subtable indexed by the SubBits after them.
template <int SubBits, std::size_t Subtables>
struct DecodeTable {
    static constexpr int kRootBits = 8;
    static constexpr int kSubBits = SubBits;
    std::array<DecodeEntry, std::size_t{1} << kRootBits> root{};
    std::array<DecodeEntry, (Subtables << SubBits)> sub{};

    // window: the next bits of the stream, left-aligned, zeros past its end.
    constexpr const DecodeEntry& Lookup(std::uint64_t window) const {
        const DecodeEntry& e = root[window >> (64 - kRootBits)];
        if (e.kind != DecodeKind::Longer) return e;
        const std::size_t low = (window >> (64 - kRootBits - SubBits)) & ((std::size_t{1} << SubBits) - 1);
        return sub[(std::size_t{e.value} << SubBits) | low];
    }
};

namespace detail {

struct Symbol {
    Code code;
    DecodeKind kind;
    std::uint16_t value;
};

// The first `bits` bits of a code word.
constexpr unsigned Head(const Code& c, int bits) { return static_cast<unsigned>(c.bits) >> (c.length - bits); }

template <std::size_t N>
constexpr std::size_t MaxLength(const std::array<Symbol, N>& symbols) {
    std::size_t longest = 0;
    for (const Symbol& s : symbols) longest = s.code.length > longest ? s.code.length : longest;
    return longest;
}

// The distinct 8-bit prefixes of code words longer than 8 bits.
template <std::size_t N>
constexpr std::size_t CountSubtables(const std::array<Symbol, N>& symbols) {
    std::array<bool, 256> seen{};
    std::size_t count = 0;
    for (const Symbol& s : symbols) {
        if (s.code.length <= 8) continue;
        const unsigned prefix = Head(s.code, 8);
        if (!seen[prefix]) seen[prefix] = true, ++count;
    }
    return count;
}

constexpr std::array<Symbol, 104> RunSymbols(Colour colour) {
    std::array<Symbol, 104> out{};
    std::size_t n = 0;
    for (int run = 0; run <= kMaxTerminatingRun; ++run)
        out[n++] = {TerminatingCode(colour, run), DecodeKind::Done, static_cast<std::uint16_t>(run)};
    for (int run = kMakeUpStep; run <= kMaxMakeUpRun; run += kMakeUpStep)
        out[n++] = {MakeUpCode(colour, run), DecodeKind::MakeUp, static_cast<std::uint16_t>(run)};
    return out;
}

constexpr std::array<Symbol, 11> ModeSymbols() {
    std::array<Symbol, 11> out{};
    out[0] = {kPassCode, DecodeKind::Done, kModePass};
    out[1] = {kHorizontalCode, DecodeKind::Done, kModeHorizontal};
    for (int d = -kMaxVerticalDelta; d <= kMaxVerticalDelta; ++d)
        out[static_cast<std::size_t>(5 + d)] = {VerticalCode(d), DecodeKind::Done,
                                                static_cast<std::uint16_t>(kModeVertical0 + d)};
    out[9] = {kUncompressedModeCode, DecodeKind::Done, kModeUncompressed};
    out[10] = {kEolCode, DecodeKind::Done, kModeEol};
    return out;
}

constexpr std::array<Symbol, 11> UncompressedSymbols() {
    std::array<Symbol, 11> out{};
    for (std::uint16_t n = 0; n < 5; ++n) {
        out[n] = {kUncompressedBlackCodes[n], DecodeKind::Done, static_cast<std::uint16_t>(kUncompressedBlack0 + n)};
        out[5 + n] = {kUncompressedExitCodes[n], DecodeKind::Done, static_cast<std::uint16_t>(kUncompressedExit0 + n)};
    }
    out[10] = {kUncompressedFiveWhiteCode, DecodeKind::Done, kUncompressedFiveWhite};
    return out;
}

inline constexpr auto kWhiteRunSymbols = RunSymbols(Colour::White);
inline constexpr auto kBlackRunSymbols = RunSymbols(Colour::Black);
inline constexpr auto kModeSymbols = ModeSymbols();
inline constexpr auto kUncompressedSymbols = UncompressedSymbols();

template <const auto& Symbols>
using TableFor = DecodeTable<static_cast<int>(MaxLength(Symbols)) - 8, CountSubtables(Symbols)>;

}  // namespace detail

// Built at compile time in ccitt_codes.cpp from the code words above.
extern const detail::TableFor<detail::kWhiteRunSymbols> kWhiteRunTable;
extern const detail::TableFor<detail::kBlackRunSymbols> kBlackRunTable;
extern const detail::TableFor<detail::kModeSymbols> kModeTable;
extern const detail::TableFor<detail::kUncompressedSymbols> kUncompressedTable;

// ---------------------------------------------------------------------------
// Changing elements.

namespace detail {
constexpr std::array<std::uint8_t, 256> LeadingZeros() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint8_t n = 0;
        while (n < 8 && !(b & (0x80u >> n))) ++n;
        t[b] = n;
    }
    return t;
}
constexpr std::array<std::uint8_t, 256> LeadingOnes() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = LeadingZeros()[b ^ 0xFFu];
    return t;
}
}  // namespace detail

// Leading white (0) and leading black (1) pixels of a byte, 8 for a byte of
// one colour.
inline constexpr std::array<std::uint8_t, 256> kLeadingZeros = detail::LeadingZeros();
inline constexpr std::array<std::uint8_t, 256> kLeadingOnes = detail::LeadingOnes();

// The first pixel at or after x whose colour is `colour`, or width when
// there is none. line holds (width + 7) / 8 bytes; bits past the width must
// be 0. Passes over whole 32-pixel words of the other colour while more than
// 63 pixels remain, so it never reads past the line.
inline int FindColour(const std::uint8_t* line, int x, int width, Colour colour) {
    if (x >= width) return width;
    const std::uint8_t flip = colour == Colour::Black ? 0x00 : 0xFF;  // the wanted colour becomes 1
    std::size_t i = static_cast<std::size_t>(x) >> 3;
    unsigned t = static_cast<std::uint8_t>(line[i] ^ flip) & (0xFFu >> (x & 7));
    const std::size_t end = (static_cast<std::size_t>(width) + 7) >> 3;
    while (t == 0) {
        if (++i >= end) return width;
        // Whole words of the other colour while more than 63 pixels remain.
        const std::uint32_t other = colour == Colour::Black ? 0 : 0xFFFFFFFFu;
        while (static_cast<std::size_t>(width) - i * 8 > 63) {
            std::uint32_t w;
            std::memcpy(&w, line + i, sizeof w);
            if (w != other) break;
            i += 4;
        }
        t = static_cast<std::uint8_t>(line[i] ^ flip);
    }
    const int found = static_cast<int>(i * 8) + kLeadingZeros[t];
    return found < width ? found : width;
}

}  // namespace ccitt
