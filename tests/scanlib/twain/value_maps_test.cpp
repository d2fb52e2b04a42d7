/*
 * Checks the conversions between list positions and the codes or values behind them, and between
 * float and TW_FIX32. The table tests run each lookup forward and backward through CVyrTwTestPeer,
 * including positions and codes outside the tables. The fixed-point test needs no CVyrTw object,
 * because those two functions are static.
 */
#include <gtest/gtest.h>

#include "tests/scanlib/frame/frame_fixture.h"
#include "tests/scanlib/twain/vyrtw_test_peer.h"

namespace {

using ValueMaps = FrameTest;

TEST_F(ValueMaps, Threshold) {
    CVyrTw tw;
    CVyrTwTestPeer p(tw);
    // Position n gives (n - 9) * 125, so 2 gives -875. Positions outside 1 to 17 give 0, the same
    // value as position 9.
    const std::pair<int, float> toValue[] = {{1, -1000.0f}, {2, -875.0f}, {9, 0.0f}, {17, 1000.0f},
                                             {0, 0.0f},     {18, 0.0f},   {-3, 0.0f}};
    for (const auto& [n, v] : toValue) EXPECT_EQ(p.ThresholdNum2Value(n), v) << n;
    // The way back needs an exact step: 875 / 125 + 9 = 16, while 130 lies between two steps and
    // gives 0, which is no valid position.
    const std::pair<float, int> toNum[] = {{-1000.0f, 1}, {0.0f, 9}, {1000.0f, 17}, {875.0f, 16}, {130.0f, 0},
                                           {0.5f, 0}};
    for (const auto& [v, n] : toNum) EXPECT_EQ(p.ThresholdValue2Num(v), n) << v;
}

TEST_F(ValueMaps, SizeAndLengthTables) {
    CVyrTw tw;
    CVyrTwTestPeer p(tw);
    struct Case {
        int position, mode, code;
    };
    // Mode 0 skips code 5; the other mode lists 24 before 23; 255 = no size.
    const Case sizes[] = {{0, 0, 0},   {4, 0, 4},    {5, 0, 6},   {8, 0, 9},   {9, 0, 14},    {10, 0, 255},
                          {11, 0, 255}, {-1, 0, 255}, {0, 1, 14},  {9, 1, 24},  {10, 1, 23},   {11, 1, 255},
                          {12, 1, 255}, {3, 7, 17}};
    for (const Case& c : sizes) EXPECT_EQ(p.ImageIndex2Size(c.position, c.mode), c.code) << c.position << "/" << c.mode;
    // Here code is the input and position the result. Unknown codes fall back to position 0, and
    // 255 finds position 10 in mode 0 although 11 gives 255 too.
    const Case codes[] = {{0, 0, 0}, {5, 0, 6}, {0, 0, 5}, {9, 0, 14}, {10, 0, 255}, {10, 1, 23}, {9, 1, 24}, {0, 1, 99}};
    for (const Case& c : codes) EXPECT_EQ(p.ImageSize2Index(c.code, c.mode), c.position) << c.code << "/" << c.mode;

    // Codes are position + 11 except at 12 and 13, which are swapped. Anything out of range gives
    // the first entry.
    const std::pair<int, int> lengths[] = {{0, 11}, {11, 22}, {12, 24}, {13, 23}, {16, 27}, {17, 11}, {-1, 11}};
    for (const auto& [position, code] : lengths) EXPECT_EQ(p.LengthIndex2Value(position), code) << position;
    const std::pair<int, int> lengthCodes[] = {{11, 0}, {24, 12}, {23, 13}, {27, 16}, {10, 0}, {28, 0}};
    for (const auto& [code, position] : lengthCodes) EXPECT_EQ(p.LengthValue2Index(code), position) << code;
}

TEST(Fix32, ConversionsRoundToNearestAwayFromZero) {
    struct Case {
        float f;
        TW_INT16 whole;
        TW_UINT16 frac;
    };
    // Frac counts 65536ths upward from Whole, so -0.5 is stored as -1 + 32768/65536.
    const Case cases[] = {{400.0f, 400, 0},       {-1000.0f, -1000, 0}, {0.5f, 0, 32768},
                          {-0.5f, -1, 32768},     {132.25f, 132, 16384}, {1000.0f, 1000, 0}};
    for (const Case& c : cases) {
        const TW_FIX32 v = CVyrTwTestPeer::FloatToFIX32(c.f);
        EXPECT_EQ(v.Whole, c.whole) << c.f;
        EXPECT_EQ(v.Frac, c.frac) << c.f;
        EXPECT_EQ(CVyrTwTestPeer::FIX32ToFloat(v), c.f);
    }
    // Below half a unit of the last place rounds down, at half rounds up.
    EXPECT_EQ(CVyrTwTestPeer::FloatToFIX32(1.0f / 131072.0f).Frac, 1);
    // 65536 / 262144 is 0.25 of a unit and drops to 0; the line before has exactly 0.5 and becomes
    // 1.
    EXPECT_EQ(CVyrTwTestPeer::FloatToFIX32(1.0f / 262144.0f).Frac, 0);
}

}  // namespace
