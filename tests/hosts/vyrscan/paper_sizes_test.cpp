// Size names to the scanner's list positions in both size modes.
#include "hosts/vyrscan/paper_sizes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Resolves size names to the two list positions the scanner expects, or to a refusal, row by row.
// A row holds the request, the scanner's size mode and length control, and the outcome: with
// nImageSize at -1 only the error text is compared, otherwise only the two positions.
struct SizeCase {
    const char* name;
    Orientation orientation;
    int lengthMm;
    int sizeMode;
    LengthControl lengthControl;
    int nImageSize;  // -1: refused
    int nImageLength;
    const char* error;  // part of the refusal
};

constexpr auto P = Orientation::Portrait;
constexpr auto L = Orientation::Landscape;
constexpr auto S = LengthControl::Synchro;
constexpr auto F = LengthControl::FixedForm;

TEST(VyrscanPaperSizes, NamesGiveTheListPositionsOfTheSizeMode) {
    // A length of 0 means that none was given. Sheets such as A3 then bring their own, while 8.5in
    // and ARCH-E are refused under fixed form. Turning swaps the sides in mode 1: A4 upright has
    // width position 10, but turned it lies on its 297 mm side and gets position 7, the same as A3
    // upright.
    const std::vector<SizeCase> cases = {
        // Size mode 0: whole sheets; the second field is the landscape flag.
        {"A0", P, 0, 0, S, 0, 0, ""},
        {"a1", P, 0, 0, S, 1, 0, ""},
        {"A4", P, 0, 0, F, 4, 0, ""},
        {"B1", P, 0, 0, S, 5, 0, ""},  // after the gap in the scanner's codes
        {"B4", P, 0, 0, S, 8, 0, ""},
        {"ARCH-E", P, 0, 0, S, 9, 0, ""},
        {"auto", P, 0, 0, S, 10, 0, ""},
        {"A3", L, 0, 0, F, 3, 1, ""},
        {"B2", L, 0, 0, F, 6, 1, ""},
        {"A3", L, 0, 0, S, -1, 0, "--landscape needs --fixed-form"},
        {"A0", L, 0, 0, F, -1, 0, "A0 does not turn"},
        {"B1", L, 0, 0, F, -1, 0, "B1 does not turn"},
        {"auto", L, 0, 0, F, -1, 0, "does not turn"},
        {"36in", P, 0, 0, S, -1, 0, "is a width of size mode 1"},
        {"A3", P, 420, 0, F, -1, 0, "--length needs a scanner in size mode 1"},
        // Size mode 1: a width position and a length position.
        {"A3", P, 0, 1, F, 7, 4, ""},
        {"A3", L, 0, 1, F, 5, 2, ""},
        {"A1", P, 0, 1, S, 3, 8, ""},
        {"A0", P, 0, 1, F, 1, 10, ""},
        {"A4", P, 0, 1, F, 10, 2, ""},
        {"A4", L, 0, 1, F, 7, 0, ""},
        {"B1", P, 0, 1, F, 2, 9, ""},
        {"B4", L, 0, 1, F, 6, 1, ""},
        {"36in", P, 5000, 1, F, 0, 15, ""},
        {"8.5in", P, 1500, 1, F, 9, 12, ""},  // 1500 before 2000 in the list
        {"8.5in", P, 2000, 1, F, 9, 13, ""},
        {"8.5in", P, 0, 1, S, 9, 10, ""},  // synchro: the length does not count
        {"auto", P, 0, 1, S, 11, 10, ""},
        {"A3", P, 10000, 1, F, 7, 16, ""},
        {"8.5in", P, 0, 1, F, -1, 0, "needs --length MM"},
        {"ARCH-E", P, 0, 1, F, -1, 0, "needs --length MM"},
        {"A0", L, 0, 1, F, -1, 0, "A0 turned is 1189 mm wide"},
        {"36in", L, 0, 1, S, -1, 0, "--landscape needs a sheet size"},
        {"A3", P, 333, 1, F, -1, 0, "--length 333 is not a length"},
        {"C5", P, 0, 1, F, -1, 0, "unknown size 'C5'"},
    };
    for (const SizeCase& c : cases) {
        SizeRequest request{c.name, c.orientation, c.lengthMm};
        // No row expects -7, so a call that reports success without setting both positions fails
        // the comparison.
        SizePositions pos{-7, -7};
        std::string error;
        const bool ok = ResolvePaperSize(request, c.sizeMode, c.lengthControl, &pos, &error);
        const std::string label = std::string(c.name) + (c.orientation == L ? "-L" : "") + " len " +
                                  std::to_string(c.lengthMm) + " mode " + std::to_string(c.sizeMode);
        // After a refusal the positions are not looked at, so the test sets no rule for what they
        // hold then.
        if (c.nImageSize < 0) {
            EXPECT_FALSE(ok) << label;
            EXPECT_NE(error.find(c.error), std::string::npos) << label << ": " << error;
        } else {
            // Stops the test at a wrong refusal and prints its reason, since comparing untouched
            // positions would only add noise.
            ASSERT_TRUE(ok) << label << ": " << error;
            EXPECT_EQ(pos.nImageSize, c.nImageSize) << label;
            EXPECT_EQ(pos.nImageLength, c.nImageLength) << label;
        }
    }
}

}  // namespace
