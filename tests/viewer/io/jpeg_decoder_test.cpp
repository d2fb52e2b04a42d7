// The previewer's JPEG decoder: files made by cjpeg at test time compared
// with libjpeg's own decoding (djpeg), hand-built streams for the exact
// arithmetic and the failures, and the reader LoadPage uses.
#include "viewer/io/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "outside_tool.h"
#include "test_fs.h"
#include "drawgen/drawgen.h"
#include "viewer/io/jpeg_idct.h"
#include "viewer/io/page_reader.h"

// Readable failure messages.
void PrintTo(JpegError e, std::ostream* os) {
    // The names stand in the order of the enumerators, because the value is used as the index; a
    // new enumerator needs its name at the same place. gtest finds PrintTo through the namespace
    // of its argument, which is why it stands outside the unnamed namespace below.
    static const char* const kNames[] = {"None",
                                         "NoStartOfImage",
                                         "Malformed",
                                         "EndOfImage",
                                         "NotEightBit",
                                         "NotOneComponent",
                                         "NotSampled1x1",
                                         "BadTableId",
                                         "BadHuffmanTable",
                                         "BadQuantTable",
                                         "ZeroSize",
                                         "NoFrame",
                                         "NoHuffmanTables",
                                         "NoQuantTables",
                                         "NoJfif",
                                         "NoMemory",
                                         "BadHuffmanCode",
                                         "BadCoefficients",
                                         "BadDcSize",
                                         "DataEnded"};
    const auto i = static_cast<std::size_t>(e);
    *os << (i < std::size(kNames) ? kNames[i] : "?");
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Samples lie row after row without padding, so pixel (x, y) is px[y * width + x]. The position is
// not checked; callers must stay inside the picture.
struct Gray {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> px;
    std::uint8_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
};

// A file that cannot be opened gives an empty vector, not an error.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary that ends with the statement, so the file is written out and closed
// before a command or a decoder opens it.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Fixture(const std::string& name) { return std::string(VYR_SOURCE_DIR) + "/tests/data/viewer/jpeg/" + name; }

// The colour form derives three different channels from each sample: 100 becomes 100, 155, 50. The
// picture thus really has colour, which the refusal of three-component files needs.
void WritePnm(const std::string& path, const Gray& g, bool colour) {
    std::ofstream out(path, std::ios::binary);
    out << (colour ? "P6\n" : "P5\n") << g.width << ' ' << g.height << "\n255\n";
    for (std::uint8_t v : g.px) {
        out.put(static_cast<char>(v));
        if (colour) out.put(static_cast<char>(255 - v)).put(static_cast<char>(v / 2));
    }
}

Gray ReadPgm(const std::string& path) {
    Gray g;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> g.width >> g.height >> maxval;
    // Exactly one whitespace byte separates the 255 from the samples. Skipping whitespace in the
    // formatted way would also swallow first samples of value 10 or 32.
    in.get();
    // An unexpected format gives an empty picture of width 0, which the caller's width check then
    // reports.
    if (magic != "P5" || maxval != 255) return {};
    g.px.resize(static_cast<std::size_t>(g.width) * g.height);
    in.read(reinterpret_cast<char*>(g.px.data()), static_cast<std::streamsize>(g.px.size()));
    return g;
}

// cjpeg on the picture; "" when it failed.
Bytes Cjpeg(const TempDir& dir, const Gray& g, const std::string& options, bool colour = false) {
    const std::string in = dir.File(colour ? "in.ppm" : "in.pgm");
    const std::string out = dir.File("out.jpg");
    WritePnm(in, g, colour);
    // The paths are quoted but the options are not, so the shell splits a string such as "-quality
    // 75" into separate arguments.
    const std::string cmd = "cjpeg " + options + " -outfile '" + out + "' '" + in + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return ReadBytes(out);
}

// Gives the reference picture. When djpeg fails the result is an empty Gray, so a test should
// check the width before it reads samples.
Gray Djpeg(const TempDir& dir, const Bytes& jpeg) {
    const std::string in = dir.File("ref.jpg");
    const std::string out = dir.File("ref.pgm");
    WriteBytes(in, jpeg);
    const std::string cmd = "djpeg -grayscale -pnm -outfile '" + out + "' '" + in + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return ReadPgm(out);
}

// When open is not None, the other members keep their defaults, with no rows. Otherwise rows
// counts what came before the end or the failure, and end tells which of the two it was.
struct Decoded {
    JpegError open = JpegError::None;
    JpegError end = JpegError::None;  // Error() after the last row
    int xDensity = 0;
    int rows = 0;
    Gray image;
};

Decoded Decode(const Bytes& jpeg) {
    Decoded d;
    JpegDecoder decoder;
    d.open = decoder.Open(MakeJpegMemorySource(jpeg));
    if (d.open != JpegError::None) return d;
    d.image.width = decoder.Width();
    d.image.height = decoder.Height();
    d.xDensity = decoder.XDensity();
    // A null row ends the loop both after the last row and at a decoding error, so the error is
    // asked for afterwards. Each row is copied at once, before the next call can reuse the
    // decoder's memory.
    while (const std::uint8_t* row = decoder.NextRow()) {
        d.image.px.insert(d.image.px.end(), row, row + d.image.width);
        ++d.rows;
    }
    d.end = decoder.Error();
    return d;
}

// --- pictures ---

Gray Picture(int width, int height, const std::function<int(int, int)>& f) {
    // The function is called once per pixel, row by row from the top left, and its result is
    // clamped to 0..255. Smooth depends on that order, because it draws a random number in each
    // call.
    Gray g{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) g.px.push_back(static_cast<std::uint8_t>(std::clamp(f(x, y), 0, 255)));
    return g;
}

Gray Smooth(int width, int height) {
    // The fixed seed and the plain remainder give the same noise on every run and platform; the
    // standard leaves the results of its distribution classes open. The wave stays in 28..228 and
    // the noise in -20..20, so samples stay in 8..248 and are not clamped.
    std::mt19937 rng(7);
    return Picture(width, height, [&](int x, int y) {
        return 128 + static_cast<int>(100 * std::sin(x / 13.0) * std::cos(y / 9.0)) + static_cast<int>(rng() % 41) - 20;
    });
}

// Neighbours differ by the full range in both directions, which puts much of each block into its
// highest frequencies, the opposite of the smooth picture.
Gray Checkerboard(int width, int height) {
    return Picture(width, height, [](int x, int y) { return (x + y) % 2 ? 0 : 255; });
}

// A drawgen page as the scanner would give it: black 0, white 255.
Gray Drawing(int width, int height) {
    const std::vector<std::uint8_t> bits = drawgen::GeneratePage({width, height, 100, 3});
    // Rows are packed to whole bytes with the leftmost pixel in the top bit: width 300 gives a
    // stride of 38, and pixel 10 is bit 5 of byte 1.
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    return Picture(width, height,
                   [&](int x, int y) { return (bits[y * stride + x / 8] >> (7 - x % 8) & 1) != 0 ? 0 : 255; });
}

// --- the bound between our transform and libjpeg's ---

// Natural position of zigzag index k (T.81 figure A.6).
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The quantization table of the file, natural order.
std::array<int, 64> QuantTable(const Bytes& jpeg) {
    std::array<int, 64> q{};
    // From the marker at i, the length is at i + 2, the precision and table number at i + 4 and
    // the 64 values from i + 5 on. The loop bound keeps the last of them, at i + 68, inside the
    // file.
    for (std::size_t i = 0; i + 69 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB) {
            // The file lists the values in zigzag order. They are stored by natural position, as
            // TransformBound indexes them with v * 8 + u.
            for (int k = 0; k < 64; ++k) q[kZigzag[k]] = jpeg[i + 5 + k];
            break;
        }
    return q;
}

// Our samples are trunc(S_T / 262144) + 128 with S_T = sum F T_u(x) T_v(y),
// T the cosines cut to integers out of 256; the exact transform uses
// A = 256 C(u) cos(...). Per coefficient the two differ by at most
// |F| max|T_u T_v - A_u A_v| / 262144 (below 0.0014 |F|), the truncation
// adds less than 1, and libjpeg's own transform is within 1 of the rounded
// exact one (plus 0.5 for that rounding). F itself is not in the test's
// hands, but it is the source block's exact DCT moved by at most half the
// quantizer, plus a little for libjpeg's integer forward transform.
class TransformBound {
public:
    explicit TransformBound(const std::array<int, 64>& quant) : m_quant(quant) {
        const JpegCosineTable& T = JpegIdctTable();
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                // The largest deviation over the 64 sample positions is kept, so one number per
                // coefficient covers the whole block. It depends on the cosine tables alone and is
                // computed once per object.
                double worst = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        worst = std::max(worst, std::abs(T[u][x] * T[v][y] - A(u, x) * A(v, y)));
                m_delta[v * 8 + u] = worst;
            }
    }

    // For the block at (bx, by) of the source, edges repeated as cjpeg does.
    double ForBlock(const Gray& src, int bx, int by) const {
        double s[8][8];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                s[y][x] = src.at(std::min(bx * 8 + x, src.width - 1), std::min(by * 8 + y, src.height - 1)) - 128.0;
        // The part that does not depend on the coefficients: 1 for the truncation, 1 for libjpeg's
        // transform and 0.5 for the rounding of the exact value.
        double error = 2.5;
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                double f = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) f += s[y][x] * A(u, x) * A(v, y);
                // 262144 is 256 * 256 * 4: the two scaled cosines and the factor 1/4 of the
                // transform. A flat block of value 40 gives 64 * 40 * 32768 / 262144 = 320, which
                // is 8 * 40.
                f /= 262144.0;
                // The quantizer moves a coefficient by at most half a step. With f = 100 and a
                // quantizer of 16 the bound is 100 + 8 + 2 = 110.
                const double coefficient = std::abs(f) + m_quant[v * 8 + u] / 2.0 + 2.0;
                error += coefficient * m_delta[v * 8 + u] / 262144.0;
            }
        return error;
    }

private:
    // The exact cosine factor on the scale of the integer table, so the two can be subtracted. For
    // u = 0 it is 181.02 at every x, where the table holds an integer.
    static double A(int u, int x) {
        return 256.0 * (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * u * std::numbers::pi / 16);
    }
    std::array<int, 64> m_quant;
    std::array<double, 64> m_delta{};
};

// --- hand-built streams ---

// Canonical codes from the 16 counts and the symbols (T.81 annex C).
std::map<int, std::pair<std::uint32_t, int>> CanonicalCodes(const std::array<std::uint8_t, 16>& counts,
                                                            const Bytes& symbols) {
    std::map<int, std::pair<std::uint32_t, int>> codes;
    std::uint32_t code = 0;
    std::size_t k = 0;
    // Codes of one length count upwards, and the shift makes room for the next length. Counts {1,
    // 2} give 0, then 10 and 11. No check is made that the codes fit their length, so overfull
    // tables can be built on purpose.
    for (int length = 1; length <= 16; ++length, code <<= 1)
        for (int i = 0; i < counts[length - 1]; ++i) codes[symbols[k++]] = {code++, length};
    return codes;
}

// Writes JPEG streams segment by segment. The default tables are easy to
// read: DC sizes 0..16 as 5-bit codes, AC symbols as 8-bit codes equal to
// the symbol; quantizers all 1.
class StreamBuilder {
public:
    // Bytes go out as they are, without stuffing and past the bit accumulator. Bits still pending
    // would land behind them, so after entropy-coded data Flush comes first unless the bits end on
    // a byte boundary.
    StreamBuilder& Raw(std::initializer_list<int> bytes) {
        for (int b : bytes) m_out.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    StreamBuilder& Segment(int code, const Bytes& body) {
        // The length field counts its own two bytes but not the marker: the 6-byte body of Sos
        // gets length 8.
        const std::size_t length = body.size() + 2;
        Raw({0xFF, code, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)});
        m_out.insert(m_out.end(), body.begin(), body.end());
        return *this;
    }
    StreamBuilder& Soi() { return Raw({0xFF, 0xD8}); }
    StreamBuilder& Eoi() { return Raw({0xFF, 0xD9}); }
    // The density is written high byte first: 300 is 0x012C, bytes 1 and 0x2C. The Y density stays
    // 1, so a decoder that took the wrong one would be noticed.
    StreamBuilder& Jfif(int units = 1, int xDensity = 300) {
        return Segment(0xE0,
                       {'J', 'F', 'I', 'F', 0, 1, 2, static_cast<std::uint8_t>(units),
                        static_cast<std::uint8_t>(xDensity >> 8), static_cast<std::uint8_t>(xDensity), 0, 1, 0, 0});
    }
    // The first body byte holds the precision in its high half and the table number in its low
    // half, so a plain id means 8-bit entries. As all 64 values are equal, their order does not
    // matter.
    StreamBuilder& Dqt(int id = 0, int value = 1) {
        Bytes body{static_cast<std::uint8_t>(id)};
        body.insert(body.end(), 64, static_cast<std::uint8_t>(value));
        return Segment(0xDB, body);
    }
    StreamBuilder& Dht(int classAndId, const std::array<std::uint8_t, 16>& counts, const Bytes& symbols) {
        Bytes body{static_cast<std::uint8_t>(classAndId)};
        body.insert(body.end(), counts.begin(), counts.end());
        body.insert(body.end(), symbols.begin(), symbols.end());
        // The high half of the byte is the class, 0 for DC and 1 for AC. The codes are remembered
        // per class, not per table number, so Dc and Ac write with the table defined last in their
        // class.
        if ((classAndId >> 4) == 0)
            m_dc = CanonicalCodes(counts, symbols);
        else
            m_ac = CanonicalCodes(counts, symbols);
        return Segment(0xC4, body);
    }
    // Symbols are listed in rising order, so code and symbol agree: DC size 3 is 00011, AC symbol
    // 0x19 is 00011001. AC symbol 0xFF is left out, as JPEG reserves the code of all ones.
    StreamBuilder& DefaultTables() {
        Bytes dc(17), ac(255);
        for (int i = 0; i < 17; ++i) dc[i] = static_cast<std::uint8_t>(i);
        for (int i = 0; i < 255; ++i) ac[i] = static_cast<std::uint8_t>(i);
        Dht(0x00, {0, 0, 0, 0, 17}, dc);
        return Dht(0x10, {0, 0, 0, 0, 0, 0, 0, 255}, ac);
    }
    // Height stands before width in the frame header. The one component has number 1, sampling 1 x
    // 1 and quantization table 0, so a stream needs Dqt with its default id.
    StreamBuilder& Sof(int width, int height, int precision = 8, int code = 0xC0) {
        return Segment(code, {static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(height >> 8),
                              static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(width >> 8),
                              static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
    }
    StreamBuilder& Dri(int interval) {
        return Segment(0xDD, {static_cast<std::uint8_t>(interval >> 8), static_cast<std::uint8_t>(interval)});
    }
    // The high half of the byte chooses the DC table and the low half the AC table: 0x01 is DC
    // table 0 with AC table 1. The bytes 0, 63, 0 are what a baseline scan carries.
    StreamBuilder& Sos(int tables = 0x00) { return Segment(0xDA, {1, 1, static_cast<std::uint8_t>(tables), 0, 63, 0}); }
    // The usual header of an 8-bit grayscale file of the given size.
    StreamBuilder& Header(int width, int height) { return Soi().Jfif().Dqt().DefaultTables().Sof(width, height).Sos(); }

    // Entropy-coded data, FF bytes stuffed.
    StreamBuilder& Bits(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            m_acc = (m_acc << 1) | ((value >> i) & 1);
            if (++m_bits == 8) {
                m_out.push_back(static_cast<std::uint8_t>(m_acc));
                // Without the zero after it, a data byte FF would be read as the start of a
                // marker.
                if (m_acc == 0xFF) m_out.push_back(0);
                m_acc = 0;
                m_bits = 0;
            }
        }
        return *this;
    }
    // Fills the last byte with ones, as JPEG asks, and writes nothing on a byte boundary. It must
    // come before Eoi, or the last codes stay in the accumulator.
    StreamBuilder& Flush() {
        while (m_bits != 0) Bits(1, 1);
        return *this;
    }
    // Writes the difference from the block before, not the DC value itself. Negative numbers go
    // out as diff + 2^size - 1: 5 has size 3 and bits 101, -5 becomes 2 and bits 010. A difference
    // of 0 is the size code alone.
    StreamBuilder& Dc(int diff) {
        const int size = Size(diff);
        Code(m_dc, size);
        if (size != 0) Bits(static_cast<std::uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
        return *this;
    }
    // One symbol holds the zeros skipped and the size of the value: Ac(1, 300) has size 9, so its
    // symbol is 0x19, followed by the nine bits of 300. The run must be at most 15; longer gaps
    // take Symbol(0xF0), sixteen zeros each.
    StreamBuilder& Ac(int run, int value) {
        const int size = Size(value);
        Code(m_ac, run << 4 | size);
        if (size != 0) Bits(static_cast<std::uint32_t>(value > 0 ? value : value + (1 << size) - 1), size);
        return *this;
    }
    StreamBuilder& Eob() { return Code(m_ac, 0x00); }
    StreamBuilder& Symbol(int rs) { return Code(m_ac, rs); }
    StreamBuilder& DcSymbol(int size) { return Code(m_dc, size); }

    const Bytes& bytes() const { return m_out; }

private:
    // The number of bits in the magnitude: 0 gives 0, 1 gives 1, -5 gives 3 and 300 gives 9.
    static int Size(int v) {
        int s = 0;
        for (unsigned a = static_cast<unsigned>(v < 0 ? -v : v); a != 0; a >>= 1) ++s;
        return s;
    }
    StreamBuilder& Code(const std::map<int, std::pair<std::uint32_t, int>>& table, int symbol) {
        // The lookup throws when the table lacks the symbol, so a test has to define its tables
        // before it writes data with them.
        const auto [code, length] = table.at(symbol);
        return Bits(code, length);
    }
    Bytes m_out;
    // The byte being filled and the number of its bits in use. Between calls m_bits is 0 to 7,
    // because a full byte is written out at once.
    std::uint32_t m_acc = 0;
    int m_bits = 0;
    std::map<int, std::pair<std::uint32_t, int>> m_dc, m_ac;
};

// Index of the first byte after the first marker with this code.
std::size_t After(const Bytes& jpeg, int code) {
    // Searches for the byte pair and does not step from segment to segment. Without a match the
    // result is the file size, which callers can tell from a real position.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i + 2;
    return jpeg.size();
}

// The file with the segment of this marker cut out.
Bytes Without(Bytes jpeg, int code) {
    const std::size_t at = After(jpeg, code);
    if (at + 2 > jpeg.size()) return jpeg;
    // The length counts from its own first byte, so the cut runs from the marker at at - 2 up to
    // at + length. Only the first such segment goes; a file with two Huffman segments needs two
    // calls.
    const std::size_t length = jpeg[at] << 8 | jpeg[at + 1];
    jpeg.erase(jpeg.begin() + static_cast<std::ptrdiff_t>(at - 2),
               jpeg.begin() + static_cast<std::ptrdiff_t>(at + length));
    return jpeg;
}

// --- against libjpeg ---

TEST(JpegDecoder, AgreesWithLibjpegWithinTheBoundOfItsTransform) {
    VYR_REQUIRE_TOOLS("cjpeg", "djpeg");
    // Most pictures here do not fill whole blocks: 203 x 117 is 25 blocks and 3 columns by 14
    // blocks and 5 rows, so cropping at both edges is compared too.
    const struct {
        const char* name;
        Gray picture;
        const char* options;
    } cases[] = {
        {"smooth 203x117", Smooth(203, 117), "-quality 75"},
        {"smooth 203x117 q95", Smooth(203, 117), "-quality 95"},
        {"smooth 203x117 q20", Smooth(203, 117), "-quality 20"},
        {"width 1", Smooth(1, 40), ""},
        {"width 7", Smooth(7, 9), ""},
        {"width 8", Smooth(8, 8), ""},
        {"width 9, height 1", Smooth(9, 1), ""},
        {"checkerboard", Checkerboard(64, 24), ""},
        {"drawing", Drawing(640, 400), ""},
        {"all white", Picture(24, 16, [](int, int) { return 255; }), ""},
        {"all black", Picture(24, 16, [](int, int) { return 0; }), ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = Cjpeg(dir, c.picture, std::string("-grayscale -baseline ") + c.options);
        ASSERT_FALSE(jpeg.empty());
        const Gray ref = Djpeg(dir, jpeg);
        // This also catches a djpeg that failed, since the picture is then empty with width 0.
        ASSERT_EQ(ref.width, c.picture.width);
        const Decoded ours = Decode(jpeg);
        ASSERT_EQ(ours.open, JpegError::None);
        EXPECT_EQ(ours.end, JpegError::None);
        ASSERT_EQ(ours.image.width, c.picture.width);
        ASSERT_EQ(ours.image.height, c.picture.height);
        ASSERT_EQ(ours.rows, c.picture.height);

        // The bound needs the quantizers the file was really made with, and these change with the
        // quality option.
        const TransformBound bound(QuantTable(jpeg));
        int worst = 0;
        // Partial blocks at the right and bottom count as well, so width 203 gives 26 blocks
        // across. The inner loops stop at the edge of the picture.
        for (int by = 0; by * 8 < c.picture.height; ++by)
            for (int bx = 0; bx * 8 < c.picture.width; ++bx) {
                const double limit = bound.ForBlock(c.picture, bx, by);
                for (int y = by * 8; y < std::min(by * 8 + 8, c.picture.height); ++y)
                    for (int x = bx * 8; x < std::min(bx * 8 + 8, c.picture.width); ++x) {
                        const int diff = std::abs(ours.image.at(x, y) - ref.at(x, y));
                        worst = std::max(worst, diff);
                        ASSERT_LE(diff, limit) << "x=" << x << " y=" << y;
                    }
            }
        // The bound is loose; in practice our samples are within a few levels.
        EXPECT_LE(worst, 4);
    }
}

TEST(JpegDecoder, UniformBlocksDecodeOneLevelTowardMidGray) {
    VYR_REQUIRE_TOOLS("cjpeg", "djpeg");
    // Every level 0..255 as one 8 x 8 block. At quality 75 the DC quantizer
    // is 8 and a flat block's DC is exactly 8 (v - 128): libjpeg gives v back;
    // our transform (181^2 < 32768, truncated) gives v - sign(v - 128).
    const Gray tiles = Picture(128, 128, [](int x, int y) { return (y / 8) * 16 + x / 8; });
    TempDir dir;
    const Bytes jpeg = Cjpeg(dir, tiles, "-grayscale -baseline -quality 75");
    // The expected values below hold for a DC quantizer of 8, so this is checked first.
    ASSERT_EQ(QuantTable(jpeg)[0], 8);
    const Gray ref = Djpeg(dir, jpeg);
    const Decoded ours = Decode(jpeg);
    ASSERT_EQ(ours.rows, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const int v = tiles.at(x, y);
            ASSERT_EQ(ref.at(x, y), v) << "libjpeg, level " << v;
            // Level 130 has DC 16, and 16 * 32761 / 262144 = 1.9996 is cut to 1, giving 129. Level
            // 126 gives -1 and so 127. Level 128 has DC 0 and stays.
            ASSERT_EQ(ours.image.at(x, y), v - (v > 128) + (v < 128)) << "level " << v;
        }
}

TEST(JpegDecoder, RestartMarkersDecodeTheSameAsNone) {
    VYR_REQUIRE_TOOLS("cjpeg", "djpeg");
    TempDir dir;
    for (const Gray& picture : {Smooth(203, 117), Drawing(300, 200)}) {
        const Decoded plain = Decode(Cjpeg(dir, picture, "-grayscale -baseline"));
        ASSERT_EQ(plain.rows, picture.height);
        // A plain number sets the interval in rows of blocks, a B after it in single blocks. The
        // coefficients are the same in all files, so the samples must be equal, not merely close.
        for (const char* restart : {"-restart 1", "-restart 1B", "-restart 3B"}) {
            SCOPED_TRACE(restart);
            const Bytes jpeg = Cjpeg(dir, picture, std::string("-grayscale -baseline ") + restart);
            // Makes sure that cjpeg wrote a first restart marker; otherwise the comparison would
            // say nothing about restarts.
            ASSERT_NE(After(jpeg, 0xD0), jpeg.size()) << "no restart marker";
            const Decoded ours = Decode(jpeg);
            EXPECT_EQ(ours.end, JpegError::None);
            EXPECT_EQ(ours.image.px, plain.image.px);
        }
    }
}

TEST(JpegDecoder, StuffedBytesInTheData) {
    VYR_REQUIRE_TOOLS("cjpeg", "djpeg");
    TempDir dir;
    const Gray picture = Drawing(640, 400);
    const Bytes jpeg = Cjpeg(dir, picture, "-grayscale -baseline");
    // The precondition of this case: FF 00 after the scan header.
    const std::size_t data = After(jpeg, 0xDA);
    bool stuffed = false;
    for (std::size_t i = data; i + 1 < jpeg.size(); ++i) stuffed |= jpeg[i] == 0xFF && jpeg[i + 1] == 0;
    ASSERT_TRUE(stuffed);
    const Decoded ours = Decode(jpeg);
    EXPECT_EQ(ours.rows, picture.height);
    EXPECT_EQ(ours.end, JpegError::None);
}

// --- JFIF density ---

TEST(JpegDecoder, XDensityIsTheResolutionWhateverTheUnits) {
    VYR_REQUIRE_TOOLS("cjpeg", "djpeg");
    TempDir dir;
    const Bytes base = Cjpeg(dir, Smooth(16, 16), "-grayscale -baseline");
    // APP0 right after SOI: units at byte 13, X density at 14, Y at 16.
    ASSERT_EQ(base[3], 0xE0);
    // The number is passed on without conversion: 157 dots per centimetre stays 157 and does not
    // become 399 per inch, and units 0, a bare aspect ratio, still gives 1. In the last case X and
    // Y differ, and X must win.
    const struct {
        int units;
        int xDensity;
        int yDensity;
    } cases[] = {{1, 400, 400}, {2, 157, 157}, {0, 1, 1}, {1, 300, 600}};
    for (const auto& c : cases) {
        Bytes jpeg = base;
        jpeg[13] = static_cast<std::uint8_t>(c.units);
        jpeg[14] = static_cast<std::uint8_t>(c.xDensity >> 8);
        jpeg[15] = static_cast<std::uint8_t>(c.xDensity);
        jpeg[16] = static_cast<std::uint8_t>(c.yDensity >> 8);
        jpeg[17] = static_cast<std::uint8_t>(c.yDensity);
        const Decoded d = Decode(jpeg);
        ASSERT_EQ(d.open, JpegError::None);
        EXPECT_EQ(d.xDensity, c.xDensity) << "units " << c.units;
    }
}

// --- refusals ---

TEST(JpegDecoder, RefusesWhatItDoesNotDecode) {
    VYR_REQUIRE_TOOLS("cjpeg", "djpeg");
    TempDir dir;
    const Gray picture = Smooth(24, 16);
    const Bytes gray = Cjpeg(dir, picture, "-grayscale -baseline");
    // From sof the fields lie at fixed distances: height at 3 and 4, width at 5 and 6, sampling at
    // 9, quantization table at 10. Both sizes are below 256, so clearing the low byte at sof + 4
    // or sof + 6 is enough to make one 0.
    const std::size_t sof = After(gray, 0xC0);  // length at sof, precision at sof + 2
    const auto patched = [&](std::size_t at, std::uint8_t value) {
        Bytes b = gray;
        b[at] = value;
        return b;
    };
    // The Exif body contains the byte pairs FF D9 and FF DA. A decoder that searched for markers
    // and did not skip the segment by its length would stop there with a different error.
    const auto exifInsteadOfJfif = [&] {
        Bytes b = Without(gray, 0xE0);
        const Bytes exif =
            StreamBuilder().Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0xFF, 0xD9, 0xFF, 0xDA}).bytes();
        b.insert(b.begin() + 2, exif.begin(), exif.end());
        return b;
    };
    const auto truncatedAt = [&](std::size_t n) {
        return Bytes(gray.begin(), gray.begin() + static_cast<std::ptrdiff_t>(n));
    };

    // Offsets count from the length field behind a marker. In the SOS header the component count
    // is at 2 and the table choice at 4; in a Huffman segment class and number are at 2 and the
    // count of 16-bit codes at 3 + 15. APP0 has its length at bytes 4 and 5, so the patch gives
    // length 1, less than the field itself takes.
    const struct {
        const char* name;
        Bytes jpeg;
        JpegError error;
    } cases[] = {
        {"colour", Cjpeg(dir, picture, "-baseline", true), JpegError::NotOneComponent},
        {"progressive", Cjpeg(dir, picture, "-grayscale -progressive"), JpegError::NoFrame},
        {"arithmetic coding", Cjpeg(dir, picture, "-grayscale -arithmetic"), JpegError::NoFrame},
        {"12-bit baseline header", patched(sof + 2, 12), JpegError::NotEightBit},
        {"extended sequential (SOF1)", patched(sof - 1, 0xC1), JpegError::NoFrame},
        {"Exif without JFIF", exifInsteadOfJfif(), JpegError::NoJfif},
        {"no quantization table", Without(gray, 0xDB), JpegError::NoQuantTables},
        {"no Huffman tables", Without(Without(gray, 0xC4), 0xC4), JpegError::NoHuffmanTables},
        {"sampling 2 x 2", patched(sof + 9, 0x22), JpegError::NotSampled1x1},
        {"quantization table 4", patched(sof + 10, 4), JpegError::BadTableId},
        {"height 0", patched(sof + 4, 0), JpegError::ZeroSize},
        {"width 0", patched(sof + 6, 0), JpegError::ZeroSize},
        {"SOS with two components", patched(After(gray, 0xDA) + 2, 2), JpegError::NotOneComponent},
        {"SOS DC table 3", patched(After(gray, 0xDA) + 4, 0x30), JpegError::BadTableId},
        {"SOS AC table 3", patched(After(gray, 0xDA) + 4, 0x03), JpegError::BadTableId},
        {"Huffman class 2", patched(After(gray, 0xC4) + 2, 0x20), JpegError::BadTableId},
        {"Huffman id 4", patched(After(gray, 0xC4) + 2, 0x04), JpegError::BadTableId},
        {"more than 256 codes", patched(After(gray, 0xC4) + 3 + 15, 255), JpegError::BadHuffmanTable},
        {"16-bit quantization table", patched(After(gray, 0xDB) + 2, 0x10), JpegError::BadQuantTable},
        {"APP0 length 1", patched(3 + 2, 1), JpegError::Malformed},
        {"EOI before SOS", StreamBuilder().Soi().Jfif().Dqt().DefaultTables().Sof(8, 8).Eoi().bytes(),
         JpegError::EndOfImage},
        {"cut in the headers", truncatedAt(sof + 4), JpegError::Malformed},
        {"cut before SOS", truncatedAt(After(gray, 0xDA) - 2), JpegError::Malformed},
        {"reserved marker code in the headers", StreamBuilder().Soi().Jfif().Raw({0xFF, 0x05}).bytes(),
         JpegError::Malformed},
        {"empty", {}, JpegError::NoStartOfImage},
        {"no SOI", Bytes(gray.begin() + 2, gray.end()), JpegError::NoStartOfImage},
        {"TIFF header", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, JpegError::NoStartOfImage},
        {"reserved marker code before SOI", {0x00, 0xFF, 0x10, 0xFF, 0xD8}, JpegError::NoStartOfImage},
    };
    for (const auto& c : cases) {
        // Cjpeg returns nothing when the tool fails. An empty file is a case of its own only where
        // NoStartOfImage is expected; elsewhere it would hide the reason.
        ASSERT_FALSE(c.jpeg.empty() && c.error != JpegError::NoStartOfImage) << c.name << ": cjpeg failed";
        JpegDecoder decoder;
        EXPECT_EQ(decoder.Open(MakeJpegMemorySource(c.jpeg)), c.error) << c.name;
        // A refusal must leave no trace of the frame, even where the header with the size was
        // already read before the error.
        EXPECT_EQ(decoder.Width(), 0) << c.name;
        EXPECT_EQ(decoder.NextRow(), nullptr) << c.name;
    }
}

TEST(JpegDecoder, HandMadeFixturesOfRefusedKinds) {
    const struct {
        const char* file;
        JpegError error;
    } cases[] = {
        {"gray12_sof0.jpg", JpegError::NotEightBit},
        {"gray12_sof1.jpg", JpegError::NoFrame},
        {"exif_only.jpg", JpegError::NoJfif},
    };
    for (const auto& c : cases) {
        JpegDecoder decoder;
        EXPECT_EQ(decoder.Open(OpenJpegFileSource(Fixture(c.file).c_str())), c.error) << c.file;
    }
    // The same files with a JFIF segment and 8-bit precision open: it is the
    // precision and the missing JFIF that refuse them, nothing else.
    Bytes twelve = ReadBytes(Fixture("gray12_sof0.jpg"));
    twelve[After(twelve, 0xC0) + 2] = 8;
    EXPECT_EQ(Decode(twelve).rows, 8);
    Bytes exif = ReadBytes(Fixture("exif_only.jpg"));
    const Bytes jfif = StreamBuilder().Jfif().bytes();
    // Position 2 is right behind the start-of-image marker.
    exif.insert(exif.begin() + 2, jfif.begin(), jfif.end());
    EXPECT_EQ(Decode(exif).rows, 8);
}

// --- exact samples and the stream's details ---

TEST(JpegDecoder, DcPredictionRestartsAndFillBytes) {
    // Four uniform blocks with DC 64, 96, -200, 65535 (quantizers 1), each
    // after a restart marker with fill bytes before it; the last one's code
    // holds stuffed bytes.
    const Decoded d = Decode(ReadBytes(Fixture("levels_restart_fill.jpg")));
    ASSERT_EQ(d.open, JpegError::None);
    ASSERT_EQ(d.rows, 8);
    EXPECT_EQ(d.end, JpegError::None);
    EXPECT_EQ(d.xDensity, 300);
    const int expected[4] = {128 + 7, 128 + 11, 128 - 24, 255};  // trunc(dc 32761 / 262144) + 128
    for (int b = 0; b < 4; ++b) {
        // Ties JpegUniformSample to numbers worked out by hand, as later tests use it for their
        // expected values. DC 64 gives 7.998 and so 7, -200 gives -24.99 and so -24, and 65535
        // goes far past the range and is clamped to 255.
        EXPECT_EQ(JpegUniformSample(std::array<int, 4>{64, 96, -200, 65535}[b]), expected[b]);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(d.image.at(b * 8 + x, y), expected[b]) << "block " << b;
    }
}

TEST(JpegDecoder, PredictionRunsOnWithoutRestartMarkers) {
    // Differences 64, 32, -296 give DC 64, 96, -200.
    StreamBuilder s;
    // The three blocks lie side by side in one band. Dc takes differences, so the third block
    // needs -200 - 96 = -296.
    s.Header(24, 8).Dc(64).Eob().Dc(32).Eob().Dc(-296).Eob().Flush().Eoi();
    const Decoded d = Decode(s.bytes());
    ASSERT_EQ(d.rows, 8);
    EXPECT_EQ(d.image.at(0, 0), JpegUniformSample(64));
    EXPECT_EQ(d.image.at(8, 7), JpegUniformSample(96));
    EXPECT_EQ(d.image.at(23, 3), JpegUniformSample(-200));

    // With an interval but a marker other than RST where the restart was
    // due, the prediction is not reset. (The first block fills two bytes
    // exactly, so that no bits of it are left over.)
    StreamBuilder t;
    // Dc(4) is 5 code bits and 3 value bits, and the end-of-block code adds 8, which makes the two
    // full bytes. Dri(1) makes a restart due after that block, just where the raw marker stands.
    t.Soi()
        .Jfif()
        .Dqt()
        .DefaultTables()
        .Dri(1)
        .Sof(16, 8)
        .Sos()
        .Dc(4)
        .Eob()
        .Raw({0xFF, 0xFE})
        .Dc(3)
        .Eob()
        .Flush()
        .Eoi();
    const Decoded e = Decode(t.bytes());
    ASSERT_EQ(e.rows, 8);
    EXPECT_EQ(e.image.at(0, 0), JpegUniformSample(4));
    EXPECT_EQ(e.image.at(8, 0), JpegUniformSample(7));
}

TEST(JpegDecoder, AcCoefficientsRunsAndZeroRuns) {
    // One block with coefficients placed by runs and zero runs, and no EOB
    // after the last one; the samples must be the transform of exactly these.
    StreamBuilder s;
    s.Header(8, 8)
        .Dc(40)
        .Ac(0, 25)
        .Ac(0, -17)
        .Symbol(0xF0)
        .Ac(1, 300)
        .Symbol(0xF0)
        .Symbol(0xF0)
        .Ac(10, -5)
        .Flush()
        .Eoi();
    const Decoded d = Decode(s.bytes());
    ASSERT_EQ(d.rows, 8);
    ASSERT_EQ(d.end, JpegError::None);
    // Zigzag 1 and 2; ZRL zeros 3..18, a run of 1 (19), the value at 20;
    // two ZRLs zero 21..52, a run of 10 (53..62), the value at 63.
    JpegBlock block{};
    block.coef[0] = 40;
    block.coef[kZigzag[1]] = 25;
    block.coef[kZigzag[2]] = -17;
    block.coef[kZigzag[20]] = 300;
    block.coef[kZigzag[63]] = -5;
    for (int i = 0; i < 64; ++i)
        if (block.coef[i] != 0) {
            // The transform takes a mask and a sum besides the coefficients, and both must match
            // them. The four AC values and the DC lie in natural rows 0, 1, 5 and 7, so the mask
            // is 0xA3; the magnitudes add up to 387.
            block.rowMask = static_cast<std::uint8_t>(block.rowMask | 1u << (i / 8));
            block.absSum += std::abs(block.coef[i]);
        }
    std::uint8_t expected[64];
    JpegInverseTransformPortable(block, expected, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(d.image.at(x, y), expected[y * 8 + x]) << "x=" << x << " y=" << y;
}

TEST(JpegDecoder, DecodingErrorsEndTheRows) {
    // The page is one block wide and two high, so each block is a band of its own. The first block
    // takes 9 + 8 = 17 bits, and no flush follows, so the second starts one bit into the third
    // byte.
    const auto twoBands = [](const std::function<void(StreamBuilder&)>& secondBand) {
        StreamBuilder s;
        s.Header(8, 16).Dc(10).Eob();
        secondBand(s);
        return s.Flush().Eoi().bytes();
    };
    // Ac(0, 1) fills position 1 and each Ac(15, 1) moves on by 16: 17, 33, 49, then 65, past the
    // last position 63. In the second case the values reach 48 and the zero run would cover 49 to
    // 64. Symbol 0x50 has size 0 but is neither end of block nor a zero run. The restart marker
    // stands in a file that sets no interval.
    const struct {
        const char* name;
        Bytes jpeg;
        JpegError error;
    } cases[] = {
        {"run past the block",
         twoBands([](StreamBuilder& s) { s.Dc(0).Ac(0, 1).Ac(15, 1).Ac(15, 1).Ac(15, 1).Ac(15, 1); }),
         JpegError::BadCoefficients},
        {"ZRL past the block", twoBands([](StreamBuilder& s) { s.Dc(0).Ac(15, 1).Ac(15, 1).Ac(15, 1).Symbol(0xF0); }),
         JpegError::BadCoefficients},
        {"size 0 with run 5", twoBands([](StreamBuilder& s) { s.Dc(0).Symbol(0x50); }), JpegError::BadCoefficients},
        {"DC of 16 bits", twoBands([](StreamBuilder& s) { s.DcSymbol(16).Bits(0, 16).Eob(); }), JpegError::None},
        {"marker inside the data", twoBands([](StreamBuilder& s) {
             s.Flush().Raw({0xFF, 0xD0}).Dc(0).Eob();
         }),
         JpegError::DataEnded},
        {"data end early", twoBands([](StreamBuilder&) {}), JpegError::DataEnded},
    };
    for (const auto& c : cases) {
        const Decoded d = Decode(c.jpeg);
        ASSERT_EQ(d.open, JpegError::None) << c.name;
        EXPECT_EQ(d.end, c.error) << c.name;
        // The first band always decodes; the second only when no error.
        EXPECT_EQ(d.rows, c.error == JpegError::None ? 16 : 8) << c.name;
        // An error later in the file must not touch the rows already handed out.
        EXPECT_EQ(d.image.at(0, 0), JpegUniformSample(10)) << c.name;
    }

    // A DC size of 17: the table must hold the symbol, so build it apart.
    Bytes dc(18);
    for (int i = 0; i < 18; ++i) dc[i] = static_cast<std::uint8_t>(i);
    StreamBuilder s;
    // Eighteen codes still fit in 5 bits, so the table itself is valid and the error comes from
    // the size. Size 16 is decoded in the cases above, which puts the limit between the two.
    s.Soi().Jfif().Dqt().Dht(0x00, {0, 0, 0, 0, 18}, dc).Dht(0x10, {0, 0, 0, 0, 0, 0, 0, 1}, {0}).Sof(8, 8).Sos();
    s.DcSymbol(17).Bits(0, 17).Eob().Flush().Eoi();
    EXPECT_EQ(Decode(s.bytes()).end, JpegError::BadDcSize);
}

TEST(JpegDecoder, BadHuffmanTables) {
    // DC table as usual, the AC table given; after the DC code, count bits
    // of the given value.
    const auto withAc = [](const std::array<std::uint8_t, 16>& counts, const Bytes& symbols, std::uint32_t bits,
                           int count) {
        Bytes dc(17);
        for (int i = 0; i < 17; ++i) dc[i] = static_cast<std::uint8_t>(i);
        StreamBuilder s;
        s.Soi().Jfif().Dqt().Dht(0x00, {0, 0, 0, 0, 17}, dc).Dht(0x10, counts, symbols).Sof(8, 8).Sos();
        // The DC code takes 5 bits, so 3 more fill one byte exactly and no padding is added: in
        // the short case the decoder has just those three bits before the end marker.
        s.DcSymbol(0).Bits(bits, count).Flush().Eoi();
        return Decode(s.bytes());
    };
    // One 1-bit code '0' (EOB): '1' bits never match.
    EXPECT_EQ(withAc({1}, {0}, 0xFFFFFF, 24).end, JpegError::BadHuffmanCode);
    // Fewer than 16 bits before EOI: the data end first.
    EXPECT_EQ(withAc({1}, {0}, 0x7, 3).end, JpegError::DataEnded);
    // Too many short codes: '0' and '1' fill the 1-bit space, the two 2-bit
    // codes after them lie outside any code space and never match; '0'
    // (EOB) still decodes.
    const Decoded full = withAc({2, 2}, {0x00, 0x01, 0x02, 0x03}, 0, 1);
    // The good code is still found although the table as a whole is overfull, so such a table is
    // not refused when the headers are read.
    EXPECT_EQ(full.end, JpegError::None);
    EXPECT_EQ(full.rows, 8);
    // An empty table never matches.
    EXPECT_EQ(withAc({}, {}, 0, 24).end, JpegError::BadHuffmanCode);

    // A table whose symbols do not fit in its segment is not defined; the
    // scan that uses it fails at its first AC code.
    StreamBuilder s;
    s.Soi().Jfif().Dqt().DefaultTables().Segment(0xC4, {0x11, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2});
    // Low half 1 chooses the AC table that was not defined. The tables of number 0 are in order,
    // so the DC code is read correctly and the failure falls on the AC code after it.
    s.Sof(8, 8).Sos(0x01).Dc(0).Bits(0, 24).Flush().Eoi();
    const Decoded d = Decode(s.bytes());
    EXPECT_EQ(d.open, JpegError::None);
    EXPECT_EQ(d.end, JpegError::BadHuffmanCode);
    EXPECT_EQ(d.rows, 0);
}

TEST(JpegDecoder, TruncatedFilesKeepTheBandsBeforeTheCut) {
    VYR_REQUIRE_TOOLS("cjpeg", "djpeg");
    TempDir dir;
    const Gray picture = Drawing(320, 200);
    for (const char* options : {"-grayscale -baseline", "-grayscale -baseline -restart 1"}) {
        SCOPED_TRACE(options);
        const Bytes jpeg = Cjpeg(dir, picture, options);
        const Decoded full = Decode(jpeg);
        ASSERT_EQ(full.rows, 200);
        // The scan header is 8 bytes long, counted from its length field, so this is the first
        // byte of the entropy-coded data.
        const std::size_t data = After(jpeg, 0xDA) + 8;
        // The step spreads about 23 cuts over the data. The loop stops short of the cut that takes
        // away just the end marker, because that file still decodes fully and is checked on its
        // own below.
        for (std::size_t cut = data; cut < jpeg.size() - 2; cut += (jpeg.size() - data) / 23) {
            const Decoded d = Decode(Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut)));
            ASSERT_EQ(d.open, JpegError::None);
            EXPECT_EQ(d.end, JpegError::DataEnded) << "cut at " << cut;
            // A band of eight rows comes whole or not at all, so a cut inside a band gives none of
            // its rows.
            EXPECT_EQ(d.rows % 8, 0);
            EXPECT_LT(d.rows, 200);
            const auto n = static_cast<std::ptrdiff_t>(d.image.px.size());
            EXPECT_TRUE(
                std::equal(d.image.px.begin(), d.image.px.end(), full.image.px.begin(), full.image.px.begin() + n));
        }
        // Without EOI the last band still decodes.
        const Decoded noEoi = Decode(Bytes(jpeg.begin(), jpeg.end() - 2));
        EXPECT_EQ(noEoi.rows, 200);
        EXPECT_EQ(noEoi.image.px, full.image.px);
    }
}

// --- the reader LoadPage uses ---

TEST(JpegPageReader, DescribesThePageAndHandsOverGrayRows) {
    VYR_REQUIRE_TOOLS("cjpeg", "djpeg");
    TempDir dir;
    const Gray picture = Smooth(37, 21);
    Bytes jpeg = Cjpeg(dir, picture, "-grayscale -baseline");
    // The density is set by hand at fixed places in APP0, high byte first: 400 is 0x190, bytes 1
    // and 0x90.
    jpeg[13] = 1;
    jpeg[14] = 400 >> 8;
    jpeg[15] = 400 & 0xFF;
    const std::string path = dir.File("page.tif");  // the name says nothing
    WriteBytes(path, jpeg);
    const Decoded expected = Decode(jpeg);

    const std::unique_ptr<PageReader> reader = MakeJpegPageReader();
    ReaderPage page;
    ASSERT_EQ(reader->Open(path.c_str(), page), ReaderVerdict::Accepted);
    EXPECT_EQ(page.width, 37);
    EXPECT_EQ(page.height, 21);
    EXPECT_EQ(page.resolution, 400);
    // One byte per pixel, unlike the eight pixels per byte of the bilevel readers.
    EXPECT_EQ(page.rowBytes, 37u);
    std::vector<std::uint8_t> row(37);
    for (int y = 0; y < 21; ++y) {
        ASSERT_TRUE(reader->ReadRow(row.data(), row.size()));
        ASSERT_TRUE(std::equal(row.begin(), row.end(), expected.image.px.begin() + y * 37));
    }
    // Past the last row: no row, and the buffer reads as white.
    std::fill(row.begin(), row.end(), 0);
    EXPECT_FALSE(reader->ReadRow(row.data(), row.size()));
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](std::uint8_t v) { return v == 255; }));
    reader->Close();

    // The reader opens again after a close, and after a refusal.
    EXPECT_EQ(reader->Open(Fixture("exif_only.jpg").c_str(), page), ReaderVerdict::NotMine);
    EXPECT_EQ(reader->Open(path.c_str(), page), ReaderVerdict::Accepted);
    reader->Close();
}

TEST(JpegPageReader, RowsOfAFailedBandAreWhite) {
    StreamBuilder s;
    // Width 12 takes two blocks per band. The second block has difference 0 and so keeps DC -100;
    // the third fails at symbol 0x50, and the fourth is not written at all.
    s.Header(12, 16).Dc(-100).Eob().Dc(0).Eob().Dc(0).Symbol(0x50).Flush().Eoi();  // the second band fails
    TempDir dir;
    const std::string path = dir.File("broken.jpg");
    WriteBytes(path, s.bytes());
    const std::unique_ptr<PageReader> reader = MakeJpegPageReader();
    ReaderPage page;
    ASSERT_EQ(reader->Open(path.c_str(), page), ReaderVerdict::Accepted);
    std::vector<std::uint8_t> row(12);
    for (int y = 0; y < 8; ++y) {
        ASSERT_TRUE(reader->ReadRow(row.data(), row.size()));
        // 100 * 32761 / 262144 = 12.497 is cut to 12, so the first band has level 116, clearly not
        // the white of the failed rows.
        EXPECT_EQ(row[0], JpegUniformSample(-100));
    }
    for (int y = 8; y < 16; ++y) {
        // The buffer is blackened before each read, so the white found afterwards was written by
        // this very call although it returned false.
        std::fill(row.begin(), row.end(), 0);
        EXPECT_FALSE(reader->ReadRow(row.data(), row.size()));
        EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](std::uint8_t v) { return v == 255; }));
    }
}

TEST(JpegPageReader, OtherFilesAreNotMine) {
    TempDir dir;
    // The start-of-image bytes stand in the middle of the text, so finding them somewhere in a
    // file must not be enough.
    WriteText(dir.File("text.txt"), "just some text\xFF\xD8 without the rest");
    const std::unique_ptr<PageReader> reader = MakeJpegPageReader();
    ReaderPage page;
    // A value that no file here could supply, so a write to the page during a refused Open shows
    // at the end.
    page.width = 77;
    for (const std::string& path : {dir.File("text.txt"), dir.File("missing.jpg"), dir.path()}) {
        EXPECT_EQ(reader->Open(path.c_str(), page), ReaderVerdict::NotMine) << path;
        // After a refusal the call must return false without touching the null buffer.
        EXPECT_FALSE(reader->ReadRow(nullptr, 0));
    }
    EXPECT_EQ(page.width, 77);  // untouched on refusal
}

// A comment segment of the greatest length (65535).
std::vector<std::uint8_t> LongComment() {
    std::vector<std::uint8_t> segment = {0xFF, 0xFE, 0xFF, 0xFF};
    segment.resize(2 + 65535, 'x');
    return segment;
}

// A source that never runs dry: a head, then a pattern over and over. It
// counts what it gave in *given (the decoder drops it when it fails).
class EndlessSource final : public JpegByteSource {
public:
    EndlessSource(std::vector<std::uint8_t> head, std::vector<std::uint8_t> repeat, std::uint64_t* given)
        : m_head(std::move(head)), m_repeat(std::move(repeat)), m_given(given) {}
    std::size_t Read(std::uint8_t* dst, std::size_t capacity) override {
        for (std::size_t i = 0; i < capacity; ++i, ++*m_given)
            dst[i] =
                *m_given < m_head.size() ? m_head[*m_given] : m_repeat[(*m_given - m_head.size()) % m_repeat.size()];
        return capacity;
    }

private:
    std::vector<std::uint8_t> m_head, m_repeat;
    std::uint64_t* m_given;
};

// Headers that go on for ever end within what a JPEG could hold: 64 KiB
// between two markers, and a limit on the segments before the scan.
TEST(JpegDecoder, EndlessInputEndsTheHeaders) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> head, repeat;
        JpegError error;
        std::uint64_t mostRead;
    };
    const Case cases[] = {
        {"zeros (/dev/zero)", {}, {0}, JpegError::NoStartOfImage, 1u << 18},
        {"text with no marker", {}, {'a', 'b', 'c'}, JpegError::NoStartOfImage, 1u << 18},
        {"fill bytes for ever", {}, {0xFF}, JpegError::NoStartOfImage, 1u << 18},
        {"SOI, then zeros", {0xFF, 0xD8}, {0}, JpegError::Malformed, 1u << 18},
        {"SOI, then fill bytes", {0xFF, 0xD8}, {0xFF}, JpegError::Malformed, 1u << 18},
        {"SOI, then comments for ever",
         {0xFF, 0xD8},
         {0xFF, 0xFE, 0x00, 0x04, 'h', 'i'},
         JpegError::Malformed,
         1u << 18},
        {"SOI, then the longest comments for ever",
         {0xFF, 0xD8},
         LongComment(),
         JpegError::Malformed,
         std::uint64_t{1} << 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t given = 0;
        JpegDecoder decoder;
        EXPECT_EQ(decoder.Open(std::make_unique<EndlessSource>(c.head, c.repeat, &given)), c.error);
        EXPECT_LE(given, c.mostRead);
    }
}

}  // namespace
