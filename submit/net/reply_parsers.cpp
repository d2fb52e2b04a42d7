/*
 * Decodes the server's raw replies into numbers and texts, and builds the specification lines that
 * are printed. Bodies of the packet protocol go through the functions taking a body, and
 * FolderLines rewrites a folder text as output lines. The API protocol's record goes through
 * LpstatOf, whose result SpecTextEx turns into text. Nothing is kept between calls. The readers
 * use fixed offsets and get no length, so the caller must hand over the whole 252-byte area or the
 * whole 4632-byte record.
 */
#include "submit/net/reply_parsers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Stops at the first zero or after limit bytes, whichever comes first, so an unterminated field
// does not run into the next one.
std::string TextAt(const std::uint8_t* at, std::size_t limit) {
    const auto* p = reinterpret_cast<const char*>(at);
    return std::string(p, strnlen(p, limit));
}

// Lowest byte first: 02 01 00 00 reads as 0x102. The top byte is widened to unsigned before its
// shift, because a value of 0x80 or more would not fit a signed int.
std::uint32_t LongAt(const std::uint8_t* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// One row of the model table; manualFeed is the very character printed, 'y' or 'n'.
struct ModelEntry {
    std::uint32_t code;
    const char* name;
    int rolls;
    char manualFeed;
};

// 0x113 has no entry: it prints "Unknown".
constexpr ModelEntry kModels[] = {
    {0x100, "MODEL-01", 1, 'y'}, {0x101, "MODEL-02", 1, 'y'}, {0x102, "MODEL-03", 2, 'y'},
    {0x103, "MODEL-04", 2, 'n'}, {0x104, "MODEL-05", 3, 'y'}, {0x105, "MODEL-06", 4, 'y'},
    {0x106, "MODEL-07", 4, 'y'}, {0x107, "MODEL-08", 1, 'y'}, {0x108, "MODEL-09", 2, 'n'},
    {0x109, "MODEL-10", 4, 'n'}, {0x10A, "MODEL-11", 1, 'n'}, {0x10B, "MODEL-12", 2, 'n'},
    {0x10C, "MODEL-13", 3, 'n'}, {0x10D, "MODEL-14", 1, 'y'}, {0x10E, "MODEL-15", 2, 'y'},
    {0x10F, "MODEL-16", 3, 'y'}, {0x110, "MODEL-17", 4, 'y'}, {0x111, "MODEL-18", 4, 'y'},
    {0x112, "MODEL-19", 4, 'y'}, {0x114, "MODEL-20", 4, 'y'}, {0x115, "MODEL-21", 4, 'y'},
    {0x116, "MODEL-22", 4, 'y'}, {0x117, "MODEL-23", 3, 'y'}, {0x118, "MODEL-24", 4, 'y'},
    {0x119, "MODEL-25", 4, 'y'},
};

std::string ModelText(std::uint32_t code) {
    for (const ModelEntry& m : kModels) {
        if (m.code != code) continue;
        // The entries of the table make 38 characters at most, well within the array.
        char text[96];
        std::snprintf(text, sizeof text, "%s\nroll count: %d\nmanual feed: %c\n", m.name, m.rolls, m.manualFeed);
        return text;
    }
    return "Unknown";
}

std::string FolderTableLines(const LpstatInfo& info) {
    switch (info.folderType) {
    case 1: return "folder: FOLDER-A\nfolder mode1: Mode1\nfolder mode2: Mode2\n";
    case 2:
        return "folder: FOLDER-B\nfolder mode1: Program A\nfolder mode2: Program B\n"
               "folder mode3: Program C\nfolder mode4: Standard\n";
    case 3: return "folder: FOLDER-C\n";
    // The one type whose mode names come from the record: LpstatOf fills programs for type 5
    // alone. Modes are numbered from 1, in record order.
    case 5: {
        std::string out = "folder: FOLDER-D\n";
        for (std::size_t i = 0; i < info.programs.size(); ++i)
            out += "folder mode" + std::to_string(i + 1) + ": " + info.programs[i] + "\n";
        return out;
    }
    // Types without a case, such as 0 and 4, add no folder lines.
    default: return {};
    }
}

}  // namespace

std::uint32_t TrayCountOf(const std::uint8_t* body) { return LongAt(body); }

void TrayTextsOf(const std::uint8_t* body, std::string* text1, std::string* text2) {
    *text1 = TextAt(body, 31);
    *text2 = TextAt(body + 32, 31);
}

std::string StatusTextOf(const std::uint8_t* body) { return TextAt(body, 128); }

SpecPage SpecPageOf(const std::uint8_t* body, bool first) {
    SpecPage page;
    // The first page gives up its front to the model (bytes 0 to 31), the roll count (32) and the
    // flags (33 to 36), so its text starts at 37 and has 214 bytes. Later pages use all 251 bytes
    // for text. In both, byte 251 tells whether another page follows.
    if (first) {
        page.model = TextAt(body, 31);
        page.rollCount = body[32];
        page.flags = LongAt(body + 33);
        page.folderText = TextAt(body + 37, 214);
    } else {
        page.folderText = TextAt(body, 251);
    }
    page.more = body[251] != 0;
    return page;
}

// Takes one "key=value" line per round; "Folder=A\r\nFolderMode2=B\n" becomes "folder: A\nfolder
// mode2: B\n". Other keys are skipped without ending the loop.
std::string FolderLines(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto eq = text.find('=');
        // An "=" found after the line end belongs to a later line, so the current line has none.
        // Lines already converted are kept.
        if (end == std::string_view::npos || eq == std::string_view::npos || eq > end) break;
        const std::string_view key = text.substr(0, eq);
        std::string_view value = text.substr(eq + 1, end - eq - 1);
        if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
        if (key == "Folder") {
            out += "folder: " + std::string(value) + "\n";
        } else if (key.substr(0, 10) == "FolderMode" && key.size() > 10) {
            // The mode number comes from the key, not from the line's position. atoi needs a
            // terminated text, hence the copy; a suffix that is no number gives 0 and drops the
            // line.
            const int n = std::atoi(std::string(key.substr(10)).c_str());
            if (n > 0) out += "folder mode" + std::to_string(n) + ": " + std::string(value) + "\n";
        }
        text.remove_prefix(end + 1);
    }
    return out;
}

LpstatInfo LpstatOf(const std::uint8_t* r) {
    LpstatInfo info;
    info.modelCode = LongAt(r + kLpstatModelOffset);
    info.statusText = TextAt(r + kLpstatStatusOffset, kLpstatStatusSize - 1);
    info.rollCount = static_cast<std::int32_t>(LongAt(r + kLpstatRollCountOffset));
    // All four places are read whatever rollCount says; they lie 88 bytes apart, so the second
    // roll starts at 180 + 88 = 268.
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* roll = r + kLpstatRollOffset + kLpstatRollSize * i;
        info.rollText1[i] = TextAt(roll, 31);
        info.rollText2[i] = TextAt(roll + 32, 31);
    }
    info.folderType = r[kLpstatFolderTypeOffset];
    if (info.folderType == 5) {
        // The count comes from the server: never more than the record holds.
        const std::uint32_t count = LongAt(r + kLpstatProgramCountOffset);
        // The cap works out to (4632 - 632) / 40 = 100 programs; a larger count is cut to that.
        const std::size_t n = count < kLpstatMaxPrograms ? count : kLpstatMaxPrograms;
        for (std::size_t i = 0; i < n; ++i)
            info.programs.push_back(TextAt(r + kLpstatProgramOffset + kLpstatProgramSize * i, kLpstatProgramSize - 1));
    }
    return info;
}

std::string SpecTextEx(const LpstatInfo& info) { return "model: " + ModelText(info.modelCode) + FolderTableLines(info); }
