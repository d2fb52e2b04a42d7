// The T.4/T.6 code tables and what is derived from them: prefix-free code
// sets, run coding by ForEachRunCode, the decoding tables against a decoder
// that walks the code lists bit by bit, and the changing-element search.
#include "codecs/ccitt/ccitt_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using ccitt::Code;
using ccitt::Colour;
using ccitt::DecodeKind;

std::string Text(const Code& c) {
    std::string s;
    for (int i = c.length - 1; i >= 0; --i) s += (c.bits >> i) & 1 ? '1' : '0';
    return s;
}

struct Symbol {
    Code code;
    DecodeKind kind;
    std::uint16_t value;
};

std::vector<Symbol> RunSymbols(Colour colour) {
    std::vector<Symbol> out;
    for (int r = 0; r <= ccitt::kMaxTerminatingRun; ++r)
        out.push_back({ccitt::TerminatingCode(colour, r), DecodeKind::Done, static_cast<std::uint16_t>(r)});
    for (int r = ccitt::kMakeUpStep; r <= ccitt::kMaxMakeUpRun; r += ccitt::kMakeUpStep)
        out.push_back({ccitt::MakeUpCode(colour, r), DecodeKind::MakeUp, static_cast<std::uint16_t>(r)});
    return out;
}

std::vector<Symbol> ModeSymbols() {
    std::vector<Symbol> out = {{ccitt::kPassCode, DecodeKind::Done, ccitt::kModePass},
                               {ccitt::kHorizontalCode, DecodeKind::Done, ccitt::kModeHorizontal},
                               {ccitt::kUncompressedModeCode, DecodeKind::Done, ccitt::kModeUncompressed},
                               {ccitt::kEolCode, DecodeKind::Done, ccitt::kModeEol}};
    for (int d = -3; d <= 3; ++d)
        out.push_back(
            {ccitt::VerticalCode(d), DecodeKind::Done, static_cast<std::uint16_t>(ccitt::kModeVertical0 + d)});
    return out;
}

std::vector<Symbol> UncompressedSymbols() {
    std::vector<Symbol> out = {{ccitt::kUncompressedFiveWhiteCode, DecodeKind::Done, ccitt::kUncompressedFiveWhite}};
    for (std::uint16_t n = 0; n < 5; ++n) {
        out.push_back({ccitt::kUncompressedBlackCodes[n], DecodeKind::Done,
                       static_cast<std::uint16_t>(ccitt::kUncompressedBlack0 + n)});
        out.push_back({ccitt::kUncompressedExitCodes[n], DecodeKind::Done,
                       static_cast<std::uint16_t>(ccitt::kUncompressedExit0 + n)});
    }
    return out;
}

TEST(CcittCodes, CodeWordsAsPrintedInTheStandards) {
    struct Case {
        Code code;
        const char* bits;
    };
    const Case cases[] = {
        {ccitt::TerminatingCode(Colour::White, 0), "00110101"},
        {ccitt::TerminatingCode(Colour::White, 1), "000111"},
        {ccitt::TerminatingCode(Colour::White, 29), "00000010"},
        {ccitt::TerminatingCode(Colour::White, 63), "00110100"},
        {ccitt::TerminatingCode(Colour::Black, 0), "0000110111"},
        {ccitt::TerminatingCode(Colour::Black, 2), "11"},
        {ccitt::TerminatingCode(Colour::Black, 15), "000011000"},
        {ccitt::TerminatingCode(Colour::Black, 63), "000001100111"},
        {ccitt::MakeUpCode(Colour::White, 64), "11011"},
        {ccitt::MakeUpCode(Colour::White, 1664), "011000"},
        {ccitt::MakeUpCode(Colour::White, 1728), "010011011"},
        {ccitt::MakeUpCode(Colour::Black, 64), "0000001111"},
        {ccitt::MakeUpCode(Colour::Black, 1728), "0000001100101"},
        {ccitt::MakeUpCode(Colour::White, 1792), "00000001000"},
        {ccitt::MakeUpCode(Colour::Black, 1792), "00000001000"},
        {ccitt::MakeUpCode(Colour::Black, 2560), "000000011111"},
        {ccitt::kPassCode, "0001"},
        {ccitt::kHorizontalCode, "001"},
        {ccitt::VerticalCode(0), "1"},
        {ccitt::VerticalCode(1), "011"},
        {ccitt::VerticalCode(2), "000011"},
        {ccitt::VerticalCode(3), "0000011"},
        {ccitt::VerticalCode(-1), "010"},
        {ccitt::VerticalCode(-2), "000010"},
        {ccitt::VerticalCode(-3), "0000010"},
        {ccitt::kUncompressedModeCode, "0000001111"},
        {ccitt::kEolCode, "000000000001"},
        {ccitt::kUncompressedBlackCodes[3], "0001"},
        {ccitt::kUncompressedFiveWhiteCode, "000001"},
        {ccitt::kUncompressedExitCodes[0], "0000001"},
        {ccitt::kUncompressedExitCodes[4], "00000000001"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.code), c.bits);
}

TEST(CcittCodes, EachCodeSetIsPrefixFree) {
    const std::pair<const char*, std::vector<Symbol>> sets[] = {
        {"white runs", RunSymbols(Colour::White)},
        {"black runs", RunSymbols(Colour::Black)},
        {"modes", ModeSymbols()},
        {"uncompressed", UncompressedSymbols()},
    };
    for (const auto& [name, symbols] : sets) {
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            for (std::size_t j = 0; j < symbols.size(); ++j) {
                if (i == j) continue;
                const std::string a = Text(symbols[i].code), b = Text(symbols[j].code);
                EXPECT_NE(b.compare(0, a.size(), a), 0) << name << ": " << a << " begins " << b;
            }
        }
    }
}

// What a decoder walking the code list bit by bit makes of a 16-bit window.
ccitt::DecodeEntry Reference(const std::vector<Symbol>& symbols, std::uint16_t window) {
    int shared = 0;
    for (const Symbol& s : symbols) {
        int n = 0;
        while (n < s.code.length && ((window >> (15 - n)) & 1) == ((s.code.bits >> (s.code.length - 1 - n)) & 1)) ++n;
        if (n == s.code.length) return {s.value, s.code.length, s.kind};
        shared = std::max(shared, n);
    }
    return {0, static_cast<std::uint8_t>(shared + 1), DecodeKind::Invalid};
}

template <class Table>
void ExpectTableDecodesEveryWindow(const char* name, const Table& table, const std::vector<Symbol>& symbols) {
    int wrong = 0;
    for (std::uint32_t w = 0; w < 0x10000 && wrong < 5; ++w) {
        const ccitt::DecodeEntry want = Reference(symbols, static_cast<std::uint16_t>(w));
        const ccitt::DecodeEntry got = table.Lookup(std::uint64_t{w} << 48);
        const bool same = got.kind == want.kind && got.length == want.length &&
                          (want.kind == DecodeKind::Invalid || got.value == want.value);
        if (!same) {
            ++wrong;
            ADD_FAILURE() << name << " window " << std::hex << w << ": kind " << int(got.kind) << " length " << std::dec
                          << int(got.length) << " value " << got.value << ", want kind " << int(want.kind) << " length "
                          << int(want.length) << " value " << want.value;
        }
    }
}

TEST(CcittCodes, DecodingTablesAgreeWithTheCodeListsForEveryWindow) {
    ExpectTableDecodesEveryWindow("white", ccitt::kWhiteRunTable, RunSymbols(Colour::White));
    ExpectTableDecodesEveryWindow("black", ccitt::kBlackRunTable, RunSymbols(Colour::Black));
    ExpectTableDecodesEveryWindow("modes", ccitt::kModeTable, ModeSymbols());
    ExpectTableDecodesEveryWindow("uncompressed", ccitt::kUncompressedTable, UncompressedSymbols());
}

// Codes a run with ForEachRunCode and decodes the bits with the tables.
TEST(CcittCodes, EveryRunEncodesAndDecodes) {
    for (Colour colour : {Colour::White, Colour::Black}) {
        std::vector<std::uint32_t> runs;
        for (std::uint32_t r = 0; r <= 6000; ++r) runs.push_back(r);
        for (std::uint32_t r : {10000u, 65535u, 65536u, 1000000u}) runs.push_back(r);
        for (std::uint32_t run : runs) {
            std::vector<Code> codes;
            ccitt::ForEachRunCode(colour, run, [&](const Code& c) { codes.push_back(c); });
            std::uint32_t total = 0;
            for (std::size_t i = 0; i < codes.size(); ++i) {
                const std::uint64_t window = std::uint64_t{codes[i].bits} << (64 - codes[i].length);
                const ccitt::DecodeEntry e = colour == Colour::White ? ccitt::kWhiteRunTable.Lookup(window)
                                                                     : ccitt::kBlackRunTable.Lookup(window);
                ASSERT_EQ(e.length, codes[i].length) << run;
                ASSERT_EQ(e.kind, i + 1 == codes.size() ? DecodeKind::Done : DecodeKind::MakeUp) << run;
                total += e.value;
            }
            ASSERT_EQ(total, run);
        }
    }
}

TEST(CcittCodes, LongRunsUseExtendedMakeUpCodesFirst) {
    auto codes = [](Colour colour, std::uint32_t run) {
        std::vector<std::string> out;
        ccitt::ForEachRunCode(colour, run, [&](const Code& c) { out.push_back(Text(c)); });
        return out;
    };
    const std::string k2560 = "000000011111";
    EXPECT_EQ(codes(Colour::White, 5184), (std::vector<std::string>{k2560, k2560, "11011", "00110101"}));
    EXPECT_EQ(codes(Colour::White, 2623), (std::vector<std::string>{k2560, "00110100"}));
    EXPECT_EQ(codes(Colour::Black, 2624), (std::vector<std::string>{k2560, "0000001111", "0000110111"}));
    EXPECT_EQ(codes(Colour::Black, 63), (std::vector<std::string>{"000001100111"}));
}

TEST(CcittCodes, FindColourMatchesAPixelByPixelSearch) {
    std::uint32_t seed = 7;
    bool black = false;
    // Long runs of both colours, so that whole words are passed over.
    auto longRuns = [&](int) { return (seed = seed * 1664525u + 1013904223u) >> 16 & 31 ? black : (black = !black); };
    const std::pair<const char*, std::function<bool(int)>> patterns[] = {
        {"white", [](int) { return false; }},
        {"black", [](int) { return true; }},
        {"a black pixel in 97", [](int x) { return x % 97 == 5; }},
        {"a white pixel in 89", [](int x) { return x % 89 != 3; }},
        {"long runs", longRuns},
    };
    for (int width : {1, 7, 8, 9, 63, 64, 65, 130, 517}) {
        for (const auto& [name, isBlack] : patterns) {
            std::vector<std::uint8_t> line((width + 7) / 8, 0);
            for (int x = 0; x < width; ++x)
                if (isBlack(x)) line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            auto pixel = [&](int x) { return (line[x / 8] >> (7 - x % 8)) & 1; };
            for (int x = 0; x <= width; ++x) {
                for (Colour c : {Colour::White, Colour::Black}) {
                    int want = x;
                    while (want < width && pixel(want) != static_cast<int>(c)) ++want;
                    ASSERT_EQ(ccitt::FindColour(line.data(), x, width, c), want)
                        << name << ", width " << width << ", x " << x;
                }
            }
        }
    }
}

}  // namespace
