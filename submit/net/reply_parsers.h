// Reading the print server's status and specification replies. Every
// field is read within its place in the reply and every text is cut at its
// field's end, whether the server terminated it or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bodies of the status channel's replies are read at fixed positions of a
// zero-cleared 252-byte area, so a reply shorter than a field reads zeros.
inline constexpr std::size_t kReplyBodyArea = 252;

std::uint32_t TrayCountOf(const std::uint8_t* body);
void TrayTextsOf(const std::uint8_t* body, std::string* text1, std::string* text2);
std::string StatusTextOf(const std::uint8_t* body);  // at most 128 characters

struct SpecPage {
    std::string model;        // page 0 only
    int rollCount = 0;        // page 0 only
    std::uint32_t flags = 0;  // page 0 only: bit 0 manual feed, bit 1 folder text present
    std::string folderText;
    bool more = false;
};
inline constexpr std::uint32_t kSpecManualFeed = 1;
inline constexpr std::uint32_t kSpecFolderText = 2;
SpecPage SpecPageOf(const std::uint8_t* body, bool first);

// "folder: %s\n" and "folder mode%d: %s\n" lines of a folder text; it ends
// at its first zero, or a line without "=" or without line end.
std::string FolderLines(std::string_view text);

// The API protocol's status record.
inline constexpr std::size_t kLpstatRecordSize = 4632;
inline constexpr std::size_t kLpstatModelOffset = 4;
inline constexpr std::size_t kLpstatStatusOffset = 48;
inline constexpr std::size_t kLpstatStatusSize = 256;
inline constexpr std::size_t kLpstatRollCountOffset = 176;
inline constexpr std::size_t kLpstatRollOffset = 180;
inline constexpr std::size_t kLpstatRollSize = 88;
inline constexpr std::size_t kLpstatFolderTypeOffset = 621;
inline constexpr std::size_t kLpstatProgramCountOffset = 628;
inline constexpr std::size_t kLpstatProgramOffset = 632;
inline constexpr std::size_t kLpstatProgramSize = 40;
inline constexpr std::size_t kLpstatMaxPrograms = (kLpstatRecordSize - kLpstatProgramOffset) / kLpstatProgramSize;

struct LpstatInfo {
    std::uint32_t modelCode = 0;
    std::string statusText;  // 255 characters at most
    std::int32_t rollCount = 0;
    std::string rollText1[4];
    std::string rollText2[4];
    int folderType = 0;
    std::vector<std::string> programs;  // folder type 5, as many as the record holds
};
LpstatInfo LpstatOf(const std::uint8_t* record);  // kLpstatRecordSize bytes

// "model: " with the model table's text and the folder table's lines.
std::string SpecTextEx(const LpstatInfo& info);
