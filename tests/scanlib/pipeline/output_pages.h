// Reads back the pages the writers leave in PDF, CALS, RTL, BMP and JPEG
// files, with outside decoders where there is one (libtiff's Group 4
// decoder, djpeg), so that the rows can be compared with what was sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "libtiff_g4.h"
#include "test_fs.h"

// Rows top to bottom, (width + 7) / 8 bytes each, 1 = black.
struct ReadPage {
    int width = 0;
    int height = 0;
    // Each row starts on a byte boundary, with the leftmost pixel in the top bit. A page of height
    // 0 is valid and has no rows.
    std::vector<std::uint8_t> rows;
};

namespace output_pages {

// Takes the first match at or after from. strtol skips white space before the digits and stops at
// the first character that isn't one, so no terminator is needed. A key with no digits behind it
// gives 0; only a missing key gives nullopt.
inline std::optional<long> NumberAfter(const std::string& s, const std::string& key, std::size_t from = 0) {
    const std::size_t at = s.find(key, from);
    if (at == std::string::npos) return std::nullopt;
    return std::strtol(s.c_str() + at + key.size(), nullptr, 10);
}

// The size comes from the container, as Group 4 data don't carry it. A height of 0 returns an
// empty page without calling the decoder.
inline std::optional<ReadPage> DecodeG4(const std::string& data, long width, long height) {
    if (width <= 0 || height < 0) return std::nullopt;
    ReadPage page{static_cast<int>(width), static_cast<int>(height), {}};
    if (height == 0) return page;
    auto rows = g4ref::Decode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), page.width, page.height);
    if (!rows) return std::nullopt;
    page.rows = std::move(*rows);
    return page;
}

}  // namespace output_pages

// CALS: record 9 gives the size, the Group 4 data start at 2048.
inline std::optional<ReadPage> ReadCalsPage(const std::string& path) {
    const std::string file = ReadText(path);
    // The records are 128 bytes long, so the ninth starts at 8 x 128 = 1024. The size test comes
    // first and keeps all the fixed offsets below inside the string.
    if (file.size() < 2048 || file.compare(1024, 9, "rpelcnt: ") != 0) return std::nullopt;
    // 1033 is 1024 plus the nine characters of the key. The width takes six digits and a
    // separator, which puts the height at 1040.
    const long width = std::strtol(file.c_str() + 1033, nullptr, 10);
    const long height = std::strtol(file.c_str() + 1040, nullptr, 10);
    return output_pages::DecodeG4(file.substr(2048), width, height);
}

// RTL: the raster block "\033*b<n>W", the 4-byte width, then n - 4 bytes
// of Group 4 data.
inline std::optional<ReadPage> ReadRtlPage(const std::string& path) {
    using output_pages::NumberAfter;
    const std::string file = ReadText(path);
    const std::size_t first = file.find("\033*r");  // "\033*r<width>S", then "\033*r<rows>T"
    const auto width = NumberAfter(file, "\033*r");
    // The second search starts one past the first match, or it would find the width again. Without
    // the npos test, first + 1 would wrap to 0.
    const auto height = first == std::string::npos ? std::nullopt : NumberAfter(file, "\033*r", first + 1);
    // The key is eight characters long, as each \033 is a single byte, so block + 8 is the first
    // digit of the byte count.
    const std::size_t block = file.find("\033*b8M\033*b");
    if (!width || !height || block == std::string::npos) return std::nullopt;
    const long bytes = std::strtol(file.c_str() + block + 8, nullptr, 10);
    const std::size_t data = file.find('W', block + 8) + 1;
    // The count includes the four width bytes: with 104, the Group 4 data are the 100 bytes from
    // data + 4. A count below 4 would wrap in the subtraction.
    if (bytes < 4 || data + static_cast<std::size_t>(bytes) > file.size()) return std::nullopt;
    return output_pages::DecodeG4(file.substr(data + 4, static_cast<std::size_t>(bytes) - 4), *width, *height);
}

// PDF: object 2 is the image, object 3 its length.
inline std::optional<ReadPage> ReadPdfPage(const std::string& path) {
    using output_pages::NumberAfter;
    const std::string file = ReadText(path);
    const auto width = NumberAfter(file, "/Width ");
    const auto height = NumberAfter(file, "/Height ");
    // The first match is the opening keyword, since endstream can only follow it. The key's eight
    // characters are what start + 8 skips.
    const std::size_t start = file.find("stream\r\n");
    // The key stops at \r; strtol skips a \n that follows it.
    const auto length = NumberAfter(file, "3 0 obj\r");
    if (!width || !height || !length || start == std::string::npos) return std::nullopt;
    const std::size_t data = start + 8;
    // The sign is tested before the cast, which would turn a negative length into a huge one.
    if (*length < 0 || data + static_cast<std::size_t>(*length) > file.size()) return std::nullopt;
    return output_pages::DecodeG4(file.substr(data, static_cast<std::size_t>(*length)), *width, *height);
}

// BMP: 1 bit, bottom row first, a set bit white.
inline std::optional<ReadPage> ReadBmpPage(const std::string& path) {
    const std::string file = ReadText(path);
    // memcpy because the header fields at 10, 18 and 22 aren't aligned for a 4-byte read. The
    // offset isn't checked here, so the file size must be tested before the first call.
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    // 62 bytes are the 14-byte file header, the 40-byte info header and two 4-byte palette
    // entries.
    if (file.size() < 62 || file.compare(0, 2, "BM") != 0) return std::nullopt;
    const int width = static_cast<int>(u32(18));
    const int height = static_cast<int>(u32(22));
    const std::size_t offBits = u32(10);
    // BMP rows are padded to four bytes, ReadPage rows only to one: at width 100 the stride is 16
    // and rowBytes is 13.
    const std::size_t stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    if (width <= 0 || height < 0 || offBits + stride * static_cast<std::size_t>(height) > file.size())
        return std::nullopt;
    ReadPage page{width, height, std::vector<std::uint8_t>(rowBytes * static_cast<std::size_t>(height))};
    // Keeps the pixels of the last byte and clears its padding. Width 100 gives a shift of 4 and
    // the mask 0xF0; width 104 gives a shift of 8 and 0xFF, where a plain width & 7 would give 0
    // and lose the whole byte.
    const std::uint8_t tail = static_cast<std::uint8_t>(0xFF00u >> (((width - 1) & 7) + 1));
    for (int r = 0; r < height; ++r) {
        const char* stored = file.data() + offBits + stride * static_cast<std::size_t>(height - 1 - r);
        std::uint8_t* row = page.rows.data() + rowBytes * static_cast<std::size_t>(r);
        // Inverting also turns zero padding into ones, so the mask has to come after this loop.
        for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<std::uint8_t>(~stored[i]);
        row[rowBytes - 1] &= tail;
    }
    return page;
}

// JPEG: djpeg's gray levels, thresholded at 128.
inline std::optional<ReadPage> ReadJpegPage(const std::string& path) {
    std::string pgm;
    if (FILE* p = ::popen(("djpeg -grayscale -pnm '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) pgm.append(buf, n);
        // A nonzero status covers both a missing djpeg and a file it can't decode. If popen itself
        // fails, pgm stays empty and the header parse below rejects it.
        if (::pclose(p) != 0) return std::nullopt;
    }
    int width = 0, height = 0, maxval = 0, used = 0;
    // %n stores the characters read so far and isn't counted in the result, hence 3 and not 4.
    if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &maxval, &used) != 3 || width <= 0)
        return std::nullopt;
    // One white space byte separates maxval from the pixels. For a header of 827, 1169 and 255,
    // used is 15 and the pixels start at 16.
    const std::size_t start = static_cast<std::size_t>(used) + 1;
    if (start + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > pgm.size()) return std::nullopt;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    ReadPage page{width, height, std::vector<std::uint8_t>(rowBytes * static_cast<std::size_t>(height))};
    // The rows start all white, so only dark pixels are set: x = 10 sets 0x20 in the row's second
    // byte.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (static_cast<std::uint8_t>(pgm[start + static_cast<std::size_t>(y) * width + x]) < 128)
                page.rows[rowBytes * static_cast<std::size_t>(y) + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    return page;
}

// The share of pixels two pages of the same size agree on.
inline double Agreement(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width) {
    // Two empty pages score 0, not 1, so a comparison with nothing in it can't pass for a match.
    if (a.size() != b.size() || a.empty()) return 0;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint8_t d = a[i] ^ b[i];
        // Padding bits are left out of the count, as decoders may fill them differently.
        if (i % rowBytes == rowBytes - 1) d &= static_cast<std::uint8_t>(0xFF00u >> (((width - 1) & 7) + 1));
        differ += static_cast<std::size_t>(__builtin_popcount(d));
    }
    // Counts real pixels without padding: at width 10, two rows are 20 pixels, and one difference
    // gives 0.95.
    const double pixels = static_cast<double>(a.size() / rowBytes) * width;
    return 1.0 - static_cast<double>(differ) / pixels;
}
