// Host list positions ↔ the scanner's codes.
#include <array>

#include "scanlib/frame/vyrtw.h"

namespace {

// Ends both size tables and is also the answer for a position outside them.
constexpr int kNoSize = 255;

// Size codes by list position; mode 0 skips 5, the other mode lists 24
// before 23.
constexpr std::array<int, 11> kSizesMode0 = {0, 1, 2, 3, 4, 6, 7, 8, 9, 14, kNoSize};
constexpr std::array<int, 12> kSizesModeOther = {14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 23, kNoSize};
constexpr std::array<int, 17> kLengths = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 23, 25, 26, 27};

// The sign is tested before the cast, since a negative position would turn into a huge index.
template <std::size_t N>
int CodeAt(const std::array<int, N>& table, int position, int fallback) {
    return position >= 0 && static_cast<std::size_t>(position) < N ? table[static_cast<std::size_t>(position)]
                                                                    : fallback;
}

// An unknown code gives 0, which cannot be told from a match on the first entry.
template <std::size_t N>
int PositionOf(const std::array<int, N>& table, int code) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == code) return static_cast<int>(i);
    }
    return 0;
}

}  // namespace

// Every output format is written with a zero bit as white.
int CVyrTw::GetFlavorValue(const char* /*extension*/) { return 0; }

// Steps 1 to 17 run from -1000 to 1000 by 125: step 11 gives 250. Step 9 gives 0, the same as a
// step out of range.
float CVyrTw::ThresholdNum2Value(int n) {
    return n >= 1 && n <= 17 ? static_cast<float>(-1000 + 125 * (n - 1)) : 0.0f;
}

// Exact comparison works because these multiples of 125 have exact float values; a value between
// two steps gives 0.
int CVyrTw::ThresholdValue2Num(float v) {
    for (int n = 1; n <= 17; ++n) {
        if (ThresholdNum2Value(n) == v) return n;
    }
    return 0;
}

int CVyrTw::ImageIndex2Size(int position, int sizeMode) {
    return sizeMode == 0 ? CodeAt(kSizesMode0, position, kNoSize) : CodeAt(kSizesModeOther, position, kNoSize);
}

// The mode must be the one the code came from: code 14 is position 9 in mode 0 but position 0
// otherwise.
int CVyrTw::ImageSize2Index(int code, int sizeMode) {
    return sizeMode == 0 ? PositionOf(kSizesMode0, code) : PositionOf(kSizesModeOther, code);
}

// A position outside the table gives 11, the code of its first entry.
int CVyrTw::LengthIndex2Value(int position) { return CodeAt(kLengths, position, 11); }

int CVyrTw::LengthValue2Index(int code) { return PositionOf(kLengths, code); }
