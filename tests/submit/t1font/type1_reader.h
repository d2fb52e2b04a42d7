// Reads our font programs back for the tests: the encrypted sections
// decrypted, the charstrings by name, and each charstring as commands in
// t1disasm's words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Each plain byte is the cipher byte XORed with the key's high half, and the key then advances
// from the cipher byte, so bytes must be taken in order from the start. The first skip bytes are
// dropped only after decryption because they too move the key; input shorter than skip gives an
// empty result.
inline std::vector<std::uint8_t> Type1Decrypt(const std::vector<std::uint8_t>& in, std::uint16_t key, size_t skip) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t c : in) {
        out.push_back(static_cast<std::uint8_t>(c ^ (key >> 8)));
        key = static_cast<std::uint16_t>((c + key) * 52845u + 22719u);
    }
    out.erase(out.begin(), out.begin() + static_cast<long>(std::min(skip, out.size())));
    return out;
}

// The plain text of every section after "currentfile eexec", up to the
// clear-text zeros; unterminated: a section with no zeros after it.
struct Sections {
    std::vector<std::string> plain;
    bool unterminated = false;
};

inline Sections EexecSections(std::string_view program) {
    Sections out;
    const std::string zeros = "\n" + std::string(64, '0') + "\n";
    for (size_t at = program.find("currentfile eexec\n"); at != std::string_view::npos;
         at = program.find("currentfile eexec\n", at + 1)) {
        // 18 is the length of "currentfile eexec" plus its newline.
        const size_t begin = at + 18;
        size_t end = program.find(zeros, begin);
        // Without the line of zeros the section runs to the end of the program, and one such
        // section sets the flag for the whole result.
        if (end == std::string_view::npos) out.unterminated = true, end = program.size();
        std::vector<std::uint8_t> bytes;
        int high = -1;
        for (size_t i = begin; i < end; ++i) {
            const char c = program[i];
            // Only lowercase hex digits count; line breaks and other characters are skipped
            // without touching high, so a pair may straddle two lines.
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (v < 0) continue;
            if (high < 0) high = v;
            else bytes.push_back(static_cast<std::uint8_t>(high << 4 | v)), high = -1;
        }
        const auto plain = Type1Decrypt(bytes, 55665, 4);
        out.plain.emplace_back(plain.begin(), plain.end());
    }
    return out;
}

// "/NAME LEN RD <bytes>" in order of appearance.
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Charstrings(const std::string& plain) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    // Finds the marker first and reads backwards from it: in "/A 12 RD " the marker is at 5, the
    // length starts after the space at 2, and the 12 bytes begin at 9. They are returned still
    // encrypted.
    for (size_t at = plain.find(" RD "); at != std::string::npos; at = plain.find(" RD ", at + 1)) {
        const size_t lenStart = plain.rfind(' ', at - 1);
        const size_t nameStart = plain.rfind('/', lenStart);
        if (lenStart == std::string::npos || nameStart == std::string::npos) continue;
        const std::string name = plain.substr(nameStart + 1, lenStart - nameStart - 1);
        const size_t len = std::stoul(plain.substr(lenStart + 1, at - lenStart - 1));
        const std::string bytes = plain.substr(at + 4, len);
        out.emplace_back(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        // Jumps past the binary data, which could itself contain " RD ".
        at += 4 + len;
    }
    return out;
}

// The commands of an encrypted charstring, one per entry, as t1disasm
// writes them ("16 1401 hsbw").
inline std::vector<std::string> CharstringCommands(const std::vector<std::uint8_t>& encrypted) {
    static const std::pair<int, const char*> kNames[] = {
        {4, "vmoveto"},   {5, "rlineto"},  {6, "hlineto"},    {7, "vlineto"},    {8, "rrcurveto"},
        {9, "closepath"}, {13, "hsbw"},    {14, "endchar"},   {21, "rmoveto"},   {22, "hmoveto"},
        {30, "vhcurveto"}, {31, "hvcurveto"}, {12 * 256 + 7, "sbw"}};
    // Charstrings carry their own layer of encryption inside the eexec section, with a different
    // starting key.
    const auto cs = Type1Decrypt(encrypted, 4330, 4);
    std::vector<std::string> out;
    std::string args;
    for (size_t i = 0; i < cs.size(); ++i) {
        const int b = cs[i];
        long v = 0;
        if (b >= 32) {
            // One byte covers -107 to 107, two bytes reach 1131 either way: 247 0 is 108, 254 255
            // is -1131. A number cut off by the end of the data reads as 0.
            if (b <= 246) v = b - 139;
            else if (b <= 250 && i + 1 < cs.size()) v = (b - 247) * 256 + cs[++i] + 108;
            else if (b <= 254 && i + 1 < cs.size()) v = -(b - 251) * 256 - cs[++i] - 108;
            else if (i + 4 < cs.size()) {
                // Big-endian and signed: 255 0 0 5 121 gives 5 * 256 + 121 = 1401.
                v = static_cast<std::int32_t>(static_cast<std::uint32_t>(cs[i + 1]) << 24 | cs[i + 2] << 16 |
                                              cs[i + 3] << 8 | cs[i + 4]);
                i += 4;
            }
            args += std::to_string(v) + " ";
            continue;
        }
        int code = b;
        // Escaped commands are numbered 12 * 256 + second byte, so 12 7 becomes 3079 and matches
        // sbw; codes not in the table come out as "?" and the number.
        if (b == 12 && i + 1 < cs.size()) code = 12 * 256 + cs[++i];
        std::string name = "?" + std::to_string(code);
        for (const auto& [c, n] : kNames)
            if (c == code) name = n;
        // Numbers gather in args until a command takes them; any left after the last command are
        // dropped.
        out.push_back(args + name);
        args.clear();
    }
    return out;
}
