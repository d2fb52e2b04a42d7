#include <gtest/gtest.h>

#include <string>

#include "drawgen/drawgen.h"

namespace drawgen {
namespace {

TEST(PaperSize, PixelsAtAResolution) {
    struct Case {
        const char* name;
        int dpi;
        int width, height;
    };
    // Lengths are rounded to the nearest pixel: A4 is 210 mm wide, and 210 / 25.4 * 200 = 1653.5
    // gives 1654. At 127 dpi a millimetre is exactly 5 pixels, hence 1050 x 1485. The names also
    // show that letter case does not matter, in the suffix either.
    const Case cases[] = {
        {"A4", 200, 1654, 2339},      {"a4-l", 200, 2339, 1654},   {"A0", 200, 6622, 9362},
        {"A1", 400, 9354, 13244},     {"A3", 300, 3508, 4961},     {"A2-L", 100, 2339, 1654},
        {"A4", 127, 1050, 1485},      {"ANSI-A", 200, 1700, 2200}, {"ansi-e-L", 400, 17600, 13600},
        {"ANSI-D", 300, 6600, 10200}, {"Ansi-C", 200, 3400, 4400}, {"ANSI-B-l", 600, 10200, 6600},
        {"ANSI-A", 1, 9, 11},  // 8.5 pixels rounds up
    };
    for (const Case& c : cases) {
        const auto size = FindPaperSize(c.name);
        ASSERT_TRUE(size.has_value()) << c.name;
        const PixelSize px = PaperPixels(*size, c.dpi);
        EXPECT_EQ(px.width, c.width) << c.name << " at " << c.dpi;
        EXPECT_EQ(px.height, c.height) << c.name << " at " << c.dpi;
    }
}

TEST(PaperSize, TableFollowsTheSeriesRules) {
    const auto table = PaperSizes();
    ASSERT_EQ(table.size(), 10u);
    for (const PaperSize& size : table) {
        // The table holds upright sheets only; landscape comes from the suffix or from
        // Landscape().
        EXPECT_LT(size.width, size.height) << size.name;
        EXPECT_FALSE(size.landscape) << size.name;
        const auto found = FindPaperSize(size.name);
        ASSERT_TRUE(found.has_value()) << size.name;
        EXPECT_EQ(found->name, size.name);
    }
    // ISO A: the next size halves the long side, rounded down; ANSI: the next
    // size doubles the short side.
    for (int i = 0; i + 1 < 5; ++i) {
        // A0 is 841 x 1189, so A1 must be 1189 / 2 = 594 wide and 841 high.
        const auto a = *FindPaperSize("A" + std::to_string(i));
        const auto b = *FindPaperSize("A" + std::to_string(i + 1));
        EXPECT_EQ(b.width, a.height / 2) << b.name;
        EXPECT_EQ(b.height, a.width) << b.name;
    }
    for (char c = 'A'; c < 'E'; ++c) {
        // Sizes are in tenths of an inch: ANSI-A is 85 x 110, so ANSI-B must be 110 x 170. The
        // loop stops before 'E', which has no successor.
        const auto a = *FindPaperSize(std::string("ANSI-") + c);
        const auto b = *FindPaperSize(std::string("ANSI-") + static_cast<char>(c + 1));
        EXPECT_EQ(b.width, a.height) << b.name;
        EXPECT_EQ(b.height, 2 * a.width) << b.name;
    }
    // The rules above would also hold for a series with another starting size, so one sheet of
    // each series is pinned.
    const auto a0 = *FindPaperSize("A0");
    EXPECT_EQ(a0.unit, PaperUnit::Millimetre);
    EXPECT_EQ(a0.width, 841);
    EXPECT_EQ(a0.height, 1189);
    const auto ansiA = *FindPaperSize("ANSI-A");
    EXPECT_EQ(ansiA.unit, PaperUnit::TenthInch);
    EXPECT_DOUBLE_EQ(ansiA.WidthMm(), 215.9);
    EXPECT_DOUBLE_EQ(ansiA.HeightMm(), 279.4);
}

TEST(PaperSize, LandscapeSwapsOnce) {
    const PaperSize portrait = *FindPaperSize("A3");
    const PaperSize landscape = Landscape(portrait);
    EXPECT_TRUE(landscape.landscape);
    EXPECT_EQ(landscape.width, 420);
    EXPECT_EQ(landscape.height, 297);
    // A sheet that already lies on its side stays as it is; a second call does not turn it back.
    const PaperSize twice = Landscape(landscape);
    EXPECT_EQ(twice.width, 420);
    EXPECT_EQ(twice.height, 297);
    const PaperSize byName = *FindPaperSize("A3-L");
    EXPECT_EQ(byName.width, 420);
    EXPECT_TRUE(byName.landscape);
    // The suffix is not part of the name; only the landscape flag tells the two sheets apart by
    // more than their sides.
    EXPECT_EQ(byName.name, "A3");
}

TEST(PaperSize, UnknownNames) {
    // Near misses: a doubled suffix, a suffix without its hyphen or without a name, stray blanks.
    // The lookup must match the whole text.
    for (const char* name :
         {"", "A5", "B4", "ANSI", "ANSI-F", "ANSI-", "A4-LL", "A4L", "-L", "A4 ", " A4", "Letter", "ANSIA"}) {
        EXPECT_FALSE(FindPaperSize(name).has_value()) << "'" << name << "'";
    }
}

}  // namespace
}  // namespace drawgen
