// Checks of a document vyrscan --combine made: its pages against the page
// files it was made of, with qpdf, pdfinfo, pdfimages, tiffsplit and tiffcmp.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scan_fixture.h"
#include "test_fs.h"
#include "test_shell.h"

namespace document_check {

using test_shell::Capture;
using test_shell::Shell;
using vyrscan_test::Page;
using vyrscan_test::ReadTiff;

inline int PdfPages(const std::string& pdf) {
    const std::string info = Capture("pdfinfo '" + pdf + "' 2>/dev/null");
    const std::size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

inline int TiffPages(const std::string& tif) {
    const UniqueTiff file = OpenTiff(tif.c_str(), "r");
    if (!file) return -1;
    int n = 0;
    do ++n;
    while (TIFFReadDirectory(file.get()) == 1);
    return n;
}

// P4 as pdfimages writes a bilevel image, in the rows of ReadTiff.
inline std::optional<Page> ReadPbm(const std::string& path) {
    const std::string data = ReadText(path);
    unsigned w = 0, h = 0;
    int used = 0;
    if (std::sscanf(data.c_str(), "P4 %u %u%n", &w, &h, &used) != 2) return std::nullopt;
    Page p;
    p.width = w;
    p.height = h;
    const std::size_t size = (w + 7) / 8 * std::size_t{h};
    if (data.size() < static_cast<std::size_t>(used) + 1 + size) return std::nullopt;
    p.rows.assign(data.begin() + used + 1, data.begin() + used + 1 + static_cast<std::ptrdiff_t>(size));
    return p;
}

inline void MaskTails(Page& p) {
    const std::size_t stride = (p.width + 7) / 8;
    if (p.width % 8 != 0)
        for (std::uint32_t y = 0; y < p.height; ++y)
            p.rows[y * stride + stride - 1] &= static_cast<std::uint8_t>(0xFF << (8 - p.width % 8));
}

// Every page of the document equals the page file of the same place.
inline void ExpectPagesEqual(const std::string& doc, const std::vector<std::string>& pages, const std::string& work) {
    std::filesystem::create_directories(work);
    if (doc.ends_with(".tif")) {
        ASSERT_EQ(TiffPages(doc), static_cast<int>(pages.size()));
        const std::string prefix = work + "/split-";
        ASSERT_EQ(Shell("tiffsplit '" + doc + "' '" + prefix + "'"), 0);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // tiffsplit names the parts aaa, aab, ... aaz, aba, ...
            const std::string split = prefix + static_cast<char>('a' + i / 676) + static_cast<char>('a' + i / 26 % 26) +
                                      static_cast<char>('a' + i % 26) + ".tif";
            EXPECT_EQ(Shell("tiffcmp '" + pages[i] + "' '" + split + "'"), 0) << "page " << i + 1;
        }
        return;
    }
    EXPECT_EQ(Shell("qpdf --check '" + doc + "'"), 0);
    ASSERT_EQ(PdfPages(doc), static_cast<int>(pages.size()));
    const std::string prefix = work + "/img";
    ASSERT_EQ(Shell("pdfimages '" + doc + "' '" + prefix + "'"), 0);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "-%03zu.pbm", i);
        std::optional<Page> image = ReadPbm(prefix + name);
        std::optional<Page> page = ReadTiff(pages[i]);
        ASSERT_TRUE(image && page) << "page " << i + 1;
        MaskTails(*image);
        MaskTails(*page);
        EXPECT_EQ(image->width, page->width);
        EXPECT_EQ(image->height, page->height);
        EXPECT_TRUE(image->rows == page->rows) << "page " << i + 1;
    }
}

}  // namespace document_check
