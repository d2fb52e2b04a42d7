// The BMP reader: header checks, the two bilevel palettes, the rows in file
// order, and the bitmaps it refuses. Bitmaps are made here byte by byte,
// and by ImageMagick where it is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "outside_tool.h"
#include "test_fs.h"
#include "viewer/io/page_reader.h"

namespace {

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// A bilevel picture: rows of (width + 7) / 8 bytes, 1 = black, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rows;
    std::size_t RowBytes() const { return (static_cast<std::size_t>(width) + 7) / 8; }
    bool Black(int x, int y) const { return rows[y * RowBytes() + x / 8] & (0x80 >> (x % 8)); }
};

// The top row and the last column are all black, the rest is a slanted pattern. This helps to show
// rows in the wrong order, mirrored bits and a lost last pixel. Padding bits stay 0.
Picture MakePicture(int width, int height) {
    Picture p{width, height, std::vector<std::uint8_t>((width + 7) / 8 * static_cast<std::size_t>(height), 0)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x * 3 + y) % 7 < 3 || x == width - 1 || y == 0)
                p.rows[y * p.RowBytes() + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return p;
}

struct BmpSpec {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitCount = 1;
    std::uint16_t planes = 1;
    // 12 selects the OS/2 core form with 16-bit sizes and 3-byte palette entries; other values use
    // the 40-byte layout, zero-filled when a larger header is asked for.
    std::uint32_t headerSize = 40;
    std::uint32_t compression = 0;
    // Written for both directions. 3780 * 0.0254 is about 96 dots per inch.
    std::int32_t xPelsPerMeter = 3780;
    std::vector<Rgb> palette;  // empty: white, black
    bool arrayHeader = false;  // an OS/2 bitmap array around the bitmap
    // Added to the offset field only; the pixel bytes stay where they are, so the header then
    // points to the wrong place.
    std::int64_t offBitsDelta = 0;
    // Cuts the finished file, while the sizes written in the header still describe the full one.
    std::size_t keep = SIZE_MAX;  // bytes of the file kept
};

// Low byte first, as BMP stores its numbers. Higher bits are dropped, and negative values arrive
// here cast to unsigned.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// File rows are padded to 4 bytes: 37 pixels of 1 bit take (37 + 31) / 32 * 4 = 8 bytes, while
// Picture packs them into 5.
std::size_t FileStride(const BmpSpec& s) { return (static_cast<std::size_t>(s.width) * s.bitCount + 31) / 32 * 4; }

// The file rows are the picture's bottom row first; with black as entry 0
// the bits are the inverse of the picture's.
std::vector<std::uint8_t> FileRows(const Picture& p, const BmpSpec& s) {
    const std::size_t stride = FileStride(s);
    std::vector<std::uint8_t> rows(stride * p.height, 0);
    // An empty palette means white first, as BmpFile fills it in, so nothing is inverted then.
    const bool invert = !s.palette.empty() && s.palette[0] == kBlack;
    for (int y = 0; y < p.height; ++y)
        for (std::size_t b = 0; b < stride; ++b) {
            // Bytes past the picture's own row are padding. With black as entry 0 they turn into
            // 0xFF, and a reader must not depend on them.
            const std::uint8_t bits = b < p.RowBytes() ? p.rows[(p.height - 1 - y) * p.RowBytes() + b] : 0;
            rows[y * stride + b] = invert ? static_cast<std::uint8_t>(~bits) : bits;
        }
    return rows;
}

std::vector<std::uint8_t> BmpFile(const BmpSpec& s, const std::vector<std::uint8_t>& pixels) {
    std::vector<Rgb> palette = s.palette;
    if (palette.empty() && s.bitCount <= 8) {
        // A full table for the bit depth, 2 entries for 1 bit and 256 for 8, all white except
        // entry 1. Depths above 8 get no palette.
        palette.assign(std::size_t{1} << s.bitCount, kWhite);
        palette[1] = kBlack;
    }
    const bool core = s.headerSize == 12;
    std::vector<std::uint8_t> out;
    // 14 bytes: the mark, two 32-bit fields and two 16-bit ones. The bitmap's own file header
    // follows directly.
    if (s.arrayHeader) {
        out = {'B', 'A'};
        Put32(out, 0);
        Put32(out, 0);  // no next bitmap
        Put16(out, 640);
        Put16(out, 480);
    }
    const std::size_t fileStart = out.size();
    // Counted from the start of the whole file, also behind an array header: 14 + 40 + 2 * 4 = 62
    // for a plain bilevel file, 76 with the array header in front.
    const std::size_t offBits = out.size() + 14 + s.headerSize + palette.size() * (core ? 3 : 4);
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<std::uint32_t>(offBits + pixels.size()));
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(offBits + s.offBitsDelta));
    Put32(out, s.headerSize);
    if (core) {
        Put16(out, static_cast<std::uint32_t>(s.width));
        Put16(out, static_cast<std::uint32_t>(s.height));
        Put16(out, s.planes);
        Put16(out, s.bitCount);
    } else {
        Put32(out, static_cast<std::uint32_t>(s.width));
        Put32(out, static_cast<std::uint32_t>(s.height));
        Put16(out, s.planes);
        Put16(out, s.bitCount);
        Put32(out, s.compression);
        Put32(out, static_cast<std::uint32_t>(pixels.size()));
        Put32(out, static_cast<std::uint32_t>(s.xPelsPerMeter));
        Put32(out, static_cast<std::uint32_t>(s.xPelsPerMeter));
        // Zero colours used stands for the full palette of the bit depth.
        Put32(out, 0);
        Put32(out, 0);
        // Room for the larger headers, but no absurd file for an absurd size.
        out.resize(fileStart + 14 + (s.headerSize > 40 && s.headerSize <= 4096 ? s.headerSize : 40), 0);
    }
    for (const Rgb& c : palette) {
        // Rgb holds red, green, blue; the file wants blue first, and a fourth zero byte except in
        // the core form.
        out.insert(out.end(), {c[2], c[1], c[0]});
        if (!core) out.push_back(0);
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    if (s.keep < out.size()) out.resize(s.keep);
    return out;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // An ASSERT here ends only this helper. The test goes on and then fails on opening the file.
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// What LoadPage makes of the rows: the file's first row into the last page
// row, inverted when entry 0 is black.
Picture PlaceRows(PageReader& reader, const ReaderPage& page, int* delivered) {
    Picture p{page.width, page.height, std::vector<std::uint8_t>(page.rowBytes * page.height, 0)};
    *delivered = 0;
    for (int y = page.height - 1; y >= 0; --y) {
        std::uint8_t* row = p.rows.data() + y * page.rowBytes;
        // A failed read is not counted but the loop goes on, so the count tells how many rows
        // really came.
        if (reader.ReadRow(row, page.rowBytes)) ++*delivered;
        if (page.paletteZeroIsBlack)
            for (std::size_t b = 0; b < page.rowBytes; ++b) row[b] = static_cast<std::uint8_t>(~row[b]);
    }
    // After the last row another read has to fail. If it does not, the count becomes -1, which no
    // expected height matches.
    std::uint8_t extra[4];
    if (reader.ReadRow(extra, 1)) *delivered = -1;
    return p;
}

// The first pixel where two pictures differ, as "x,y", or empty.
std::string FirstDifference(const Picture& a, const Picture& b) {
    // Looks at pixels only. PlaceRows inverts whole bytes and so may set padding bits, which must
    // not count as a difference.
    if (a.width != b.width || a.height != b.height) return "size";
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.Black(x, y) != b.Black(x, y)) return std::to_string(x) + "," + std::to_string(y);
    return "";
}

TEST(BmpPageReader, ReadsBilevelBitmapsOfBothPalettes) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<Rgb> palette;
        std::uint32_t headerSize;
        bool arrayHeader;
        std::int32_t xPelsPerMeter;
        // What Open should report: dots per metre times 0.0254, rounded, or 400 when that gives
        // nothing above zero. 11811 gives 299.9994 and so 300, 39 gives 0.99 and so 1, while 19
        // gives 0.48, which rounds to 0 and falls back to 400, like 0 and -3780.
        int resolution;
    };
    const Case cases[] = {
        {"white, black", 37, 11, {kWhite, kBlack}, 40, false, 3780, 96},
        {"black, white", 37, 11, {kBlack, kWhite}, 40, false, 3780, 96},
        {"one pixel", 1, 1, {kBlack, kWhite}, 40, false, 11811, 300},
        {"width 8", 8, 3, {kWhite, kBlack}, 40, false, 15748, 400},
        {"width 31", 31, 5, {kBlack, kWhite}, 40, false, 0, 400},
        {"width 33", 33, 9, {kWhite, kBlack}, 40, false, -3780, 400},
        {"width 100, V4 header", 100, 20, {kBlack, kWhite}, 108, false, 39, 1},
        {"below one dpi", 64, 2, {kWhite, kBlack}, 124, false, 19, 400},
        {"OS/2 core header", 45, 7, {kBlack, kWhite}, 12, false, 0, 400},
        {"OS/2 bitmap array", 45, 7, {kWhite, kBlack}, 40, true, 2835, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = MakePicture(c.width, c.height);
        BmpSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.palette = c.palette;
        spec.headerSize = c.headerSize;
        spec.arrayHeader = c.arrayHeader;
        spec.xPelsPerMeter = c.xPelsPerMeter;
        const std::vector<std::uint8_t> pixels = FileRows(picture, spec);
        TempDir dir;
        const std::string path = dir.File("page.bmp");
        WriteBytes(path, BmpFile(spec, pixels));

        auto reader = MakeBmpPageReader();
        ReaderPage page;
        ASSERT_EQ(reader->Open(path.c_str(), page), ReaderVerdict::Accepted);
        EXPECT_EQ(page.width, c.width);
        EXPECT_EQ(page.height, c.height);
        EXPECT_EQ(page.resolution, c.resolution);
        // The packed length without the file's padding: 5 bytes for 37 pixels, not the 8 stored.
        EXPECT_EQ(page.rowBytes, picture.RowBytes());
        // The reader reports the palette order and leaves the inversion to its caller, as
        // PlaceRows does.
        EXPECT_EQ(page.paletteZeroIsBlack, c.palette[0] == kBlack);
        // In file order, as stored.
        std::vector<std::uint8_t> row(page.rowBytes);
        // The first row delivered is the picture's bottom row with its bits untouched, so it is
        // compared with the start of the stored pixels, not with the picture.
        ASSERT_TRUE(reader->ReadRow(row.data(), row.size()));
        EXPECT_TRUE(std::equal(row.begin(), row.end(), pixels.begin()));
        reader->Close();

        // The same reader is opened again so that the rows start from the beginning; this also
        // checks that it can be reused after Close.
        ASSERT_EQ(reader->Open(path.c_str(), page), ReaderVerdict::Accepted);
        int delivered = 0;
        EXPECT_EQ(FirstDifference(PlaceRows(*reader, page, &delivered), picture), "");
        EXPECT_EQ(delivered, c.height);
    }
}

// Two kinds of refusal are told apart. PageRefused is for a well-formed BMP header whose depth or
// palette is not that of a page; NotMine is for files the reader does not take as a bitmap it can
// handle. The text on stderr is part of what is checked, and an empty trace means that nothing may
// be printed.
TEST(BmpPageReader, RefusesOtherBitmapsWithTheirTraces) {
    struct Case {
        const char* name;
        BmpSpec spec;
        ReaderVerdict verdict;
        std::string trace;
    };
    auto spec = [](std::uint16_t bits, std::uint32_t compression = 0) {
        BmpSpec s;
        s.width = 21;
        s.height = 6;
        s.bitCount = bits;
        s.compression = compression;
        return s;
    };
    // Starts from an uncompressed 1-bit bitmap of 21x6 and changes one thing, so the refusal can
    // be put down to that change.
    auto with = [&](auto change) {
        BmpSpec s = spec(1);
        change(s);
        return s;
    };
    // Compression has to fit the depth: RLE8 with 8 bits is refused as a page, RLE8 with 1, 4 or
    // 24 bits is not taken at all. The cut files stop just short: 60 bytes leave 6 of the
    // palette's 8, and 85 bytes lack only the last byte of the last row.
    const Case cases[] = {
        {"4 bits", spec(4), ReaderVerdict::PageRefused, ""},
        {"8 bits", spec(8), ReaderVerdict::PageRefused, ""},
        {"24 bits", spec(24), ReaderVerdict::PageRefused, ""},
        {"8 bits RLE8", spec(8, 1), ReaderVerdict::PageRefused, ""},
        {"4 bits RLE4", spec(4, 2), ReaderVerdict::PageRefused, ""},
        {"two grays", with([](BmpSpec& s) {
             // Two different entries are not enough; they have to be pure black and pure white.
             s.palette = {{40, 40, 40}, {200, 200, 200}};
         }),
         ReaderVerdict::PageRefused, ""},
        {"black twice", with([](BmpSpec& s) {
             s.palette = {kBlack, kBlack};
         }),
         ReaderVerdict::PageRefused, ""},
        {"white and red", with([](BmpSpec& s) {
             s.palette = {kWhite, {255, 0, 0}};
         }),
         ReaderVerdict::PageRefused, ""},
        {"1 bit RLE8", spec(1, 1), ReaderVerdict::NotMine, "came7\n"},
        {"1 bit bit fields", spec(1, 3), ReaderVerdict::NotMine, "came7\n"},
        {"24 bits RLE8", spec(24, 1), ReaderVerdict::NotMine, "came7\n"},
        {"4 bits RLE8", spec(4, 1), ReaderVerdict::NotMine, "came7\n"},
        {"16 bits", spec(16), ReaderVerdict::NotMine, "came6\n"},
        {"32 bits", spec(32), ReaderVerdict::NotMine, "came6\n"},
        {"two planes", with([](BmpSpec& s) { s.planes = 2; }), ReaderVerdict::NotMine, "came6\n"},
        {"palette cut short", with([](BmpSpec& s) { s.keep = 14 + 40 + 6; }), ReaderVerdict::NotMine, "came8\n"},
        {"top-down rows", with([](BmpSpec& s) { s.height = -6; }), ReaderVerdict::NotMine, ""},
        {"height 0", with([](BmpSpec& s) { s.height = 0; }), ReaderVerdict::NotMine, ""},
        {"width 0", with([](BmpSpec& s) { s.width = 0; }), ReaderVerdict::NotMine, ""},
        {"absurd width", with([](BmpSpec& s) { s.width = 2000000000; }), ReaderVerdict::NotMine, ""},
        {"absurd height", with([](BmpSpec& s) { s.height = 2000000000; }), ReaderVerdict::NotMine, ""},
        {"header size 20", with([](BmpSpec& s) { s.headerSize = 20; }), ReaderVerdict::NotMine, ""},
        {"header past the end", with([](BmpSpec& s) { s.headerSize = 0xFFFFFFF0u; }), ReaderVerdict::NotMine, ""},
        {"rows cut short", with([](BmpSpec& s) { s.keep = 14 + 40 + 8 + 4 * 6 - 1; }), ReaderVerdict::NotMine,
         "BMP: the pixel rows run past the end of the file.\n"},
        {"rows offset past the end", with([](BmpSpec& s) { s.offBitsDelta = 1 << 30; }), ReaderVerdict::NotMine,
         "BMP: the pixel rows run past the end of the file.\n"},
        {"header cut short", with([](BmpSpec& s) { s.keep = 30; }), ReaderVerdict::NotMine, ""},
        {"signature only", with([](BmpSpec& s) { s.keep = 2; }), ReaderVerdict::NotMine, ""},
    };
    // Each file gets the same 24 pixel bytes, whatever its depth. A 4-bit bitmap of this size
    // would need 6 * 12 = 72, yet PageRefused with an empty trace is expected, so the depth has to
    // decide before the missing rows are noticed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("page.bmp");
        // Six rows of a 1-bit bitmap 21 pixels wide.
        WriteBytes(path, BmpFile(c.spec, std::vector<std::uint8_t>(4 * 6, 0x5A)));
        auto reader = MakeBmpPageReader();
        ReaderPage page;
        // Capturing covers Open alone, so the trace cannot pick up output from writing the file or
        // from the later calls.
        testing::internal::CaptureStderr();
        EXPECT_EQ(reader->Open(path.c_str(), page), c.verdict);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.trace);
        std::uint8_t row[8];
        // After a refused Open no row may come out, not even with the right length for 21 pixels,
        // (21 + 7) / 8 = 3. Close is called after a refusal as well.
        EXPECT_FALSE(reader->ReadRow(row, 3));
        reader->Close();
    }
}

TEST(BmpPageReader, RefusesFilesThatAreNoBitmap) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        std::string trace;
    };
    // Shares the first letter with a real signature and, at 56 characters, is longer than the 54
    // bytes of both headers, so length is no reason to refuse it.
    WriteText(dir.File("text.bmp"), "BX not a bitmap at all, but long enough to have a header");
    WriteText(dir.File("empty.bmp"), "");
    // A path that cannot be read as a file leaves a trace, with its own one for the empty path. A
    // readable file with the wrong content is passed over silently.
    const Case cases[] = {
        {"no path", "", "came3\n"},
        {"missing", dir.File("missing.bmp"), "came4\n"},
        {"a directory", dir.path(), "came4\n"},
        {"another signature", dir.File("text.bmp"), ""},
        {"empty", dir.File("empty.bmp"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = MakeBmpPageReader();
        ReaderPage page;
        testing::internal::CaptureStderr();
        EXPECT_EQ(reader->Open(c.path.c_str(), page), ReaderVerdict::NotMine);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.trace);
    }
}

// Bitmaps from a writer that is not ours: ImageMagick, from a PBM of the
// picture, with its default (V5) header and as a plain BMP3.
bool MakeWithImageMagick(const TempDir& dir, const Picture& picture, const char* format, const std::string& out) {
    // Binary PBM uses the same layout as Picture: 1 is black, the leftmost pixel is the highest
    // bit, rows fill whole bytes and the top row comes first. The rows can be appended as they
    // are.
    std::string pbm = "P4\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n";
    pbm.append(picture.rows.begin(), picture.rows.end());
    WriteText(dir.File("in.pbm"), pbm);
    // The paths stand in single quotes, so they must not contain one themselves. The density is
    // what the resolution check in the test below relies on.
    const std::string command = "convert '" + dir.File("in.pbm") +
                                "' -units PixelsPerInch -density 300 -type bilevel " + format + ":'" + out +
                                "' 2>/dev/null";
    // True only if the command ran and ended with status 0.
    return std::system(command.c_str()) == 0;
}

TEST(BmpPageReader, ReadsImageMagickBitmaps) {
    VYR_REQUIRE_TOOLS("convert");
    for (const char* format : {"BMP3", "BMP"}) {
        // 32 pixels fill a 4-byte file row exactly; the other widths leave padding, 77 for example
        // uses 10 of 12 bytes.
        for (int width : {2, 13, 32, 77}) {
            SCOPED_TRACE(testing::Message() << format << " width " << width);
            const Picture picture = MakePicture(width, 9);
            TempDir dir;
            const std::string out = dir.File("out.bmp");
            ASSERT_TRUE(MakeWithImageMagick(dir, picture, format, out));
            auto reader = MakeBmpPageReader();
            ReaderPage page;
            ASSERT_EQ(reader->Open(out.c_str(), page), ReaderVerdict::Accepted);
            EXPECT_EQ(page.resolution, 300);
            int delivered = 0;
            // Either palette order may come from the outside writer: PlaceRows inverts by what the
            // reader reports, so the picture has to match in both cases.
            EXPECT_EQ(FirstDifference(PlaceRows(*reader, page, &delivered), picture), "");
            EXPECT_EQ(delivered, 9);
        }
    }
}

// A picture of one colour gets a palette of that colour twice, which is not
// the black and white pair a page needs.
TEST(BmpPageReader, RefusesImageMagickBitmapsOfOneColour) {
    VYR_REQUIRE_TOOLS("convert");
    // 8x4 with one full byte per row, so all 32 pixels are black and no padding bits are left
    // over.
    Picture black{8, 4, std::vector<std::uint8_t>(4, 0xFF)};
    TempDir dir;
    const std::string out = dir.File("out.bmp");
    ASSERT_TRUE(MakeWithImageMagick(dir, black, "BMP3", out));
    auto reader = MakeBmpPageReader();
    ReaderPage page;
    // The file is a proper bitmap, so the answer is PageRefused and not NotMine, as in the "black
    // twice" case made by hand.
    EXPECT_EQ(reader->Open(out.c_str(), page), ReaderVerdict::PageRefused);
}

}  // namespace
