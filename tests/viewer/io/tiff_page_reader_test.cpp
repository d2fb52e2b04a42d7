#include "viewer/io/tiff_page_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "outside_tool.h"
#include "test_fs.h"
#include "tiff_test_support.h"
#include "viewer/view/page_image.h"

namespace {

// The rows the reader must deliver for a picture: 1 = white, the spare bits
// of a last partial byte white too.
std::vector<std::uint8_t> WhiteOneRow(const Bitmap& b, std::uint32_t y) {
    std::vector<std::uint8_t> row(b.Row(y), b.Row(y) + b.RowBytes());
    // Inverting whole bytes also turns the spare 0 bits into 1. At width 9 a row of black pixels
    // is FF 80 in the picture and 00 7F here.
    for (auto& v : row) v = static_cast<std::uint8_t>(~v);
    return row;
}

// Opens path and reads every row; fails the test when the file is not taken.
std::vector<std::vector<std::uint8_t>> ReadAll(const std::string& path, ReaderPage& page) {
    TiffPageReader reader;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(reader.Open(path.c_str(), page), ReaderVerdict::Accepted);
    std::vector<std::vector<std::uint8_t>> rows;
    for (std::int32_t y = 0; y < page.height; ++y) {
        // The filler is neither all black nor all white, so bytes the reader leaves unwritten show
        // up in the comparison instead of passing for blank paper.
        std::vector<std::uint8_t> row(page.rowBytes, 0x5A);
        // A failed row ends the reading, so the number of rows returned tells how far the reader
        // got.
        if (!reader.ReadRow(row.data(), row.size())) break;
        rows.push_back(row);
    }
    return rows;
}

void ExpectRowsOf(const Bitmap& b, const std::vector<std::vector<std::uint8_t>>& rows) {
    // The count is checked first: it keeps rows[y] in bounds below and catches a page that ended
    // early.
    ASSERT_EQ(rows.size(), b.height);
    for (std::uint32_t y = 0; y < b.height; ++y) ASSERT_EQ(rows[y], WhiteOneRow(b, y)) << "row " << y;
}

TEST(TiffPageReader, EveryCodecAndPolarityDeliversThePictureWithOneWhite) {
    struct Case {
        const char* name;
        std::uint16_t compression;
        std::uint16_t photometric;
    };
    const Case cases[] = {
        {"none, min-is-white", COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE},
        {"none, min-is-black", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK},
        {"group 4, min-is-white", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE},
        {"group 4, min-is-black", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK},
        {"group 3", COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE},
        {"modified Huffman", COMPRESSION_CCITTRLE, PHOTOMETRIC_MINISWHITE},
        {"LZW", COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK},
        {"PackBits", COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE},
    };
    TempDir dir;
    // The widths lie on both sides of a byte boundary: 7 and 8 need one byte and 9 needs two,
    // while 333 needs 42 with 3 spare bits.
    for (std::uint32_t width : {1u, 7u, 8u, 9u, 333u}) {
        const Bitmap picture = DrawingBitmap(width, 61, width);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
            TiffOptions o;
            o.compression = c.compression;
            o.photometric = c.photometric;
            // 61 rows make four strips, the last with 13 rows, so the reader has to cross strips
            // and stop inside a short one.
            o.rowsPerStrip = 16;
            const std::string path = dir.File("page.tif");
            ASSERT_TRUE(WriteBilevelTiff(path, picture, o));
            ReaderPage page;
            const auto rows = ReadAll(path, page);
            EXPECT_EQ(page.width, static_cast<std::int32_t>(width));
            EXPECT_EQ(page.height, 61);
            EXPECT_EQ(page.rowBytes, (width + 7) / 8);
            EXPECT_EQ(page.tiffCompression, c.compression);
            ExpectRowsOf(picture, rows);
        }
    }
}

TEST(TiffPageReader, GroupFourMadeByTiffcpReadsLikeTheOriginal) {
    VYR_REQUIRE_TOOLS("tiffcp");
    TempDir dir;
    const Bitmap picture = DrawingBitmap(1203, 377);
    ASSERT_TRUE(WriteBilevelTiff(dir.File("plain.tif"), picture));
    ASSERT_TRUE(TiffcpG4(dir.File("plain.tif"), dir.File("g4.tif")));
    ReaderPage page;
    const auto rows = ReadAll(dir.File("g4.tif"), page);
    EXPECT_EQ(page.tiffCompression, COMPRESSION_CCITTFAX4);
    // The 400 is the default xResolution of TiffOptions, in inches, carried over by tiffcp from
    // the plain file.
    EXPECT_EQ(page.resolution, 400);
    ExpectRowsOf(picture, rows);
}

TEST(TiffPageReader, OrientationTwoIsMirroredBackOthersAreTakenAsStored) {
    TempDir dir;
    // 8 and 64 fill their last byte; 1, 13 and 101 do not. At width 13 the stored row ends in 3
    // spare bits, so reversing the bytes and their bits is not enough: the result must also be
    // shifted by 3.
    for (std::uint32_t width : {1u, 8u, 13u, 64u, 101u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const Bitmap picture = DrawingBitmap(width, 40, 3 * width);
        TiffOptions o;
        o.orientation = ORIENTATION_TOPRIGHT;
        // The file holds the mirrored picture, so the rows match only if the reader turns them
        // back.
        ASSERT_TRUE(WriteBilevelTiff(dir.File("o2.tif"), Mirrored(picture), o));
        ReaderPage page;
        ExpectRowsOf(picture, ReadAll(dir.File("o2.tif"), page));

        // Orientation 3 would call for a half turn, but the picture is stored unturned and
        // expected back unturned: the reader leaves this orientation alone.
        o.orientation = ORIENTATION_BOTRIGHT;
        ASSERT_TRUE(WriteBilevelTiff(dir.File("o3.tif"), picture, o));
        ExpectRowsOf(picture, ReadAll(dir.File("o3.tif"), page));
    }
}

TEST(TiffPageReader, ResolutionFollowsTheUnit) {
    // An empty optional leaves the tag out of the file. Dots per inch are cut, not rounded (300.7
    // gives 300), and a missing resolution or a unit of none gives 0.
    struct Case {
        std::optional<std::uint16_t> unit;
        std::optional<float> x;
        std::int32_t dpi;
    };
    const Case cases[] = {
        {RESUNIT_INCH, 300.7f, 300},     {RESUNIT_CENTIMETER, 157.48f, 399},  // trunc(399.9992)
        {RESUNIT_NONE, 300.0f, 0},       {std::nullopt, 200.0f, 200},  // an absent unit is the inch of the TIFF default
        {RESUNIT_INCH, std::nullopt, 0},
    };
    TempDir dir;
    const Bitmap picture = DrawingBitmap(16, 16);
    for (const Case& c : cases) {
        TiffOptions o;
        o.resolutionUnit = c.unit;
        o.xResolution = c.x;
        ASSERT_TRUE(WriteBilevelTiff(dir.File("r.tif"), picture, o));
        TiffPageReader reader;
        ReaderPage page;
        ASSERT_EQ(reader.Open(dir.File("r.tif").c_str(), page), ReaderVerdict::Accepted);
        EXPECT_EQ(page.resolution, c.dpi) << (c.unit ? *c.unit : -1) << " " << (c.x ? *c.x : -1);
    }
    // Values that are not a number, are negative or do not fit the result give 0. The range has to
    // be tested before the conversion, since turning such a float into an integer is undefined in
    // C++.
    EXPECT_EQ(TiffDotsPerInch(RESUNIT_INCH, std::nanf("")), 0);
    EXPECT_EQ(TiffDotsPerInch(RESUNIT_INCH, -5.0f), 0);
    EXPECT_EQ(TiffDotsPerInch(RESUNIT_CENTIMETER, 1e30f), 0);
}

TEST(TiffPageReader, PagesThatAreNotBilevelStripsAreRefused) {
    TempDir dir;
    ASSERT_TRUE(WriteGrayTiff(dir.File("gray.tif"), 40, 30));
    TiffOptions tiled;
    tiled.tile = 16;
    // Only the verdict counts here, so it does not matter that WriteBilevelTiff fills the tiles
    // with zeros and not with the picture.
    ASSERT_TRUE(WriteBilevelTiff(dir.File("tiled.tif"), DrawingBitmap(40, 30), tiled));
    for (const char* name : {"gray.tif", "tiled.tif"}) {
        TiffPageReader reader;
        ReaderPage page;
        EXPECT_EQ(reader.Open(dir.File(name).c_str(), page), ReaderVerdict::PageRefused) << name;
        std::uint8_t row[8];
        // 8 bytes would hold a bilevel row of 40 pixels, which needs 5, so the buffer is not too
        // small for such a row. ReadRow must fail because no page was taken.
        EXPECT_FALSE(reader.ReadRow(row, sizeof row)) << name;
        reader.Close();
    }
}

TEST(TiffPageReader, RefusedCompressionsAreNotTiffAndSaySo) {
    struct Case {
        std::uint16_t code;
        const char* text;
    };
    const Case cases[] = {
        {32766, "Not supported 2-bit Next RLE compression method.\n"},
        {32771, "Not supported word-aligned version of type 2 compression method.\n"},
        {32809, "Not supported 4-bit thunderscan delta and RLE compression method.\n"},
        {32900, "Not supported pixar picio RLE compression method.\n"},
        {32901, "Not supported Silicon Graphics RLE compression method.\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File(std::to_string(c.code) + ".tif");
        ASSERT_TRUE(WriteBilevelTiff(path, DrawingBitmap(24, 24)));
        // The pixel data stays uncompressed. That does no harm, as Open has to turn the file down
        // by its compression code before any row is decoded.
        ASSERT_TRUE(PatchTag(path, TIFFTAG_COMPRESSION, c.code));
        TiffPageReader reader;
        ReaderPage page;
        testing::internal::CaptureStderr();
        // A non-fatal check, so that the capture is always ended below; GoogleTest allows only one
        // capture of a stream at a time.
        EXPECT_EQ(reader.Open(path.c_str(), page), ReaderVerdict::NotMine);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
    }
}

TEST(TiffPageReader, OtherFilesAreNotTiffAndLibtiffStaysSilent) {
    TempDir dir;
    WriteText(dir.File("text.tif"), "II*\0 this is not a TIFF directory");
    // The length is given because the text has zero bytes inside: made from the bare literal, the
    // string would stop after the first four bytes.
    WriteText(dir.File("jpeg.tif"), std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11));
    WriteText(dir.File("empty.tif"), "");
    ASSERT_TRUE(WriteBilevelTiff(dir.File("good.tif"), DrawingBitmap(50, 50)));
    // Cut inside the directory.
    std::filesystem::resize_file(dir.File("good.tif"), std::filesystem::file_size(dir.File("good.tif")) - 30);
    // missing.tif is never written, so a file that cannot be opened gets the same verdict as one
    // that is not a TIFF, and is just as silent.
    for (const char* name : {"text.tif", "jpeg.tif", "empty.tif", "missing.tif", "good.tif"}) {
        TiffPageReader reader;
        ReaderPage page;
        testing::internal::CaptureStderr();
        EXPECT_EQ(reader.Open(dir.File(name).c_str(), page), ReaderVerdict::NotMine) << name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;
    }
    TiffPageReader reader;
    ReaderPage page;
    EXPECT_EQ(reader.Open(nullptr, page), ReaderVerdict::NotMine);
}

bool WriteGroupFour(const std::string& path, const Bitmap& picture, std::uint32_t rowsPerStrip) {
    TiffOptions o;
    o.compression = COMPRESSION_CCITTFAX4;
    o.rowsPerStrip = rowsPerStrip;
    return WriteBilevelTiff(path, picture, o);
}

// Writes path with the bytes of one strip replaced by fill, to out.
bool FillStrip(const std::string& path, std::uint32_t strip, char fill, const std::string& out) {
    std::uint64_t offset = 0, count = 0;
    if (!StripRange(path, strip, offset, count)) return false;
    std::string bytes = ReadText(path);
    // The range comes from the directory, not from the file size, so it is checked before the fill
    // could run past the buffer. The file is read completely before out is written, which lets
    // path and out be the same.
    if (offset + count > bytes.size()) return false;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, fill);
    WriteText(out, bytes);
    return true;
}

TEST(TiffPageReader, ARowThatFailsIsNotDeliveredAndIsRetried) {
    TempDir dir;
    const Bitmap picture = DrawingBitmap(200, 64);
    ASSERT_TRUE(WriteGroupFour(dir.File("g4.tif"), picture, 8));
    // Zeros are no Group 4 code: the third strip (rows 16 to 23) cannot be decoded.
    ASSERT_TRUE(FillStrip(dir.File("g4.tif"), 2, '\0', dir.File("g4.tif")));

    TiffPageReader reader;
    ReaderPage page;
    testing::internal::CaptureStderr();
    ASSERT_EQ(reader.Open(dir.File("g4.tif").c_str(), page), ReaderVerdict::Accepted);
    std::vector<std::uint8_t> row(page.rowBytes);
    std::int32_t delivered = 0;
    // delivered is also the index of the next row, so each row is compared with its own place in
    // the picture. The height test ends the loop on a page without failures.
    while (delivered < page.height && reader.ReadRow(row.data(), row.size())) {
        EXPECT_EQ(row, WhiteOneRow(picture, static_cast<std::uint32_t>(delivered)));
        ++delivered;
    }
    // Strips 0 and 1 give 16 rows. How many rows of the damaged strip come out first is left open,
    // but those that do must match the picture, and the strip may not be completed.
    EXPECT_GE(delivered, 16);
    EXPECT_LT(delivered, 24);
    // Further calls must keep failing and not step over the bad row to the intact strips after it.
    for (int retry = 0; retry < 3; ++retry) EXPECT_FALSE(reader.ReadRow(row.data(), row.size()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Writes the picture with o to path and opens it in reader.
void WriteAndOpen(const std::string& path, const Bitmap& b, const TiffOptions& o, TiffPageReader& reader,
                  ReaderPage& page) {
    // A fatal assertion leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(WriteBilevelTiff(path, b, o));
    ASSERT_EQ(reader.Open(path.c_str(), page), ReaderVerdict::Accepted);
}

// Group 4 pages go through our MMR decoder into the zeroed page: rows 1 =
// black whatever the file's polarity and bit order, each strip on its own.
std::vector<std::uint8_t> ReadWholePage(TiffPageReader& reader, const ReaderPage& page, std::size_t stride) {
    // The buffer must start as zeros: rows the decoder never reaches then stay white, and
    // ExpectPageOf relies on that.
    std::vector<std::uint8_t> bits(stride * static_cast<std::size_t>(page.height), 0);
    // ReadPage is expected to return true for damaged pages too; how much was decoded shows only
    // in the bits.
    EXPECT_TRUE(reader.ReadPage(bits.data(), stride));
    return bits;
}

// The first rows rows must hold the picture and the rest must be zero. Padding up to stride must
// be zero everywhere, so painting past the width is caught as well.
void ExpectPageOf(const Bitmap& b, const std::vector<std::uint8_t>& bits, std::size_t stride, std::uint32_t rows) {
    for (std::uint32_t y = 0; y < b.height; ++y) {
        const std::uint8_t* row = bits.data() + y * stride;
        std::vector<std::uint8_t> want(stride, 0);
        if (y < rows) std::copy(b.Row(y), b.Row(y) + b.RowBytes(), want.begin());
        ASSERT_EQ(std::vector<std::uint8_t>(row, row + stride), want) << "row " << y;
    }
}

TEST(TiffPageReader, GroupFourPagesAreDecodedInPlaceWithThePolarityUndone) {
    TempDir dir;
    for (std::uint32_t width : {1u, 9u, 333u}) {
        const Bitmap picture = DrawingBitmap(width, 70, width + 1);
        for (std::uint16_t photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
            for (std::uint16_t fillOrder : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
                // 70 rows as one strip, as five with 6 rows in the last, and as 70 strips of one
                // row, each of which starts without a line above it.
                for (std::uint32_t rowsPerStrip : {70u, 16u, 1u}) {
                    SCOPED_TRACE("width " + std::to_string(width) + ", photometric " + std::to_string(photometric) +
                                 ", fill order " + std::to_string(fillOrder) + ", rows per strip " +
                                 std::to_string(rowsPerStrip));
                    TiffOptions o;
                    o.compression = COMPRESSION_CCITTFAX4;
                    o.photometric = photometric;
                    o.fillOrder = fillOrder;
                    o.rowsPerStrip = rowsPerStrip;
                    TiffPageReader reader;
                    ReaderPage page;
                    ASSERT_NO_FATAL_FAILURE(WriteAndOpen(dir.File("page.tif"), picture, o, reader, page));
                    ASSERT_TRUE(reader.ReadsWholePage());
                    const std::size_t stride = static_cast<std::size_t>(PageStride(page.width));
                    ExpectPageOf(picture, ReadWholePage(reader, page, stride), stride, picture.height);
                }
            }
        }
    }
}

TEST(TiffPageReader, OtherCompressionsAndMirroredPagesStayOnTheRowPath) {
    TempDir dir;
    const Bitmap picture = DrawingBitmap(50, 20);
    struct Case {
        std::uint16_t compression;
        std::optional<std::uint16_t> orientation;
        bool wholePage;
    };
    // Orientation 2 needs its rows mirrored, which puts even a Group 4 page on the row path.
    // Orientation 4 is taken as stored, so it keeps the whole-page path.
    for (const Case c :
         {Case{COMPRESSION_CCITTFAX4, std::nullopt, true}, Case{COMPRESSION_CCITTFAX3, std::nullopt, false},
          Case{COMPRESSION_LZW, std::nullopt, false}, Case{COMPRESSION_NONE, std::nullopt, false},
          Case{COMPRESSION_CCITTFAX4, ORIENTATION_TOPRIGHT, false},
          Case{COMPRESSION_CCITTFAX4, ORIENTATION_BOTLEFT, true}}) {
        SCOPED_TRACE("compression " + std::to_string(c.compression));
        TiffOptions o;
        o.compression = c.compression;
        o.orientation = c.orientation;
        TiffPageReader reader;
        ReaderPage page;
        ASSERT_NO_FATAL_FAILURE(WriteAndOpen(dir.File("page.tif"), picture, o, reader, page));
        EXPECT_EQ(reader.ReadsWholePage(), c.wholePage);
    }
}

TEST(TiffPageReader, AGroupFourStripThatFailsEndsThePageThere) {
    TempDir dir;
    const Bitmap picture = DrawingBitmap(200, 64);
    ASSERT_TRUE(WriteGroupFour(dir.File("g4.tif"), picture, 8));
    // The third strip (rows 16 to 23) made undecodable: zeros end the data
    // where a line begins, ones are no code at all.
    for (const char fill : {'\0', '\xFF'}) {
        SCOPED_TRACE(static_cast<int>(fill));
        // The damage goes to a second file, so the ones are written over intact data and not over
        // the zeros of the round before.
        ASSERT_TRUE(FillStrip(dir.File("g4.tif"), 2, fill, dir.File("damaged.tif")));
        TiffPageReader reader;
        ReaderPage page;
        ASSERT_EQ(reader.Open(dir.File("damaged.tif").c_str(), page), ReaderVerdict::Accepted);
        const std::size_t stride = static_cast<std::size_t>(PageStride(page.width));
        testing::internal::CaptureStderr();
        const std::vector<std::uint8_t> bits = ReadWholePage(reader, page, stride);
        // Ends the capture and drops the text, as only the pixels are compared here.
        testing::internal::GetCapturedStderr();
        // Strips 3 to 7 are intact and would decode on their own, yet rows 24 to 63 must stay
        // blank like the damaged ones: the page ends at the first failure.
        ExpectPageOf(picture, bits, stride, 16);
    }
}

TEST(TiffPageReader, AGroupFourByteCountPastTheFileReadsNothing) {
    TempDir dir;
    const Bitmap picture = DrawingBitmap(200, 64);
    const std::string path = dir.File("g4.tif");
    // With all 64 rows in one strip the byte count sits in the directory entry itself, where
    // PatchTag can replace it.
    ASSERT_TRUE(WriteGroupFour(path, picture, 64));
    ASSERT_TRUE(PatchTag(path, TIFFTAG_STRIPBYTECOUNTS, 1u << 30, /*asLong=*/true));
    TiffPageReader reader;
    ReaderPage page;
    ASSERT_EQ(reader.Open(path.c_str(), page), ReaderVerdict::Accepted);
    const std::size_t stride = static_cast<std::size_t>(PageStride(page.width));
    // No row is expected to hold the picture, although the strip's real data is still in the file:
    // a count that does not fit is not cut down to what is there.
    ExpectPageOf(picture, ReadWholePage(reader, page, stride), stride, 0);
}

// The reader takes them (LoadPage refuses them as too large, before any
// buffer of their size exists); nothing of their size is read at open.
TEST(TiffPageReader, SizesBeyondThePageLimitsAreLeftToLoadPage) {
    TempDir dir;
    struct Case {
        std::uint32_t width, height;
    };
    // Too wide; too tall; each side allowed but the page too large.
    for (const Case c : {Case{5000000, 10}, Case{100, 5000000}, Case{200000, 100000}}) {
        const std::string path = dir.File("huge.tif");
        ASSERT_TRUE(WriteBilevelTiff(path, DrawingBitmap(64, 8)));
        ASSERT_TRUE(PatchTag(path, TIFFTAG_IMAGEWIDTH, c.width, true));
        ASSERT_TRUE(PatchTag(path, TIFFTAG_IMAGELENGTH, c.height, true));
        TiffPageReader reader;
        ReaderPage page;
        const ReaderVerdict verdict = reader.Open(path.c_str(), page);
        // libtiff may itself reject the directory; otherwise the size is told as it is.
        if (verdict != ReaderVerdict::Accepted) continue;
        EXPECT_EQ(page.width, static_cast<std::int32_t>(c.width));
        EXPECT_EQ(page.height, static_cast<std::int32_t>(c.height));
        EXPECT_FALSE(PageBufferBytes(page.width, page.height));
    }
}

}  // namespace
