/*
 * Checks how output file names are chosen: FindFreeName counts up from a base name until no
 * directory entry has the result, MakeTifName turns a source path into a .tif name in the same
 * directory, and NextBatchName takes names from a batch list. The first two run against real
 * files, since their answer depends on what is present. NextBatchName works on entries built in
 * memory, and its index argument carries the position from one call to the next while bUsed marks
 * the entry in use.
 */
#include "scanlib/acquire/file_naming.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_fs.h"

namespace {

TEST(FindFreeName, FirstFreeNumberKeepsTheDigitCount) {
    struct Case {
        std::string baseName;
        std::vector<std::string> present;  // names without the extension
        std::string expected;
    };
    // Trailing digits are counted up and padded to their old width: "sheet0099" is "sheet" plus
    // 0099, and 99 + 1 in four digits gives "sheet0100". A name without digits is tried bare
    // first, then with 0, 1 and so on. For "19999999" the prefix is "1" and 9999999 + 1 needs an
    // eighth digit, hence "110000000".
    const Case cases[] = {
        {"Data001", {}, "Data001"},
        {"Data001", {"Data001", "Data002"}, "Data003"},
        {"Data001", {"Data002"}, "Data001"},  // a gap before the start is not looked at
        {"plan", {}, "plan"},
        {"plan", {"plan"}, "plan0"},
        {"plan", {"plan", "plan0", "plan1"}, "plan2"},
        {"plan", {"plan0"}, "plan"},
        {"sheet0099", {"sheet0099"}, "sheet0100"},
        {"x999", {"x999"}, "x1000"},
        {"", {}, "Data001"},
        {"", {"Data001"}, "Data002"},
        {"007", {"007"}, "008"},  // all digits: the prefix is empty
        // Only the last 7 digits are numbered; the first stays as the prefix.
        {"12345678", {}, "12345678"},
        {"12345678", {"12345678"}, "12345679"},
        {"19999999", {"19999999"}, "110000000"},
        // Only the file-name part counts; the directory comes from dir.
        {"/elsewhere/scans/sheet0099.jpg", {"sheet0099"}, "sheet0100"},
        {"C:\\scans\\in\\Data005.tif", {"Data005"}, "Data006"},
        {"mixed\\dir/page12.tif", {}, "page12"},
        {"sub/", {}, "Data001"},  // no file-name part
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const std::string& name : c.present) WriteText(dir.File(name + ".tif"), "x");
        EXPECT_EQ(FindFreeName(c.baseName, dir.path() + "/", ".tif"), dir.File(c.expected + ".tif"))
            << "base name \"" << c.baseName << "\"";
    }
}

TEST(FindFreeName, AnyDirectoryEntryTakesTheName) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("Data001.tif").c_str(), 0755), 0);
    // The link's target does not exist, so a lookup that follows links would take Data002.tif for
    // free. The link itself has to count.
    ASSERT_EQ(::symlink(dir.File("missing/target").c_str(), dir.File("Data002.tif").c_str()), 0);
    WriteText(dir.File("Data003"), "x");  // another extension does not count
    EXPECT_EQ(FindFreeName("Data001", dir.path() + "/", ".tif"), dir.File("Data003.tif"));
}

TEST(FindFreeName, LongBaseNameIsKeptWhole) {
    TempDir dir;
    // With two digits and ".tif" the name has 306 bytes, above the usual Linux limit of 255, and
    // it must come back without being cut.
    const std::string prefix(300, 'p');
    const std::string result = FindFreeName(prefix + "01", dir.path() + "/", ".tif");
    EXPECT_EQ(result, dir.File(prefix + "01.tif"));  // too long to exist, so free
}

TEST(MakeTifName, SiblingOrFreeNumberedName) {
    struct Case {
        std::string path;                  // relative to the test directory
        std::vector<std::string> present;  // files in the test directory
        std::string expected;
    };
    // When the sibling .tif is taken, the search starts at Data001 and drops the source's own
    // name, so "page" becomes Data001 and not page0. The source need not exist, as several cases
    // leave it out.
    const Case cases[] = {
        {"page.jpg", {"page.jpg"}, "page.tif"},
        {"page", {}, "page.tif"},
        {"page.jpg", {"page.jpg", "page.tif"}, "Data001.tif"},
        {"page.jpg", {"page.tif", "Data001.tif", "Data002.tif"}, "Data003.tif"},
        {"Data001.jpg", {"Data001.tif"}, "Data002.tif"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const std::string& name : c.present) WriteText(dir.File(name), "x");
        EXPECT_EQ(MakeTifName(dir.File(c.path)), dir.File(c.expected)) << c.path;
    }
}

class NextBatchNameTest : public ::testing::Test {
protected:
    void Add(const char* name, int enable) {
        auto entry = std::make_unique<BatchEntry>();
        entry->strEntryName = name;
        entry->nEnable = enable;
        entry->bUsed = 1;  // left over from an earlier page
        list.Entries().push_back(std::move(entry));
    }
    // Because Add starts each mark at 1, a 0 here proves that a call visited the entry and did not
    // choose it.
    std::vector<int> Used() const {
        std::vector<int> used;
        for (const auto& e : list.Entries()) used.push_back(e->bUsed);
        return used;
    }

    CBatchFileCtrl list;
    // The expected names join strDir, the entry name and strExt; strName appears in none of them.
    ScanSetData data{.strDir = "/out/", .strName = "Data001", .strExt = ".tif"};
};

TEST_F(NextBatchNameTest, TakesEnabledEntriesInTurnAndSkipsDisabledOnes) {
    Add("A", 1);
    Add("B", 0);
    Add("C", 1);
    int index = 0;

    EXPECT_EQ(NextBatchName(list, index, 3, data), "/out/A.tif");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Used(), (std::vector<int>{1, 1, 1}));  // entries after the chosen one are not visited

    // The walk begins at the first entry again: A, already taken, and B, disabled, are cleared,
    // and C is chosen. The index moves from 1 past B to 3.
    EXPECT_EQ(NextBatchName(list, index, 2, data), "/out/C.tif");
    EXPECT_EQ(index, 3);
    EXPECT_EQ(Used(), (std::vector<int>{0, 0, 1}));

    // Index 3 is past the last entry, so there is no name although one scan remains, and C's mark
    // is cleared too.
    EXPECT_EQ(NextBatchName(list, index, 1, data), "");
    EXPECT_EQ(index, 3);
    EXPECT_EQ(Used(), (std::vector<int>{0, 0, 0}));
}

// BatchFileRead counts a flag of 2 as enabled, so its count can be higher than the number of names
// handed out here.
TEST_F(NextBatchNameTest, OnlyFlagOneIsScanned) {
    Add("A", 2);
    Add("B", 1);
    int index = 0;
    EXPECT_EQ(NextBatchName(list, index, 1, data), "/out/B.tif");
    EXPECT_EQ(index, 2);
}

// A list file is outside input: its names stay inside the output folder.
TEST_F(NextBatchNameTest, NamesThatLeaveTheFolderAreSkipped) {
    // Six names are refused, the backslash one included although Linux allows that character in a
    // file name. Taking "ok" then leaves the index at 7.
    for (const char* bad : {"../up", "sub/name", "a\\b", "..", ".", ""}) Add(bad, 1);
    Add("ok", 1);
    int index = 0;
    EXPECT_EQ(NextBatchName(list, index, 7, data), "/out/ok.tif");
    EXPECT_EQ(index, 7);
}

TEST_F(NextBatchNameTest, ListNotInUseLeavesEverythingAlone) {
    Add("A", 1);
    struct Case {
        int index;
        int scanRemain;
    };
    // No scans remaining, or a negative index, means the list is not in use. Even the clearing of
    // old marks is left out then, so bUsed stays 1.
    const Case cases[] = {{0, -1}, {0, 0}, {-1, 3}};
    for (const Case& c : cases) {
        int index = c.index;
        EXPECT_EQ(NextBatchName(list, index, c.scanRemain, data), "") << c.index << "/" << c.scanRemain;
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(Used(), std::vector<int>{1});
    }
}

TEST_F(NextBatchNameTest, EmptyListGivesNoName) {
    int index = 0;
    EXPECT_EQ(NextBatchName(list, index, 5, data), "");
    EXPECT_EQ(index, 0);
}

}  // namespace
