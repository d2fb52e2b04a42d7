// The records plotsrv answers with, laid out from the server's side: each
// record's size and each field's offset are the server's own, so that a
// wrong offset in vyrprint's reader shows against them instead of hiding in
// a layout both share.
#pragma once

#include <cstddef>

namespace replies {

// Every status-channel packet: command, sub-code, 16-bit body length.
inline constexpr std::size_t kHeader = 4;
inline constexpr unsigned char kGood = 0x10;  // the sub-code of a good answer

// 9A: the tray count (a 32-bit number) or one tray's two roll texts.
inline constexpr std::size_t kTrayCountBody = 4;
inline constexpr std::size_t kTrayTextRoom = 32;  // each text with its terminator
inline constexpr std::size_t kTrayText1At = 0;
inline constexpr std::size_t kTrayText2At = 32;
inline constexpr std::size_t kTrayBody = 64;

// 99: the plotter status text and its terminator.
inline constexpr std::size_t kStatusTextMax = 128;

// B0 (page 0) and B1 (later pages): one fixed body each.
inline constexpr std::size_t kSpecBody = 252;
inline constexpr std::size_t kSpecModelAt = 0;
inline constexpr std::size_t kSpecModelRoom = 32;
inline constexpr std::size_t kSpecRollsAt = 32;  // one byte
inline constexpr std::size_t kSpecFlagsAt = 33;  // 32 bits
inline constexpr unsigned kSpecFlagManualFeed = 1;
inline constexpr unsigned kSpecFlagFolder = 2;
inline constexpr std::size_t kSpecFolderAt = 37;
inline constexpr std::size_t kSpecFolderRoom = 214;
inline constexpr std::size_t kSpecLaterFolderAt = 0;
inline constexpr std::size_t kSpecLaterFolderRoom = 251;
inline constexpr std::size_t kSpecMoreAt = 251;  // non-zero: another page follows

// The API protocol's status record, sent after the first 19 00 block.
inline constexpr std::size_t kGantstat = 4632;
inline constexpr std::size_t kGantstatModelAt = 4;
inline constexpr std::size_t kGantstatStatusAt = 48;
// The status text's room ends where the roll count begins.
inline constexpr std::size_t kGantstatRollsAt = 176;
inline constexpr std::size_t kGantstatStatusRoom = kGantstatRollsAt - kGantstatStatusAt;
inline constexpr std::size_t kGantstatRollAt = 180;
inline constexpr std::size_t kGantstatRollEntry = 88;
inline constexpr std::size_t kGantstatRollSlots = 4;
inline constexpr std::size_t kGantstatRollText1At = 0;  // within an entry
inline constexpr std::size_t kGantstatRollText2At = 32;
inline constexpr std::size_t kGantstatRollTextRoom = 32;
inline constexpr std::size_t kGantstatFolderTypeAt = 621;  // one byte
inline constexpr std::size_t kGantstatProgramsAt = 628;    // the count, 32 bits
inline constexpr std::size_t kGantstatProgramAt = 632;
inline constexpr std::size_t kGantstatProgramEntry = 40;
inline constexpr std::size_t kGantstatProgramSlots = (kGantstat - kGantstatProgramAt) / kGantstatProgramEntry;

}  // namespace replies
