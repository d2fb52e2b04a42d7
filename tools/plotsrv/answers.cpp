// The status and specification answers, byte for byte.
#include <algorithm>
#include <cstring>
#include <string>

#include "tools/plotsrv/replies.h"
#include "tools/plotsrv/sessions.h"

using namespace replies;

namespace {

std::vector<std::uint8_t> Packet(std::uint8_t command, std::uint8_t sub, std::size_t bodyLength) {
    std::vector<std::uint8_t> p(kHeader + bodyLength, 0);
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
    if (index == 0) {
        auto p = Packet(0x9A, kGood, kTrayCountBody);
        PutLong(p.data() + kHeader, static_cast<std::uint32_t>(s.trayCount));
        return p;
    }
    if (index > s.rolls.size()) return Packet(0x9A, 0x00, 0);
    auto p = Packet(0x9A, kGood, kTrayBody);
    PutText(p.data() + kHeader + kTrayText1At, kTrayTextRoom, s.rolls[index - 1].text1);
    PutText(p.data() + kHeader + kTrayText2At, kTrayTextRoom, s.rolls[index - 1].text2);
    return p;
}

std::vector<std::uint8_t> StatusReply(const PlotsrvSettings& s) {
    const std::string text = s.statusText.substr(0, kStatusTextMax);
    auto p = Packet(0x99, kGood, text.size() + 1);
    std::memcpy(p.data() + kHeader, text.data(), text.size());
    return p;
}

std::vector<std::uint8_t> SpecReply(const PlotsrvSettings& s, unsigned page) {
    const bool more = page + 1 < s.folderPages.size();
    if (page == 0) {
        auto p = Packet(0xB0, kGood, kSpecBody);
        std::uint8_t* b = p.data() + kHeader;
        PutText(b + kSpecModelAt, kSpecModelRoom, s.modelName);
        b[kSpecRollsAt] = static_cast<std::uint8_t>(s.specRollCount);
        PutLong(b + kSpecFlagsAt,
                (s.manualFeed ? kSpecFlagManualFeed : 0u) | (s.folderPages.empty() ? 0u : kSpecFlagFolder));
        if (!s.folderPages.empty())
            std::memcpy(b + kSpecFolderAt, s.folderPages[0].data(), std::min(s.folderPages[0].size(), kSpecFolderRoom));
        b[kSpecMoreAt] = more ? 1 : 0;
        return p;
    }
    if (page >= s.folderPages.size()) return Packet(0xB1, 0x00, 0);
    auto p = Packet(0xB1, kGood, kSpecBody);
    std::uint8_t* b = p.data() + kHeader;
    std::memcpy(b + kSpecLaterFolderAt, s.folderPages[page].data(),
                std::min(s.folderPages[page].size(), kSpecLaterFolderRoom));
    b[kSpecMoreAt] = more ? 1 : 0;
    return p;
}

std::vector<std::uint8_t> LpstatRecordBytes(const PlotsrvSettings& s) {
    std::vector<std::uint8_t> r(kGantstat, 0);
    PutLong(r.data() + kGantstatModelAt, s.modelCode);
    PutText(r.data() + kGantstatStatusAt, kGantstatStatusRoom, s.statusText);
    PutLong(r.data() + kGantstatRollsAt, static_cast<std::uint32_t>(s.trayCount));
    for (std::size_t i = 0; i < s.rolls.size() && i < kGantstatRollSlots; ++i) {
        std::uint8_t* roll = r.data() + kGantstatRollAt + kGantstatRollEntry * i;
        PutText(roll + kGantstatRollText1At, kGantstatRollTextRoom, s.rolls[i].text1);
        PutText(roll + kGantstatRollText2At, kGantstatRollTextRoom, s.rolls[i].text2);
    }
    r[kGantstatFolderTypeAt] = static_cast<std::uint8_t>(s.folderType);
    PutLong(r.data() + kGantstatProgramsAt, static_cast<std::uint32_t>(s.programCount));
    for (std::size_t i = 0; i < s.folderPrograms.size() && i < kGantstatProgramSlots; ++i)
        PutText(r.data() + kGantstatProgramAt + kGantstatProgramEntry * i, kGantstatProgramEntry, s.folderPrograms[i]);
    return r;
}
