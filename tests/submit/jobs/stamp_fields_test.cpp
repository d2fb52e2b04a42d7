// Stamp text fields: the workstation's fields filled, the server's kept or
// turned into the characters they can print, and the capacity's cut.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "submit/jobs/stamp_fields.h"
#include "submit/jobs/string_list.h"

namespace {

// The tests run ExpandStampText and the string list on small inputs and compare the whole results.
// Expand fills a StampFieldSource with fixed values, among them a file time built here, runs one
// text in one mode and returns the buffer, while the capacity test also calls the function
// directly to see its return value. The file time is local time: tm_isdst = -1 lets mktime decide
// on daylight saving, so the hour is not shifted when read back.
struct stat ModifiedAt(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    struct stat st{};
    st.st_mtime = std::mktime(&tm);
    return st;
}

// The buffer is zeroed and one byte larger than capacity. start is copied in first because the
// function appends to what it finds. entry is static, so the address given to f.FileInfo stays
// valid.
std::string Expand(const std::string& text, int mode, unsigned capacity = 1024, const char* start = "") {
    static const struct stat entry = ModifiedAt(2000, 11, 19, 9, 5, 3);
    StampFieldSource f;
    f.FileName = "A1.plt";
    f.UserName = "ann";
    f.ComputerName = "ws7";
    f.Distribution = "Dept 7\n";
    f.FileInfo = &entry;
    f.FileNumber = 3;
    std::vector<char> out(capacity + 1, '\0');
    std::strcpy(out.data(), start);
    ExpandStampText(out.data(), text.c_str(), capacity, f, mode);
    return out.data();
}

TEST(ExpandStampText, FieldsOfBothModes) {
    struct Case {
        std::string text;
        int mode;
        std::string want;
    };
    // Numbers have no leading zeros, and date, time and file number each end in a space: 3 gives
    // "3 ". Field names match by exact case, so <%Filename%> stays as text.
    const std::vector<Case> cases = {
        {"Drawing <%FileName%> <%FileDate%>", kStampForServer, "Drawing A1.plt Nov/19/2000 "},
        {"<%FileTime%>", kStampForServer, "9:5:3 "},
        {"<%FileNumber%><%UserName%>@<%ComputerName%>", kStampForServer, "3 ann@ws7"},
        {"<%Date%> page <%PageNumber%>", kStampForServer, "<%Date%> page <%PageNumber%>"},
        {"<%Time%><%Distribution%>", kStampForServer, "<%Time%><%Distribution%>"},
        {"<%Date%> page <%PageNumber%>", kStampCharacters,
         "0123456789JanFebMarAprMayJunJulAugSepOctNovDec/ page 0123456789"},
        {"<%Time%>|<%Distribution%>", kStampCharacters, "0123456789:|Dept 7\n"},
        {"<%FileName%>", kStampCharacters, "A1.plt"},
        {"<%Filename%> <a> <%", kStampForServer, "<%Filename%> <a> <%"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text, c.mode), c.want) << c.text;
}

TEST(ExpandStampText, CapacityCutsBeforeAFieldThatDoesNotFit) {
    // 10 bytes: at most 9 characters; "ab" + "A1.plt" is 8, so the walk stops at 9 - 1.
    EXPECT_EQ(Expand("ab<%FileName%>cd", kStampForServer, 10), "abA1.pltc");
    EXPECT_EQ(Expand("abc<%FileName%>d", kStampForServer, 10), "abc");  // 3 + 6 = 9 is not below 9
    EXPECT_EQ(Expand("0123456789", kStampForServer, 5), "0123");
    // Appended to what the destination holds; a full destination adds nothing.
    EXPECT_EQ(Expand("x<%FileNumber%>", kStampCharacters, 1024, " "), " x3 ");
    StampFieldSource none;
    char full[4] = "abc";
    EXPECT_EQ(ExpandStampText(full, "x", 3, none, kStampForServer), 0u);
    char empty[8] = "";
    // One character is added but 2 comes back, one more than the length; the full buffer above
    // gives 0.
    EXPECT_EQ(ExpandStampText(empty, "<%FileName%><%FileDate%>q", 8, none, kStampForServer), 2u);  // missing sources give nothing
    EXPECT_STREQ(empty, "q");
}

// Positions count from 1, and a text already stored gets its old position back. Position 2 must
// read the same after the buffer has grown.
TEST(StringListTest, PositionsAreStableAndTheBufferGrows) {
    StringList list;
    EXPECT_EQ(FindOrAppend(list, "1 a.plt"), 1);
    EXPECT_EQ(FindOrAppend(list, "2 b.plt"), 2);
    EXPECT_EQ(FindOrAppend(list, "1 a.plt"), 1);
    const std::string big(3000, 'x');
    EXPECT_EQ(FindOrAppend(list, big), 3);
    EXPECT_EQ(FindOrAppend(list, big + "y"), 4);  // past the first 4096 bytes
    EXPECT_EQ(list.At(2), "2 b.plt");
    EXPECT_EQ(list.At(4), big + "y");
    EXPECT_EQ(list.At(5), "");
    EXPECT_EQ(FindOrAppend(list, ""), 0);  // would end the list
}

}  // namespace
