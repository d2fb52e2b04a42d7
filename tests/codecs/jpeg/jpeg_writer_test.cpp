// The bilevel JPEG encoder, read back through libjpeg: the headers, the
// quantized coefficients of every block against the encoder's arithmetic
// written out plainly, the restart structure and the decoded page.
#include "codecs/jpeg/jpeg_writer.h"

#include <gtest/gtest.h>

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "test_fs.h"
#include "drawgen/drawgen.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Coefficients = std::array<int, 64>;  // natural order, DC absolute

// 1 bit per pixel rows, MSB first, 1 = black.
struct Page {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    Bytes bits;

    Page(int w, int h) : width(w), height(h), stride(static_cast<std::size_t>(w + 7) / 8) {
        bits.assign(stride * static_cast<std::size_t>(h), 0);
    }
    const std::uint8_t* Row(int y) const { return bits.data() + stride * static_cast<std::size_t>(y); }
    bool Black(int x, int y) const { return (Row(y)[x / 8] >> (7 - x % 8) & 1) != 0; }
    void Set(int x, int y, bool black) {
        std::uint8_t& b = bits[stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 8)];
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
        b = static_cast<std::uint8_t>(black ? b | mask : b & ~mask);
    }
};

Page DrawingPage(int width, int height, int dpi, std::uint32_t seed) {
    Page page(width, height);
    page.bits = drawgen::GeneratePage({width, height, dpi, seed});
    return page;
}

Page UniformPage(int width, int height, bool black) {
    Page page(width, height);
    std::fill(page.bits.begin(), page.bits.end(), black ? 0xff : 0x00);
    return page;
}

// Each 8 x 8 cell drawn its own way (one colour, noise of several densities,
// a line), so that uniform and mixed blocks, long zero runs and busy blocks
// all occur; the bits beyond the width are noise the encoder must not read.
Page RandomPage(int width, int height, std::uint32_t seed) {
    Page page(width, height);
    std::mt19937 rng(seed);
    for (auto& b : page.bits) b = static_cast<std::uint8_t>(rng());
    for (int cy = 0; cy < height; cy += 8) {
        for (int cx = 0; cx < width; cx += 8) {
            const int mode = static_cast<int>(rng() % 7);
            const int at = static_cast<int>(rng() % 8);
            static constexpr double kDensity[] = {0.0, 1.0, 0.5, 0.03, 0.97};
            for (int y = cy; y < std::min(cy + 8, height); ++y) {
                for (int x = cx; x < std::min(cx + 8, width); ++x) {
                    bool black;
                    if (mode == 5) {
                        black = y - cy == at;
                    } else if (mode == 6) {
                        black = x - cx == at;
                    } else {
                        black = std::uniform_real_distribution<double>(0, 1)(rng) < kDensity[mode];
                    }
                    page.Set(x, y, black);
                }
            }
        }
    }
    return page;
}

// Writes the page's first rowsGiven rows (all when -1) and then extraRows
// black rows, with the page's height in the header.
Bytes Encode(const Page& page, int resolution = 200, int rowsGiven = -1, int extraRows = 0) {
    TempDir dir;
    const std::string path = dir.File("page.jpg");
    JpegWriter writer;
    EXPECT_EQ(writer.Open(path.c_str(), page.width, page.height, resolution), 0);
    const int rows = rowsGiven < 0 ? page.height : rowsGiven;
    for (int y = 0; y < rows; ++y) EXPECT_EQ(writer.WriteRow(page.Row(y)), 0);
    const Bytes black(page.stride, 0xff);
    for (int i = 0; i < extraRows; ++i) EXPECT_EQ(writer.WriteRow(black.data()), 0);
    EXPECT_EQ(writer.Close(), 0);
    const std::string text = ReadText(path);
    return Bytes(text.begin(), text.end());
}

// ---------------------------------------------------------------------------
// libjpeg as the outside reader, made to report instead of exiting.

struct Trap {
    jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    std::string message;
};

void KeepMessage(j_common_ptr c) {
    char text[JMSG_LENGTH_MAX];
    c->err->format_message(c, text);
    Trap* trap = reinterpret_cast<Trap*>(c->err);
    if (trap->message.empty()) trap->message = text;
}

[[noreturn]] void TrapError(j_common_ptr c) {
    KeepMessage(c);
    std::longjmp(reinterpret_cast<Trap*>(c->err)->jump, 1);
}

struct LibjpegHuffman {
    std::vector<int> counts;  // codes of length 1..16
    std::vector<int> symbols;
    friend bool operator==(const LibjpegHuffman&, const LibjpegHuffman&) = default;
};

LibjpegHuffman TableOf(const JHUFF_TBL* t, int symbols) {
    LibjpegHuffman table;
    if (t == nullptr) return table;
    table.counts.assign(t->bits + 1, t->bits + 17);
    table.symbols.assign(t->huffval, t->huffval + symbols);
    return table;
}

int SymbolCount(const JHUFF_TBL* t) {
    int n = 0;
    for (int i = 1; t != nullptr && i <= 16; ++i) n += t->bits[i];
    return n;
}

struct Decoded {
    bool ok = false;
    std::string message;  // the error, or the first warning
    long warnings = 0;
    int width = 0;
    int height = 0;
    int jfifVersion = 0;  // major * 100 + minor
    int densityUnit = -1;
    int xDensity = 0;
    int yDensity = 0;
    int restartInterval = 0;
    std::array<int, 64> quantization{};  // natural order
    LibjpegHuffman dc;
    LibjpegHuffman ac;
    Bytes gray;                        // width x height, when decoded to pixels
    std::vector<Coefficients> blocks;  // block rows top to bottom, when read as coefficients
};

enum class Read { Pixels, Blocks };

Decoded Decode(const Bytes& file, Read what) {
    Decoded out;
    jpeg_decompress_struct d{};
    Trap trap{};
    d.err = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = TrapError;
    trap.mgr.output_message = KeepMessage;
    jpeg_create_decompress(&d);
    if (setjmp(trap.jump) != 0) {
        out.message = trap.message;
        jpeg_destroy_decompress(&d);
        return out;
    }
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    out.width = static_cast<int>(d.image_width);
    out.height = static_cast<int>(d.image_height);
    if (d.saw_JFIF_marker) out.jfifVersion = d.JFIF_major_version * 100 + d.JFIF_minor_version;
    out.densityUnit = d.density_unit;
    out.xDensity = d.X_density;
    out.yDensity = d.Y_density;
    out.restartInterval = static_cast<int>(d.restart_interval);
    if (d.quant_tbl_ptrs[0] != nullptr)
        for (int i = 0; i < 64; ++i) out.quantization[i] = d.quant_tbl_ptrs[0]->quantval[i];
    out.dc = TableOf(d.dc_huff_tbl_ptrs[0], SymbolCount(d.dc_huff_tbl_ptrs[0]));
    out.ac = TableOf(d.ac_huff_tbl_ptrs[0], SymbolCount(d.ac_huff_tbl_ptrs[0]));
    if (what == Read::Pixels) {
        jpeg_start_decompress(&d);
        out.gray.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = out.gray.data() + static_cast<std::size_t>(d.output_scanline) * d.output_width;
            jpeg_read_scanlines(&d, &row, 1);
        }
    } else {
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
        const jpeg_component_info& comp = d.comp_info[0];
        for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
            JBLOCKARRAY row = d.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d), arrays[0], by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx) {
                Coefficients c{};
                for (int i = 0; i < 64; ++i) c[i] = row[0][bx][i];
                out.blocks.push_back(c);
            }
        }
    }
    jpeg_finish_decompress(&d);
    out.warnings = trap.mgr.num_warnings;
    if (out.warnings > 0 && out.message.empty()) out.message = "warning";
    jpeg_destroy_decompress(&d);
    out.ok = true;
    return out;
}

// libjpeg's own copies of tables K.1 (quality 50 leaves it unscaled), K.3
// and K.5, as the compressor installs them.
struct StandardTables {
    std::array<int, 64> quantization{};
    LibjpegHuffman dc;
    LibjpegHuffman ac;
};

StandardTables LibjpegTables() {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_GRAYSCALE;
    c.input_components = 1;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 50, TRUE);
    StandardTables t;
    for (int i = 0; i < 64; ++i) t.quantization[i] = c.quant_tbl_ptrs[0]->quantval[i];
    t.dc = TableOf(c.dc_huff_tbl_ptrs[0], 12);
    t.ac = TableOf(c.ac_huff_tbl_ptrs[0], 162);
    jpeg_destroy_compress(&c);
    return t;
}

// ---------------------------------------------------------------------------
// The encoder's arithmetic written out plainly: each band of 8 rows as
// sample bytes (0 for a set bit, 255 for a clear one, 0 beyond the width and
// for rows not given), s = byte - 128, the row pass, the column pass, and the
// division that truncates toward zero.

std::vector<Coefficients> PlainCoefficients(const Page& page, int rowsGiven = -1) {
    if (rowsGiven < 0) rowsGiven = page.height;
    int cosine[8][8];
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x)
            cosine[u][x] = static_cast<int>(256 * std::cos((2 * x + 1) * u * std::numbers::pi / 16));
    const std::array<int, 64> q = LibjpegTables().quantization;
    auto m = [](int i) { return i == 0 ? 181 : 128; };

    const int blocksPerRow = (page.width + 7) / 8;
    const int bands = (page.height + 7) / 8;
    std::vector<Coefficients> blocks;
    for (int band = 0; band < bands; ++band) {
        std::vector<std::vector<int>> line(8, std::vector<int>(static_cast<std::size_t>(blocksPerRow) * 8, 0));
        for (int y = 0; y < 8; ++y) {
            const int r = band * 8 + y;
            if (r >= page.height || r >= rowsGiven) continue;
            for (int x = 0; x < page.width; ++x) line[y][x] = page.Black(x, r) ? 0 : 255;
        }
        for (int b = 0; b < blocksPerRow; ++b) {
            int s[8][8];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) s[y][x] = line[y][8 * b + x] - 128;
            int t[8][8];
            for (int y = 0; y < 8; ++y)
                for (int u = 0; u < 8; ++u) {
                    t[y][u] = 0;
                    for (int x = 0; x < 8; ++x) t[y][u] += cosine[u][x] * s[y][x];
                }
            Coefficients c{};
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    int f = 0;
                    for (int y = 0; y < 8; ++y) f += cosine[v][y] * t[y][u];
                    c[v * 8 + u] = f / (q[v * 8 + u] * 16 * m(v) * m(u));
                }
            blocks.push_back(c);
        }
    }
    return blocks;
}

// ---------------------------------------------------------------------------
// The file's structure.

struct Segment {
    std::uint8_t marker;
    int length;     // as the file gives it, the length bytes included
    Bytes payload;  // after the length
};

// The segments from the one after SOI up to SOS; scanStart is where the
// entropy-coded data begin.
std::vector<Segment> HeaderSegments(const Bytes& file, std::size_t& scanStart) {
    std::vector<Segment> segments;
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xff) {
        Segment s{file[at + 1], file[at + 2] << 8 | file[at + 3], {}};
        const std::size_t end = at + 2 + static_cast<std::size_t>(s.length);
        if (s.length < 2 || end > file.size()) break;
        s.payload.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         file.begin() + static_cast<std::ptrdiff_t>(end));
        segments.push_back(s);
        at = end;
        if (s.marker == 0xda) break;
    }
    scanStart = at;
    return segments;
}

Bytes ScanData(const Bytes& file) {
    std::size_t start = 0;
    HeaderSegments(file, start);
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.end() - 2);
}

// The second bytes of the markers among the entropy-coded data (FF 00 is a
// stuffed data byte, not a marker), EOI included.
Bytes ScanMarkers(const Bytes& file) {
    std::size_t at = 0;
    HeaderSegments(file, at);
    Bytes markers;
    for (; at + 1 < file.size(); ++at) {
        if (file[at] != 0xff) continue;
        if (file[at + 1] != 0x00) markers.push_back(file[at + 1]);
        ++at;
    }
    return markers;
}

// ---------------------------------------------------------------------------

struct LayoutCase {
    int resolution;
    int density;
};

TEST(JpegWriterLayout, SegmentsInOrderWithTheirFields) {
    for (const LayoutCase& c :
         {LayoutCase{300, 300}, LayoutCase{0, 400}, LayoutCase{-5, 400}, LayoutCase{1200, 1200}}) {
        SCOPED_TRACE(c.resolution);
        const Bytes file = Encode(RandomPage(17, 10, 1), c.resolution);
        ASSERT_GE(file.size(), 4u);
        EXPECT_EQ(file[0], 0xff);
        EXPECT_EQ(file[1], 0xd8);
        EXPECT_EQ(file[file.size() - 2], 0xff);
        EXPECT_EQ(file[file.size() - 1], 0xd9);

        std::size_t scanStart = 0;
        const std::vector<Segment> segments = HeaderSegments(file, scanStart);
        const std::vector<std::pair<std::uint8_t, int>> expected = {{0xe0, 16}, {0xdb, 67}, {0xc4, 31}, {0xc4, 181},
                                                                    {0xdd, 4},  {0xc0, 11}, {0xda, 8}};
        ASSERT_EQ(segments.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(segments[i].marker, expected[i].first) << i;
            EXPECT_EQ(segments[i].length, expected[i].second) << i;
        }
        const auto hi = static_cast<std::uint8_t>(c.density >> 8);
        const auto lo = static_cast<std::uint8_t>(c.density & 0xff);
        EXPECT_EQ(segments[0].payload, (Bytes{'J', 'F', 'I', 'F', 0, 1, 2, 1, hi, lo, hi, lo, 0, 0}));
        EXPECT_EQ(segments[1].payload[0], 0x00);        // 8-bit entries, table 0
        EXPECT_EQ(segments[2].payload[0], 0x00);        // DC table 0
        EXPECT_EQ(segments[3].payload[0], 0x10);        // AC table 0
        EXPECT_EQ(segments[4].payload, (Bytes{0, 3}));  // blocks per row of a 17-pixel row
        EXPECT_EQ(segments[5].payload, (Bytes{8, 0, 10, 0, 17, 1, 1, 0x11, 0}));
        EXPECT_EQ(segments[6].payload, (Bytes{1, 1, 0x00, 0, 63, 0}));

        const Decoded d = Decode(file, Read::Pixels);
        ASSERT_TRUE(d.ok) << d.message;
        EXPECT_EQ(d.warnings, 0) << d.message;
        EXPECT_EQ(d.jfifVersion, 102);
        EXPECT_EQ(d.densityUnit, 1);
        EXPECT_EQ(d.xDensity, c.density);
        EXPECT_EQ(d.yDensity, c.density);
        EXPECT_EQ(d.restartInterval, 3);
        EXPECT_EQ(d.width, 17);
        EXPECT_EQ(d.height, 10);
    }
}

// The tables as libjpeg reads them (DQT from zigzag to natural order) against
// libjpeg's own copies of K.1, K.3 and K.5.
TEST(JpegWriterLayout, TablesAreThoseOfTheStandard) {
    const Decoded d = Decode(Encode(RandomPage(9, 9, 2)), Read::Blocks);
    ASSERT_TRUE(d.ok) << d.message;
    const StandardTables standard = LibjpegTables();
    EXPECT_EQ(d.quantization, standard.quantization);
    EXPECT_EQ(d.dc, standard.dc);
    EXPECT_EQ(d.ac, standard.ac);
}

struct UniformCase {
    const char* name;
    int width;
    int height;
    bool black;
    Bytes scan;  // the whole entropy-coded data, when given
    int dc;
    int gray;
};

TEST(JpegWriterBlocks, UniformBlocksAreDcAndEndOfBlockAndDecodeExactly) {
    const std::vector<UniformCase> cases = {
        // DC 63: category 6 "1110", 111111, end of block 1010, fill 11.
        {"white block", 8, 8, false, {0xef, 0xeb}, 63, 254},
        // DC -64: category 7 "11110", the low bits of -65 0111111, 1010.
        {"black block", 8, 8, true, {0xf3, 0xfa}, -64, 0},
        {"white page", 64, 32, false, {}, 63, 254},
        {"black page", 64, 32, true, {}, -64, 0},
    };
    for (const UniformCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = Encode(UniformPage(c.width, c.height, c.black));
        if (!c.scan.empty()) {
            EXPECT_EQ(ScanData(file), c.scan);
        }

        const Decoded coefficients = Decode(file, Read::Blocks);
        ASSERT_TRUE(coefficients.ok) << coefficients.message;
        for (const Coefficients& block : coefficients.blocks) {
            EXPECT_EQ(block[0], c.dc);
            for (int i = 1; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
        }
        const Decoded pixels = Decode(file, Read::Pixels);
        ASSERT_TRUE(pixels.ok) << pixels.message;
        EXPECT_EQ(pixels.warnings, 0) << pixels.message;
        EXPECT_EQ(pixels.gray, Bytes(static_cast<std::size_t>(c.width * c.height), static_cast<std::uint8_t>(c.gray)));
    }
}

struct BandCase {
    int height;
    int rowsGiven;
    Bytes markers;  // after the scan header, EOI last
};

TEST(JpegWriterBands, ARestartMarkerAfterEveryBandButTheLast) {
    const std::vector<BandCase> cases = {
        {8, 8, {0xd9}},
        {10, 10, {0xd0, 0xd9}},
        {16, 16, {0xd0, 0xd9}},
        {1, 1, {0xd9}},
        // Twelve bands: the markers go round D0..D7.
        {96, 96, {0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd0, 0xd1, 0xd2, 0xd9}},
        // Closed early: the rows not given are coded as cleared lines.
        {16, 5, {0xd0, 0xd9}},
        {40, 16, {0xd0, 0xd1, 0xd2, 0xd3, 0xd9}},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " rows, " << c.rowsGiven << " given");
        const Page page = RandomPage(21, c.height, 3);
        const Bytes file = Encode(page, 200, c.rowsGiven);
        EXPECT_EQ(ScanMarkers(file), c.markers);
        const Decoded d = Decode(file, Read::Blocks);
        ASSERT_TRUE(d.ok) << d.message;
        EXPECT_EQ(d.warnings, 0) << d.message;
        EXPECT_EQ(d.blocks, PlainCoefficients(page, c.rowsGiven));
    }
}

TEST(JpegWriterBands, RowsBeyondTheHeightAreIgnored) {
    for (int height : {10, 16}) {
        const Page page = RandomPage(30, height, 4);
        EXPECT_EQ(Encode(page, 200, -1, 9), Encode(page)) << height;
    }
}

// Every block's quantized coefficients as libjpeg reads them back from the
// file (DC differences, zero runs, ZRL, end of block, restarts all decoded)
// equal the plain arithmetic's.
TEST(JpegWriterCoefficients, EveryBlockMatchesThePlainArithmetic) {
    struct Sample {
        const char* name;
        Page page;
    };
    std::vector<Sample> samples = {
        {"random 1 x 37", RandomPage(1, 37, 10)},
        {"random 7 x 13", RandomPage(7, 13, 11)},
        {"random 8 x 8", RandomPage(8, 8, 12)},
        {"random 9 x 7", RandomPage(9, 7, 13)},
        {"random 61 x 64", RandomPage(61, 64, 14)},
        {"random 203 x 155", RandomPage(203, 155, 15)},
        {"random 640 x 480", RandomPage(640, 480, 16)},
        {"drawing 2000 x 1500", DrawingPage(2000, 1500, 200, 5)},
        {"drawing 1203 x 851", DrawingPage(1203, 851, 100, 6)},
    };
    bool sawUniform = false, sawMixed = false, sawLastCoefficient = false, sawLongZeroRun = false;
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        const Decoded d = Decode(Encode(s.page), Read::Blocks);
        ASSERT_TRUE(d.ok) << d.message;
        EXPECT_EQ(d.warnings, 0) << d.message;
        const std::vector<Coefficients> plain = PlainCoefficients(s.page);
        ASSERT_EQ(d.blocks.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(d.blocks[i], plain[i]) << "block " << i;
            const Coefficients& c = plain[i];
            const bool acZero = std::all_of(c.begin() + 1, c.end(), [](int v) { return v == 0; });
            sawUniform |= acZero && (c[0] == 63 || c[0] == -64);
            sawMixed |= !acZero;
            sawLastCoefficient |= c[63] != 0;
            // A non-zero coefficient after 16 or more zeros in zigzag order
            // needs a ZRL code.
            static constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
            int run = 0;
            for (int k = 1; k < 64; ++k) {
                if (c[kZigzag[k]] == 0) {
                    ++run;
                } else {
                    sawLongZeroRun |= run >= 16;
                    run = 0;
                }
            }
        }
    }
    EXPECT_TRUE(sawUniform);
    EXPECT_TRUE(sawMixed);
    EXPECT_TRUE(sawLastCoefficient);
    EXPECT_TRUE(sawLongZeroRun);
}

TEST(JpegWriterPage, ADrawingDecodesToItsPixels) {
    const Page page = DrawingPage(2000, 1500, 200, 21);
    const Decoded d = Decode(Encode(page), Read::Pixels);
    ASSERT_TRUE(d.ok) << d.message;
    EXPECT_EQ(d.warnings, 0) << d.message;
    ASSERT_EQ(d.gray.size(), static_cast<std::size_t>(2000 * 1500));
    long agree = 0;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            agree +=
                (d.gray[static_cast<std::size_t>(y) * 2000 + static_cast<std::size_t>(x)] < 128) == page.Black(x, y);
        }
    }
    const double share = 100.0 * static_cast<double>(agree) / (2000.0 * 1500.0);
    std::printf("decoded drawing thresholded at 128: %.3f %% of the pixels as in the source\n", share);
    EXPECT_GE(share, 99.0);
}

TEST(JpegWriterOpen, RefusesWhatItCannotWrite) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string path;
        int width;
        int height;
    };
    const std::vector<Case> cases = {
        {"missing folder", dir.File("no/such/page.jpg"), 16, 16},
        {"zero width", dir.File("w0.jpg"), 0, 16},
        {"zero height", dir.File("h0.jpg"), 16, 0},
        {"negative width", dir.File("wn.jpg"), -8, 16},
        {"width beyond the frame header", dir.File("wbig.jpg"), 65536, 16},
        {"height beyond the frame header", dir.File("hbig.jpg"), 16, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JpegWriter writer;
        EXPECT_EQ(writer.Open(c.path.c_str(), c.width, c.height, 200), -1);
        EXPECT_FALSE(std::filesystem::exists(c.path));
        const Bytes row(16, 0);
        EXPECT_EQ(writer.WriteRow(row.data()), 0);
        EXPECT_EQ(writer.Close(), 0);
    }
    JpegWriter writer;
    EXPECT_EQ(writer.Open(nullptr, 16, 16, 200), -1);
    EXPECT_EQ(writer.Open(dir.File("max.jpg").c_str(), 65535, 1, 200), 0);
}

// A full disk is told after the close; the next file starts clean.
TEST(JpegWriterOpen, AFailedWriteIsToldAfterTheClose) {
    TempDir dir;
    const Page page = RandomPage(24, 20, 7);
    JpegWriter writer;
    ASSERT_EQ(writer.Open("/dev/full", page.width, page.height, 200), 0);
    for (int y = 0; y < page.height; ++y) writer.WriteRow(page.Row(y));
    EXPECT_EQ(writer.Close(), 0);
    EXPECT_TRUE(writer.WriteFailed());
    ASSERT_EQ(writer.Open(dir.File("next.jpg").c_str(), page.width, page.height, 200), 0);
    for (int y = 0; y < page.height; ++y) writer.WriteRow(page.Row(y));
    writer.Close();
    EXPECT_FALSE(writer.WriteFailed());
}

TEST(JpegWriterOpen, ReopeningOrDestroyingFinishesTheOpenFile) {
    TempDir dir;
    const Page page = RandomPage(24, 20, 7);
    const std::string first = dir.File("first.jpg");
    const std::string second = dir.File("second.jpg");
    {
        JpegWriter writer;
        ASSERT_EQ(writer.Open(first.c_str(), page.width, page.height, 200), 0);
        for (int y = 0; y < page.height; ++y) writer.WriteRow(page.Row(y));
        ASSERT_EQ(writer.Open(second.c_str(), page.width, page.height, 200), 0);
        for (int y = 0; y < page.height; ++y) writer.WriteRow(page.Row(y));
    }
    for (const std::string& path : {first, second}) {
        const std::string text = ReadText(path);
        const Bytes file(text.begin(), text.end());
        EXPECT_EQ(file, Encode(page)) << path;
    }
}

}  // namespace
