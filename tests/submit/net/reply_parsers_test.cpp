// The reply parsers on replies that a server may get wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "submit/net/reply_parsers.h"

namespace {

struct FolderCase {
    const char* name;
    std::string text;
    std::string lines;
};

// The suite name is no more than a label for the table of replies below; the value of a test is
// one FolderCase.
class FolderText : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderText, GivesTheFolderAndProgramLines) {
    EXPECT_EQ(FolderLines(GetParam().text), GetParam().lines);
}

// Keys other than Folder and FolderMode with a positive number are passed over, and reading goes
// on: FolderMode12 gives "folder mode12". A line without '=' or without its line end stops the
// reading instead, so whatever came before it is kept and the rest is lost. In
// "Folder=FX\njunk\nFolderMode1=Fan\n" the Fan line is therefore not reached.
INSTANTIATE_TEST_SUITE_P(
    Texts, FolderText,
    ::testing::Values(
        FolderCase{"Full", "Folder=FX\nFolderMode1=Fan\nFolderMode2=Roll\n",
                   "folder: FX\nfolder mode1: Fan\nfolder mode2: Roll\n"},
        FolderCase{"OtherKeysSkipped", "Speed=3\nFolder=FX\nColour=no\n", "folder: FX\n"},
        FolderCase{"ModeZeroAndNoNumberSkipped", "FolderMode0=A\nFolderMode=B\nFolderModeX=C\nFolderMode12=D\n",
                   "folder mode12: D\n"},
        FolderCase{"EndsAtALineWithoutEquals", "Folder=FX\njunk\nFolderMode1=Fan\n", "folder: FX\n"},
        FolderCase{"EndsAtALineWithoutLineEnd", "Folder=FX\nFolderMode1=Fan", "folder: FX\n"},
        FolderCase{"EqualsOnlyInALaterLine", "abc\nFolder=FX\n", ""},
        FolderCase{"CarriageReturnsDropped", "Folder=FX\r\n", "folder: FX\n"},
        FolderCase{"Empty", "", ""}),
    [](const auto& p) { return p.param.name; });

TEST(SpecPage, FieldsStayInsideTheirPlacesWithoutTerminators) {
    std::vector<std::uint8_t> body(252, 'A');
    body[32] = 6;
    body[33] = 3;
    body[34] = body[35] = body[36] = 0;
    body[251] = 1;
    const SpecPage first = SpecPageOf(body.data(), true);
    EXPECT_EQ(first.model, std::string(31, 'A'));
    EXPECT_EQ(first.rollCount, 6);
    EXPECT_EQ(first.flags, 3u);
    EXPECT_EQ(first.folderText, std::string(214, 'A'));
    EXPECT_TRUE(first.more);
    const std::vector<std::uint8_t> full(252, 'B');
    const SpecPage later = SpecPageOf(full.data(), false);
    EXPECT_EQ(later.folderText.size(), 251u);
}

TEST(Lpstat, CountsAndTextsAreBoundByTheRecord) {
    // A 4632-byte record of folder type 5 that claims 0xFFFFFFFF programs:
    // 100 slots of 40 bytes from 632 fit.
    std::vector<std::uint8_t> record(4632, 'z');
    record[621] = 5;
    std::memset(record.data() + 628, 0xFF, 4);
    const LpstatInfo info = LpstatOf(record.data());
    EXPECT_EQ(info.programs.size(), 100u);
    EXPECT_EQ(info.programs.back(), std::string(39, 'z'));
    EXPECT_EQ(info.statusText.size(), 255u);
    EXPECT_EQ(info.rollText1[3].size(), 31u);
}

struct ModelCase {
    const char* name;
    std::uint32_t model;
    int folderType;
    std::vector<std::string> programs;
    std::string text;
};

class SpecEx : public ::testing::TestWithParam<ModelCase> {};

TEST_P(SpecEx, ModelAndFolderTables) {
    const ModelCase c = GetParam();
    LpstatInfo info;
    info.modelCode = c.model;
    info.folderType = c.folderType;
    info.programs = c.programs;
    EXPECT_EQ(SpecTextEx(info), c.text);
}

// The model number does not follow the code by one fixed offset: 0x10A gives 11, but 0x119 gives
// 25. Unknown codes yield neither a line end nor the roll count and feed lines, so the folder line
// joins directly. Types 1 and 2 bring their own mode names, type 5 takes them from programs, and
// type 9 ignores programs.
INSTANTIATE_TEST_SUITE_P(
    Tables, SpecEx,
    ::testing::Values(
        ModelCase{"Model06", 0x105, 4, {}, "model: MODEL-06\nroll count: 4\nmanual feed: y\n"},
        ModelCase{"Model04NoManualFeed", 0x103, 3, {}, "model: MODEL-04\nroll count: 2\nmanual feed: n\nfolder: FOLDER-C\n"},
        ModelCase{"Model25", 0x119, 0, {}, "model: MODEL-25\nroll count: 4\nmanual feed: y\n"},
        ModelCase{"Code113IsUnknownWithoutLineEnd", 0x113, 1, {},
                  "model: Unknownfolder: FOLDER-A\nfolder mode1: Mode1\nfolder mode2: Mode2\n"},
        ModelCase{"OtherCodeUnknown", 0x200, 0, {}, "model: Unknown"},
        ModelCase{"FolderB", 0x100, 2, {},
                  "model: MODEL-01\nroll count: 1\nmanual feed: y\nfolder: FOLDER-B\nfolder mode1: Program A\n"
                  "folder mode2: Program B\nfolder mode3: Program C\nfolder mode4: Standard\n"},
        ModelCase{"FolderDWithoutPrograms", 0x113, 5, {}, "model: Unknownfolder: FOLDER-D\n"},
        ModelCase{"FolderDPrograms", 0x10A, 5, {"Fan", "Cross"},
                  "model: MODEL-11\nroll count: 1\nmanual feed: n\nfolder: FOLDER-D\nfolder mode1: Fan\nfolder mode2: Cross\n"},
        ModelCase{"OtherFolderType", 0x10A, 9, {"ignored"}, "model: MODEL-11\nroll count: 1\nmanual feed: n\n"}),
    [](const auto& p) { return p.param.name; });

}  // namespace
