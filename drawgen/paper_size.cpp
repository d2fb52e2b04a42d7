#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <string>

#include "drawgen/drawgen.h"

namespace drawgen {

namespace {

constexpr std::array<PaperSize, 10> kPaperSizes{{
    {"A0", PaperUnit::Millimetre, 841, 1189, false},
    {"A1", PaperUnit::Millimetre, 594, 841, false},
    {"A2", PaperUnit::Millimetre, 420, 594, false},
    {"A3", PaperUnit::Millimetre, 297, 420, false},
    {"A4", PaperUnit::Millimetre, 210, 297, false},
    {"ANSI-A", PaperUnit::TenthInch, 85, 110, false},
    {"ANSI-B", PaperUnit::TenthInch, 110, 170, false},
    {"ANSI-C", PaperUnit::TenthInch, 170, 220, false},
    {"ANSI-D", PaperUnit::TenthInch, 220, 340, false},
    {"ANSI-E", PaperUnit::TenthInch, 340, 440, false},
}};

constexpr std::string_view kLandscapeSuffix = "-L";

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Round half up of length * dpi in pixels, in integers so that no size lands
// on the wrong side of a half through a binary fraction.
int ToPixels(PaperUnit unit, int length, int dpi) {
    const long long product = static_cast<long long>(length) * dpi;
    const long long pixels = unit == PaperUnit::Millimetre ? (product * 10 + 127) / 254 : (product + 5) / 10;
    return static_cast<int>(std::clamp<long long>(pixels, 0, std::numeric_limits<int>::max()));
}

double ToMm(PaperUnit unit, int length) { return unit == PaperUnit::Millimetre ? length : length * 2.54; }

}  // namespace

double PaperSize::WidthMm() const { return ToMm(unit, width); }
double PaperSize::HeightMm() const { return ToMm(unit, height); }

std::span<const PaperSize> PaperSizes() { return kPaperSizes; }

std::optional<PaperSize> FindPaperSize(std::string_view name) {
    bool landscape = false;
    if (name.size() > kLandscapeSuffix.size() &&
        SameName(name.substr(name.size() - kLandscapeSuffix.size()), kLandscapeSuffix)) {
        name.remove_suffix(kLandscapeSuffix.size());
        landscape = true;
    }
    for (const PaperSize& size : kPaperSizes) {
        if (SameName(size.name, name)) return landscape ? Landscape(size) : size;
    }
    return std::nullopt;
}

PaperSize Landscape(PaperSize size) {
    if (size.width < size.height) std::swap(size.width, size.height);
    size.landscape = true;
    return size;
}

PixelSize PaperPixels(const PaperSize& size, int dpi) {
    return {ToPixels(size.unit, size.width, dpi), ToPixels(size.unit, size.height, dpi)};
}

}  // namespace drawgen
