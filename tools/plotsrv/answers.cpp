// The status and specification answers, byte for byte.
#include <algorithm>
#include <cstring>
#include <string>

#include "submit/net/reply_parsers.h"
#include "tools/plotsrv/sessions.h"

namespace {

// Builds the four header bytes and a zeroed body. The length counts the body alone, low byte
// first: 252 becomes FC 00. Callers fill in only what they have, and the rest stays zero.
std::vector<std::uint8_t> Packet(std::uint8_t command, std::uint8_t sub, std::size_t bodyLength) {
    std::vector<std::uint8_t> p(4 + bodyLength, 0);
    p[0] = command;
    p[1] = sub;
    p[2] = static_cast<std::uint8_t>(bodyLength & 0xFF);
    p[3] = static_cast<std::uint8_t>(bodyLength >> 8);
    return p;
}

// Copies at most room - 1 bytes so that the field keeps a terminator.
void PutText(std::uint8_t* at, std::size_t room, const std::string& text) {
    // Relies on the target being zeroed already: the byte after the text is not written here. room
    // must be at least 1, or room - 1 wraps around.
    std::memcpy(at, text.data(), std::min(text.size(), room - 1));
}

// Low byte first whatever the host's byte order: 0x0102 is stored as 02 01 00 00.
void PutLong(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> TrayReply(const PlotsrvSettings& s, std::uint32_t index) {
    // Index 0 asks for the number of trays, and rolls count from 1, so index 1 reads rolls[0]. The
    // number comes from trayCount, not from the length of rolls.
    if (index == 0) {
        auto p = Packet(0x9A, 0x10, 4);
        PutLong(p.data() + 4, static_cast<std::uint32_t>(s.trayCount));
        return p;
    }
    // An index past the last roll gets sub code 0x00 and no body.
    if (index > s.rolls.size()) return Packet(0x9A, 0x00, 0);
    auto p = Packet(0x9A, 0x10, 64);
    PutText(p.data() + 4, 32, s.rolls[index - 1].text1);
    PutText(p.data() + 4 + 32, 32, s.rolls[index - 1].text2);
    return p;
}

std::vector<std::uint8_t> StatusReply(const PlotsrvSettings& s) {
    const std::string text = s.statusText.substr(0, 128);
    // The extra byte stays zero and ends the text, so an empty status still has a body of one
    // byte.
    auto p = Packet(0x99, 0x10, text.size() + 1);
    std::memcpy(p.data() + 4, text.data(), text.size());
    return p;
}

// Page 0 is answered even without folder pages, as it also carries the model and the roll count; a
// later page that does not exist gets an empty 0xB1 packet. With three pages, the last body byte
// is 1 for pages 0 and 1, and 0 for page 2.
std::vector<std::uint8_t> SpecReply(const PlotsrvSettings& s, unsigned page) {
    constexpr std::size_t kBody = 252;
    const bool more = page + 1 < s.folderPages.size();
    if (page == 0) {
        auto p = Packet(0xB0, 0x10, kBody);
        std::uint8_t* b = p.data() + 4;
        PutText(b, 32, s.modelName);
        b[32] = static_cast<std::uint8_t>(s.specRollCount);
        PutLong(b + 33, (s.manualFeed ? 1u : 0u) | (s.folderPages.empty() ? 0u : 2u));
        // The folder text has bytes 37 to 250, 214 in all, so it cannot run into the flag at 251.
        if (!s.folderPages.empty()) std::memcpy(b + 37, s.folderPages[0].data(), std::min<std::size_t>(s.folderPages[0].size(), 214));
        b[251] = more ? 1 : 0;
        return p;
    }
    if (page >= s.folderPages.size()) return Packet(0xB1, 0x00, 0);
    auto p = Packet(0xB1, 0x10, kBody);
    std::memcpy(p.data() + 4, s.folderPages[page].data(), std::min<std::size_t>(s.folderPages[page].size(), 251));
    p[4 + 251] = more ? 1 : 0;
    return p;
}

std::vector<std::uint8_t> LpstatRecordBytes(const PlotsrvSettings& s) {
    std::vector<std::uint8_t> r(kLpstatRecordSize, 0);
    PutLong(r.data() + kLpstatModelOffset, s.modelCode);
    // The text shares its room with the roll count at 176: it must end before.
    PutText(r.data() + kLpstatStatusOffset, kLpstatRollCountOffset - kLpstatStatusOffset, s.statusText);
    PutLong(r.data() + kLpstatRollCountOffset, static_cast<std::uint32_t>(s.trayCount));
    // The record has room for four rolls; further ones are dropped, and slots without a roll stay
    // zero.
    for (std::size_t i = 0; i < s.rolls.size() && i < 4; ++i) {
        std::uint8_t* roll = r.data() + kLpstatRollOffset + kLpstatRollSize * i;
        PutText(roll, 32, s.rolls[i].text1);
        PutText(roll + 32, 32, s.rolls[i].text2);
    }
    r[kLpstatFolderTypeOffset] = static_cast<std::uint8_t>(s.folderType);
    PutLong(r.data() + kLpstatProgramCountOffset, static_cast<std::uint32_t>(s.programCount));
    for (std::size_t i = 0; i < s.folderPrograms.size() && i < kLpstatMaxPrograms; ++i)
        PutText(r.data() + kLpstatProgramOffset + kLpstatProgramSize * i, kLpstatProgramSize, s.folderPrograms[i]);
    return r;
}
