// The decoding tables, built at compile time from the code words, and
// checks of a few of their entries.
#include "codecs/ccitt/ccitt_codes.h"

namespace ccitt {
namespace detail {
namespace {

// Fills table[0 .. 2^width) for the code words that are at most width bits
// after the first `skip` bits, which must equal `prefix`. Entries no code
// word reaches become Invalid with the bits that show it: one more than the
// longest leading part that some code word shares.
template <std::size_t N, std::size_t M>
constexpr void FillLevel(const std::array<Symbol, N>& symbols, int skip, unsigned prefix, int width,
                         std::array<DecodeEntry, M>& table, std::size_t base) {
    const std::size_t size = std::size_t{1} << width;
    std::array<bool, 256> set{};  // width <= 8
    for (const Symbol& s : symbols) {
        if (s.code.length <= skip || s.code.length > skip + width) continue;
        if (Head(s.code, skip) != prefix) continue;
        const int own = s.code.length - skip;  // bits inside this level
        const unsigned head = s.code.bits & ((1u << own) - 1);
        const std::size_t first = std::size_t{head} << (width - own);
        for (std::size_t i = 0; i < (std::size_t{1} << (width - own)); ++i) {
            table[base + first + i] = {s.value, s.code.length, s.kind};
            set[first + i] = true;
        }
    }
    // Leading parts of the code words within this level, by length.
    for (std::size_t i = 0; i < size; ++i) {
        if (set[i]) continue;
        int shared = 0;
        for (const Symbol& s : symbols) {
            if (s.code.length <= skip || Head(s.code, skip) != prefix) continue;
            const int own = s.code.length - skip;
            for (int len = shared + 1; len <= width && len <= own; ++len) {
                const unsigned mine = static_cast<unsigned>(i >> (width - len));
                const unsigned theirs = (s.code.bits >> (own - len)) & ((1u << len) - 1);
                if (mine != theirs) break;
                shared = len;
            }
        }
        table[base + i] = {0, static_cast<std::uint8_t>(skip + shared + 1), DecodeKind::Invalid};
    }
}

template <class Table, std::size_t N>
constexpr Table BuildTable(const std::array<Symbol, N>& symbols) {
    constexpr int SubBits = Table::kSubBits;
    Table t{};
    FillLevel(symbols, 0, 0, 8, t.root, 0);
    std::uint16_t next = 0;
    for (unsigned p = 0; p < 256; ++p) {
        bool longer = false;
        for (const Symbol& s : symbols)
            if (s.code.length > 8 && Head(s.code, 8) == p) longer = true;
        if (!longer) continue;
        t.root[p] = {next, 8, DecodeKind::Longer};
        FillLevel(symbols, 8, p, SubBits, t.sub, std::size_t{next} << SubBits);
        ++next;
    }
    return t;
}

template <const auto& Symbols>
constexpr TableFor<Symbols> MakeTable() {
    return BuildTable<TableFor<Symbols>>(Symbols);
}

}  // namespace
}  // namespace detail

constexpr detail::TableFor<detail::kWhiteRunSymbols> kWhiteRunTable = detail::MakeTable<detail::kWhiteRunSymbols>();
constexpr detail::TableFor<detail::kBlackRunSymbols> kBlackRunTable = detail::MakeTable<detail::kBlackRunSymbols>();
constexpr detail::TableFor<detail::kModeSymbols> kModeTable = detail::MakeTable<detail::kModeSymbols>();
constexpr detail::TableFor<detail::kUncompressedSymbols> kUncompressedTable =
    detail::MakeTable<detail::kUncompressedSymbols>();

namespace {

constexpr std::uint64_t Window(const Code& c) { return std::uint64_t{c.bits} << (64 - c.length); }

constexpr bool Decodes(const auto& table, const Code& c, std::uint16_t value, DecodeKind kind) {
    const DecodeEntry& e = table.Lookup(Window(c));
    return e.value == value && e.length == c.length && e.kind == kind;
}

static_assert(Decodes(kWhiteRunTable, kWhiteTerminatingCodes[0], 0, DecodeKind::Done));
static_assert(Decodes(kWhiteRunTable, kExtendedMakeUpCodes[12], 2560, DecodeKind::MakeUp));
static_assert(Decodes(kBlackRunTable, kBlackMakeUpCodes[26], 1728, DecodeKind::MakeUp));
static_assert(Decodes(kBlackRunTable, kBlackTerminatingCodes[2], 2, DecodeKind::Done));
static_assert(Decodes(kModeTable, kEolCode, kModeEol, DecodeKind::Done));
static_assert(Decodes(kModeTable, kUncompressedModeCode, kModeUncompressed, DecodeKind::Done));
static_assert(Decodes(kUncompressedTable, kUncompressedExitCodes[4], kUncompressedExit0 + 4, DecodeKind::Done));
static_assert(kLeadingZeros[0x00] == 8 && kLeadingZeros[0x01] == 7 && kLeadingOnes[0xFE] == 7);

}  // namespace
}  // namespace ccitt
