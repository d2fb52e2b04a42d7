// Bilevel test pages (1 bit per pixel, MSB first, 1 = black) and the page
// ImageMagick reads from a file, for the writers' round-trip tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drawgen/drawgen.h"

struct BilevelPage {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // (width + 7) / 8
    std::vector<std::uint8_t> bits;

    const std::uint8_t* Row(int r) const { return bits.data() + static_cast<std::size_t>(r) * stride; }
    bool Black(int x, int y) const { return (Row(y)[x / 8] >> (7 - x % 8)) & 1; }

    // The same rows with the bits past the width cleared, as a decoder gives them.
    BilevelPage WithoutPadBits() const {
        BilevelPage out = *this;
        if (width % 8 != 0)
            for (int r = 0; r < height; ++r)
                out.bits[stride * static_cast<std::size_t>(r) + stride - 1] &=
                    static_cast<std::uint8_t>(0xFF << (8 - width % 8));
        return out;
    }
};

// black(x, y) for every pixel; padBits sets the bits past the width, which
// writers must not look at.
inline BilevelPage PaintedPage(int width, int height, const std::function<bool(int, int)>& black,
                               bool padBits = false) {
    BilevelPage page{width, height, static_cast<std::size_t>(width + 7) / 8, {}};
    page.bits.assign(page.stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = page.bits.data() + page.stride * static_cast<std::size_t>(y);
        for (int x = 0; x < static_cast<int>(page.stride) * 8; ++x)
            if (x < width ? black(x, y) : padBits) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    return page;
}

inline BilevelPage DrawingPage(int width, int height, std::uint32_t seed) {
    const drawgen::PageSpec spec{width, height, 200, seed};
    return BilevelPage{width, height, static_cast<std::size_t>(width + 7) / 8, drawgen::GeneratePage(spec)};
}

inline bool Checker(int x, int y) { return (x + y) % 2 == 1; }

// True when `command` runs and its output contains `needle`.
inline bool ToolOutputHas(const std::string& command, const std::string& needle) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return false;
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    return ::pclose(pipe) == 0 && out.find(needle) != std::string::npos;
}

// ImageMagick's convert knows the format named as in `convert -list format`.
inline bool MagickReads(const std::string& format) {
    return ToolOutputHas("convert -list format", " " + format + "* ");
}

// The page that `convert file pbm:-` reads; nothing when it fails.
inline std::optional<BilevelPage> MagickPage(const std::string& file) {
    FILE* pipe = ::popen(("convert '" + file + "' pbm:- 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::vector<std::uint8_t> out;
    std::uint8_t buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.insert(out.end(), buf, buf + n);
    if (::pclose(pipe) != 0) return std::nullopt;
    // Raw PBM: "P4", white space, width, white space, height, one white-space byte, rows.
    out.push_back(0);
    const char* text = reinterpret_cast<const char*>(out.data());
    int width = 0, height = 0, used = 0;
    if (std::sscanf(text, "P4 %d %d%n", &width, &height, &used) != 2 || width <= 0 || height < 0) return std::nullopt;
    BilevelPage page{width, height, static_cast<std::size_t>(width + 7) / 8, {}};
    const std::size_t start = static_cast<std::size_t>(used) + 1;
    if (out.size() - 1 != start + page.stride * static_cast<std::size_t>(height)) return std::nullopt;
    page.bits.assign(out.begin() + static_cast<std::ptrdiff_t>(start), out.end() - 1);
    return page.WithoutPadBits();
}

// ImageMagick reads file as the page (the bits past the width aside).
inline testing::AssertionResult MagickReadsAs(const std::string& file, const BilevelPage& page) {
    const auto read = MagickPage(file);
    if (!read) return testing::AssertionFailure() << "convert can't read " << file;
    if (read->width != page.width || read->height != page.height)
        return testing::AssertionFailure() << "convert reads " << read->width << " x " << read->height;
    if (read->bits != page.WithoutPadBits().bits) return testing::AssertionFailure() << "convert reads other pixels";
    return testing::AssertionSuccess();
}
