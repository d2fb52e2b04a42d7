// Fixtures for the readers of Group 4 formats (CALS, RTL, PDF): pages of
// known bits, their T.6 coding made by libtiff, and a reader's rows.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "test_fs.h"
#include "drawgen/drawgen.h"
#include "viewer/io/page_reader.h"

namespace fixture {

// Rows of (width + 7) / 8 bytes, 1 = black, spare low bits 0.
struct Page {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rows;

    std::size_t RowBytes() const { return (static_cast<std::size_t>(width) + 7) / 8; }
    const std::uint8_t* Row(int y) const { return rows.data() + static_cast<std::size_t>(y) * RowBytes(); }
};

inline Page Drawing(int width, int height, std::uint32_t seed = 7) {
    return Page{width, height, drawgen::GeneratePage({width, height, 200, seed})};
}

// Made by hand so that every width gets runs at both ends of a row, a
// black pixel in its last column and rows that differ from the one above.
inline Page Pattern(int width, int height) {
    Page page{width, height, {}};
    page.rows.assign(page.RowBytes() * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool black = (x + y) % 5 < 2 || x == width - 1 || (y % 7 == 3 && x < width / 2);
            if (black) page.rows[static_cast<std::size_t>(y) * page.RowBytes() + x / 8] |= 0x80 >> (x % 8);
        }
    }
    return page;
}

// The page coded by libtiff's Group 4 coder: T.6, ended by EOFB.
inline std::vector<std::uint8_t> EncodeG4(const TempDir& dir, const Page& page) {
    const std::string path = dir.File("g4.tif");
    TIFF* out = TIFFOpen(path.c_str(), "w");
    if (out == nullptr) return {};
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);  // 1 = black, as in the page
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, page.height);
    TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    std::vector<std::uint8_t> row(page.RowBytes());
    for (int y = 0; y < page.height; ++y) {
        std::copy_n(page.Row(y), row.size(), row.data());
        if (TIFFWriteScanline(out, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
            TIFFClose(out);
            return {};
        }
    }
    TIFFClose(out);

    TIFF* in = TIFFOpen(path.c_str(), "r");
    if (in == nullptr) return {};
    std::vector<std::uint8_t> data(static_cast<std::size_t>(TIFFRawStripSize(in, 0)));
    const tmsize_t got = TIFFReadRawStrip(in, 0, data.data(), static_cast<tmsize_t>(data.size()));
    TIFFClose(in);
    data.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return data;
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline void Append(std::vector<std::uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}
inline void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// What an open reader hands out: every row it delivers, and how many of
// the page's rows came.
struct Delivered {
    std::vector<std::uint8_t> rows;
    int rowsDelivered = 0;
};

inline Delivered ReadAllRows(PageReader& reader, const ReaderPage& page) {
    Delivered d;
    d.rows.assign(page.rowBytes * static_cast<std::size_t>(page.height), 0);
    for (int y = 0; y < page.height; ++y)
        if (reader.ReadRow(d.rows.data() + page.rowBytes * static_cast<std::size_t>(y), page.rowBytes))
            ++d.rowsDelivered;
    std::uint8_t extra[16];
    if (reader.ReadRow(extra, 1)) d.rowsDelivered = -1;  // a row past the page is a fault
    return d;
}

// The first row where two pages differ, or -1.
inline int FirstDifferentRow(const Page& expected, const std::vector<std::uint8_t>& rows) {
    if (rows.size() != expected.rows.size()) return 0;
    for (int y = 0; y < expected.height; ++y)
        if (!std::equal(expected.Row(y), expected.Row(y) + expected.RowBytes(), rows.data() + y * expected.RowBytes()))
            return y;
    return -1;
}

// Opens the file and checks the page's values and every row against the
// page it was made of.
inline void ExpectPage(PageReader& reader, const std::string& path, const Page& expected, int resolution) {
    ReaderPage page;
    ASSERT_EQ(reader.Open(path.c_str(), page), ReaderVerdict::Accepted);
    EXPECT_EQ(page.width, expected.width);
    EXPECT_EQ(page.height, expected.height);
    EXPECT_EQ(page.resolution, resolution);
    ASSERT_EQ(page.rowBytes, expected.RowBytes());
    const Delivered d = ReadAllRows(reader, page);
    EXPECT_EQ(d.rowsDelivered, expected.height);
    EXPECT_EQ(FirstDifferentRow(expected, d.rows), -1);
    reader.Close();
}

}  // namespace fixture
