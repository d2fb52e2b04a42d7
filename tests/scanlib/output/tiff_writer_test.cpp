// The scanning library's TIFF files, checked through libtiff's reader (and
// once through tiffdump for the raw directory), never through our own code.
#include "scanlib/output/tiff_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff/tiff_file.h"
#include "drawgen/drawgen.h"
#include "g4_strip_cases.h"
#include "libtiff_g4.h"
#include "outside_tool.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;

using Tiff = UniqueTiff;

// "c": no strip chopping, so a single uncompressed strip is seen as stored
// (chopping would invent a RowsPerStrip field on reading).
Tiff OpenForReading(const std::string& path) { return Tiff(TIFFOpen(path.c_str(), "rc")); }

// 1 bit per pixel rows, MSB first, 1 = black.
struct Page {
    int width = 0;
    int height = 0;
    // Bytes per row, the width rounded up to whole bytes: 13 pixels take 2 bytes and leave 3 pad
    // bits, 1000 pixels take 125 and leave none.
    size_t stride = 0;
    // Rows back to back from the top without gaps, stride * height bytes in all; Row() relies on
    // this layout.
    std::vector<std::uint8_t> bits;

    // No range check: r must lie in 0..height-1. The pointer goes into bits, so it lasts as long
    // as the page does.
    const std::uint8_t* Row(int r) const { return bits.data() + static_cast<size_t>(r) * stride; }
};

// The stride is worked out here and not taken from the generator, so it has to agree with the row
// size GeneratePage uses. The seed picks the drawing, which lets tests work on different content.
Page DrawingPage(int width, int height, std::uint32_t seed) {
    const drawgen::PageSpec spec{width, height, 200, seed};
    return Page{width, height, static_cast<size_t>(width + 7) / 8, drawgen::GeneratePage(spec)};
}

// Every row filled with one byte pattern (pad bits included, as a scanner may leave them).
Page FilledPage(int width, int height, std::uint8_t even, std::uint8_t odd) {
    Page page{width, height, static_cast<size_t>(width + 7) / 8, {}};
    page.bits.resize(page.stride * static_cast<size_t>(height));
    for (int r = 0; r < height; ++r) {
        std::fill_n(page.bits.begin() + static_cast<std::ptrdiff_t>(page.stride) * r, page.stride,
                    r % 2 == 0 ? even : odd);
    }
    return page;
}

// Adds up the results of WriteRow, which are 1 for a row written and 0 for a failed one, so the
// sum equals rows just when no row failed. A failure does not stop the loop; callers compare the
// sum with the count they asked for.
int WriteRows(TiffWriter& writer, const Page& page, int rows) {
    int written = 0;
    for (int r = 0; r < rows; ++r) {
        written += writer.WriteRow(page.Row(r));
    }
    return written;
}

// Rows as libtiff decodes them, with the pad bits of the last byte cleared.
std::vector<std::uint8_t> DecodeRows(TIFF* tif, int width, int rows) {
    const size_t stride = static_cast<size_t>(width + 7) / 8;
    // The larger of two sizes: libtiff fills a whole scanline of the file, while the copy below
    // takes stride bytes for the width asked. If the file's width is not the expected one, neither
    // of them leaves the buffer.
    std::vector<std::uint8_t> row(std::max<size_t>(static_cast<size_t>(TIFFScanlineSize(tif)), stride));
    std::vector<std::uint8_t> out;
    for (int r = 0; r < rows; ++r) {
        // The rows decoded so far are returned, so the caller's comparison fails on the size as
        // well. ADD_FAILURE is used because a fatal ASSERT can't stand in a function that returns
        // a value.
        if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(r), 0) != 1) {
            ADD_FAILURE() << "row " << r << " does not decode";
            return out;
        }
        out.insert(out.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(stride));
        // Width 13 has a stride of 2, so 16 - 13 = 3 pad bits; 0xFF << 3 cut to a byte is 0xF8 and
        // keeps the top five pixels. A width that is a multiple of 8 shifts by 0 and keeps the
        // whole byte.
        out.back() &= static_cast<std::uint8_t>(0xFF << (stride * 8 - static_cast<size_t>(width)));
    }
    return out;
}

// The expected side of a comparison with DecodeRows: the same mask on the last byte of each row,
// so that whatever a page carries in its pad bits does not count. rows may not exceed the page's
// height.
std::vector<std::uint8_t> WithoutPadBits(const Page& page, int rows) {
    std::vector<std::uint8_t> out(page.bits.begin(),
                                  page.bits.begin() + static_cast<std::ptrdiff_t>(page.stride) * rows);
    // Between 0 and 7. For the 13 pixel page pad is 3, so a row ending in 0xA5 is expected to end
    // in 0xA0.
    const int pad = static_cast<int>(page.stride * 8) - page.width;
    for (int r = 0; r < rows; ++r) {
        out[page.stride * static_cast<size_t>(r) + page.stride - 1] &= static_cast<std::uint8_t>(0xFF << pad);
    }
    return out;
}

// TIFFGetField is variadic and writes through the pointer with the tag's own type, which the
// compiler can't check. So there is one helper for each value type, and the caller has to pick the
// one that fits the tag. The odd start value is what comes back if the tag is missing, so the
// caller's comparison fails too.
uint32_t U32Field(TIFF* tif, uint32_t tag) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(TIFFGetField(tif, tag, &value), 1) << "tag " << tag;
    return value;
}

// For tags libtiff hands out as 16 bits, such as Compression or Photometric. Read into a 32-bit
// variable, such a value would replace just two of its four bytes.
uint16_t U16Field(TIFF* tif, uint32_t tag) {
    uint16_t value = 0xBEEF;
    EXPECT_EQ(TIFFGetField(tif, tag, &value), 1) << "tag " << tag;
    return value;
}

// The resolutions come back as float from libtiff although the file stores them as rationals. -1
// can't be mistaken for a resolution.
float FloatField(TIFF* tif, uint32_t tag) {
    float value = -1;
    EXPECT_EQ(TIFFGetField(tif, tag, &value), 1) << "tag " << tag;
    return value;
}

// The text belongs to the TIFF handle; the returned string is a copy that can outlive it.
std::string TextField(TIFF* tif, uint32_t tag) {
    const char* value = nullptr;
    EXPECT_EQ(TIFFGetField(tif, tag, &value), 1) << "tag " << tag;
    return value != nullptr ? value : "";
}

// True when the directory holds the tag. TIFFGetField, unlike TIFFGetFieldDefaulted, does not fill
// in a default for a missing tag, so a field left out of the file is told from one stored with its
// default value.
bool HasField(TIFF* tif, uint32_t tag) {
    // A large slot: libtiff writes one value, or a pointer, for each tag asked here.
    std::uint64_t slot[4] = {};
    return TIFFGetField(tif, tag, &slot[0], &slot[1]) == 1;
}

// One line of the table: the kind and selector given to Create, and the four fields that must be
// read back for them.
struct Format {
    int kind;
    int selector;
    uint16_t photometric;
    uint16_t bits;
    uint16_t samples;
    uint16_t compression;
};

// The selector counts for bilevel pages alone: the gray and colour entries are given fax selectors
// and still expect no compression. For bilevel, -1 and 2 are neither Group 4 nor Group 3 and give
// uncompressed rows.
constexpr Format kFormats[] = {
    {TiffWriter::kKindBilevel, TiffWriter::kGroup4, PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4},
    {TiffWriter::kKindBilevel, TiffWriter::kGroup3, PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX3},
    {TiffWriter::kKindBilevel, -1, PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_NONE},
    {TiffWriter::kKindBilevel, 2, PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_NONE},
    {TiffWriter::kKindGray, TiffWriter::kGroup4, PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_NONE},
    {TiffWriter::kKindColour, TiffWriter::kGroup3, PHOTOMETRIC_RGB, 8, 3, COMPRESSION_NONE},
};

// Neither a RowsPerStrip field nor any optional one this writer never sets.
void ExpectOnlyTheFixedFields(TIFF* tif) {
    // With RowsPerStrip missing, a reader takes the whole image as one strip, which is why callers
    // also check that the strip count is 1.
    for (uint32_t tag : {TIFFTAG_ROWSPERSTRIP, TIFFTAG_FILLORDER, TIFFTAG_GROUP3OPTIONS, TIFFTAG_GROUP4OPTIONS,
                         TIFFTAG_SOFTWARE, TIFFTAG_DATETIME, TIFFTAG_SUBFILETYPE}) {
        EXPECT_FALSE(HasField(tif, tag)) << "tag " << tag;
    }
}

// Runs each format with both ways of giving the length and with two resolutions, and expects the
// same set of fields each time. 300.5 shows that a fraction of a dot survives.
TEST(TiffWriterFields, EveryKindAndSelectorGivesTheFixedFieldsInOneStrip) {
    TempDir dir;
    for (const Format& format : kFormats) {
        // -1 leaves the length open until Close; 30 is the number of rows written below. Both must
        // end as an image of 30 rows.
        for (int length : {-1, 30}) {
            for (float dpi : {200.0f, 300.5f}) {
                SCOPED_TRACE(testing::Message() << "kind " << format.kind << " selector " << format.selector
                                                << " length " << length << " dpi " << dpi);
                const std::string path = dir.File("fields.tif");
                const int width = 37;
                // At least one full row for each format: 37 pixels need 37 / 8 + 1 = 5 bytes as
                // bilevel, while gray gets 38 and colour 112, one more than they need. Too small a
                // buffer would let WriteRow read past its end.
                const size_t rowBytes = static_cast<size_t>(width) * format.bits * format.samples / 8 + 1;
                const std::vector<std::uint8_t> row(rowBytes, 0x5A);
                {
                    // The writer lives in a block of its own, so the file is closed and the writer
                    // gone before libtiff opens it for reading.
                    TiffWriter writer;
                    ASSERT_EQ(writer.Create(path.c_str(), format.kind, width, length, 12345, dpi, format.selector), 1);
                    EXPECT_TRUE(writer.IsOpen());
                    EXPECT_EQ(writer.RowCount(), 0);
                    for (int r = 0; r < 30; ++r) {
                        ASSERT_EQ(writer.WriteRow(row.data()), 1);
                    }
                    EXPECT_EQ(writer.RowCount(), 30);
                    // The count handed to Close becomes the image length, which matters most when
                    // the length was left open at creation.
                    EXPECT_EQ(writer.Close(writer.RowCount()), 1);
                    EXPECT_FALSE(writer.IsOpen());
                }
                Tiff tif = OpenForReading(path);
                ASSERT_TRUE(tif);
                EXPECT_EQ(U32Field(tif.get(), TIFFTAG_IMAGEWIDTH), 37u);
                EXPECT_EQ(U32Field(tif.get(), TIFFTAG_IMAGELENGTH), 30u);
                EXPECT_EQ(U16Field(tif.get(), TIFFTAG_PHOTOMETRIC), format.photometric);
                EXPECT_EQ(U16Field(tif.get(), TIFFTAG_BITSPERSAMPLE), format.bits);
                EXPECT_EQ(U16Field(tif.get(), TIFFTAG_SAMPLESPERPIXEL), format.samples);
                EXPECT_EQ(U16Field(tif.get(), TIFFTAG_PLANARCONFIG), PLANARCONFIG_CONTIG);
                EXPECT_EQ(U16Field(tif.get(), TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
                // The document name is the path exactly as it was given to Create, folder
                // included.
                EXPECT_EQ(TextField(tif.get(), TIFFTAG_DOCUMENTNAME), path);
                EXPECT_EQ(TextField(tif.get(), TIFFTAG_PAGENAME), "VYR-TIFF");
                EXPECT_EQ(TextField(tif.get(), TIFFTAG_IMAGEDESCRIPTION), "TIFF FILE");
                EXPECT_EQ(U16Field(tif.get(), TIFFTAG_RESOLUTIONUNIT), RESUNIT_INCH);
                EXPECT_FLOAT_EQ(FloatField(tif.get(), TIFFTAG_XRESOLUTION), dpi);
                EXPECT_FLOAT_EQ(FloatField(tif.get(), TIFFTAG_YRESOLUTION), dpi);
                EXPECT_EQ(U16Field(tif.get(), TIFFTAG_COMPRESSION), format.compression);
                EXPECT_EQ(TIFFNumberOfStrips(tif.get()), 1u);
                ExpectOnlyTheFixedFields(tif.get());
            }
        }
    }
}

// The directory as stored, from tiffdump: tag numbers in file order with
// their counts and values. ran is false when tiffdump is not available.
struct DumpedTag {
    int tag;
    // The number of values, not of bytes; for a text tag it is the number of characters with the
    // terminator.
    int count;
    // What tiffdump prints between the angle brackets, kept as text.
    std::string value;
    bool operator==(const DumpedTag&) const = default;
};

std::vector<DumpedTag> DumpedTags(const std::string& path, bool& ran) {
    std::vector<DumpedTag> tags;
    ran = false;
    // The path stands in single quotes for the shell, so it may hold blanks but no single quote
    // itself. Messages of the tool, or of the shell when the tool is missing, are dropped.
    const std::string command = "tiffdump '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return tags;
    }
    // "ImageWidth (256) SHORT (3) 1<100>"
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        int tag = 0;
        int count = 0;
        int used = 0;
        const char* open = std::strchr(line, '<');
        const char* close = std::strrchr(line, '>');
        // The sample above gives tag 256 and count 1; the type number in the second brackets is
        // skipped. %n is not part of sscanf's result, so used > 0 is what proves that the '<' was
        // reached as well. Headings and other lines that don't match are passed over. The value
        // runs to the last '>', so a text that holds one itself stays whole.
        if (std::sscanf(line, "%*s (%d) %*s (%*d) %d<%n", &tag, &count, &used) == 2 && used > 0 && open != nullptr &&
            close != nullptr && open < close) {
            tags.push_back({tag, count, std::string(open + 1, close)});
        }
    }
    // popen starts a shell and so succeeds even without tiffdump. The exit status tells: the shell
    // ends with 127 when it can't find the command, and just 0 counts as a run.
    ran = ::pclose(pipe) == 0;
    return tags;
}

TEST(TiffWriterFields, StoredDirectoryHoldsExactlyTheFixedTagsAndOneStripEntry) {
    VYR_REQUIRE_TOOLS("tiffdump");
    TempDir dir;
    const Page page = DrawingPage(2400, 300, 7);
    // The directory must not show whether the length was known at creation or set at the end.
    for (int length : {-1, page.height}) {
        SCOPED_TRACE(length);
        const std::string path = dir.File("dump.tif");
        TiffWriter writer;
        ASSERT_EQ(
            writer.Create(path.c_str(), TiffWriter::kKindBilevel, page.width, length, 0, 200.0f, TiffWriter::kGroup3),
            1);
        ASSERT_EQ(WriteRows(writer, page, page.height), page.height);
        writer.Close(writer.RowCount());

        bool ran = false;
        const auto dumped = DumpedTags(path, ran);
        ASSERT_TRUE(ran) << "tiffdump failed on " << path;
        // Values are left out, since offsets, byte counts and the path differ from run to run. The
        // order is kept, so a tag in the wrong place fails as surely as a missing or an extra one.
        std::vector<std::pair<int, int>> tags;
        for (const DumpedTag& t : dumped) {
            tags.emplace_back(t.tag, t.count);
        }
        // Ascending, as TIFF requires; StripOffsets and StripByteCounts one entry each.
        const std::vector<std::pair<int, int>> expected = {
            {256, 1},  {257, 1}, {258, 1}, {259, 1}, {262, 1}, {269, static_cast<int>(path.size() + 1)},
            {270, 10}, {273, 1}, {274, 1}, {277, 1}, {279, 1}, {282, 1},
            {283, 1},  {284, 1}, {285, 9}, {296, 1}};
        // Text tags count their terminator: 270 holds the nine characters of "TIFF FILE" and has
        // 10, 285 holds the eight of "VYR-TIFF" and has 9, 269 has the length of the path plus
        // one. Tag 278, RowsPerStrip, must not turn up.
        EXPECT_EQ(tags, expected);
    }
}

struct RoundTripCase {
    const char* name;
    Page page;
};

// Besides drawings, the pages cover a single pixel, a width that ends inside a byte with pad bits
// set by the caller, and rows of one colour, which the fax codings turn into very long runs.
TEST(TiffWriterRows, DecodeBackBitForBitForEveryCompressionAndLengthMode) {
    const RoundTripCase cases[] = {
        {"drawing 1000", DrawingPage(1000, 500, 1)},    {"drawing 2345", DrawingPage(2345, 480, 2)},
        {"drawing 3000", DrawingPage(3000, 520, 3)},    {"width 1", FilledPage(1, 9, 0x80, 0x00)},
        {"width 13", FilledPage(13, 11, 0xA5, 0x3F)},   {"all black", FilledPage(1000, 40, 0xFF, 0xFF)},
        {"all white", FilledPage(999, 40, 0x00, 0x00)},
    };
    TempDir dir;
    for (const RoundTripCase& c : cases) {
        for (int selector : {TiffWriter::kGroup4, TiffWriter::kGroup3, -1}) {
            // Open passes -1 to Create and leaves the length to Close; otherwise the real height
            // is given at once. The decoded rows have to be the same.
            for (bool openLength : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.name << " selector " << selector << " open " << openLength);
                const std::string path = dir.File("page.tif");
                TiffWriter writer;
                ASSERT_EQ(writer.Create(path.c_str(), TiffWriter::kKindBilevel, c.page.width,
                                        openLength ? -1 : c.page.height, 0, 200.0f, selector),
                          1);
                ASSERT_EQ(WriteRows(writer, c.page, c.page.height), c.page.height);
                writer.Close(writer.RowCount());

                Tiff tif = OpenForReading(path);
                ASSERT_TRUE(tif);
                EXPECT_EQ(U32Field(tif.get(), TIFFTAG_IMAGELENGTH), static_cast<uint32_t>(c.page.height));
                EXPECT_FALSE(HasField(tif.get(), TIFFTAG_GROUP3OPTIONS));  // Group 3 stays 1-D
                EXPECT_EQ(TIFFNumberOfStrips(tif.get()), 1u);
                // Pad bits are cleared on both sides, so the test does not settle what the writer
                // stores there. Comparing inside EXPECT_TRUE keeps a mismatch from printing the
                // contents of two large vectors.
                EXPECT_TRUE(DecodeRows(tif.get(), c.page.width, c.page.height) ==
                            WithoutPadBits(c.page, c.page.height));
            }
        }
    }
}

struct CloseCase {
    const char* name;
    // -1 leaves the length open; a positive value may be more than the rows that follow.
    int createLength;
    int rowsWritten;
    int closeRows;  // -2: no Close, the destructor closes
    // The length the file must hold afterwards. 0 takes another way through the test, because
    // libtiff's reader can't be used on such a file.
    uint32_t imageLength;
};

TEST(TiffWriterClose, FinalImageLength) {
    const CloseCase cases[] = {
        {"open length, closed with the row count", -1, 30, 30, 30},
        {"cancelled page", -1, 30, 0, 0},
        {"cancelled page of known length", 30, 30, 0, 0},
        {"known length kept by -1", 50, 30, -1, 50},
        {"open length grown by libtiff, kept by -1", -1, 30, -1, 30},
        {"destructor keeps a known length", 50, 30, -2, 50},
        {"destructor keeps the grown length", -1, 25, -2, 25},
    };
    TempDir dir;
    const Page page = DrawingPage(1200, 50, 11);
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("close.tif");
        {
            // The end of this block is part of the test: for closeRows -2 it is the destructor
            // that finishes the file, so nothing may read it before.
            TiffWriter writer;
            ASSERT_EQ(writer.Create(path.c_str(), TiffWriter::kKindBilevel, page.width, c.createLength, 0, 200.0f,
                                    TiffWriter::kGroup4),
                      1);
            ASSERT_EQ(WriteRows(writer, page, c.rowsWritten), c.rowsWritten);
            if (c.closeRows != -2) {
                EXPECT_EQ(writer.Close(c.closeRows), 1);
                EXPECT_FALSE(writer.IsOpen());
                EXPECT_EQ(writer.Close(c.closeRows), 1);  // nothing open any more
            }
        }
        if (c.imageLength == 0) {
            // libtiff refuses to read an image without rows, so look at the raw directory.
            bool ran = false;
            // Without tiffdump the stored length goes unchecked, but the refusal by libtiff's
            // reader is still tested below.
            const auto dumped = DumpedTags(path, ran);
            if (ran) {
                const auto length = std::find_if(dumped.begin(), dumped.end(),
                                                 [](const DumpedTag& t) { return t.tag == TIFFTAG_IMAGELENGTH; });
                ASSERT_NE(length, dumped.end());
                EXPECT_EQ(length->value, "0");
            }
            EXPECT_FALSE(OpenForReading(path));
            continue;
        }
        Tiff tif = OpenForReading(path);
        ASSERT_TRUE(tif);
        EXPECT_EQ(U32Field(tif.get(), TIFFTAG_IMAGELENGTH), c.imageLength);
        // A known length can promise more rows than were written: with 30 rows in an image of 50,
        // the last 20 have no data, so min(30, 50) = 30 rows are decoded.
        const int readable = std::min<int>(c.rowsWritten, static_cast<int>(c.imageLength));
        EXPECT_TRUE(DecodeRows(tif.get(), page.width, readable) == WithoutPadBits(page, readable));
    }
}

// Makes the source files for the copy tests, with the length left open until Close. A failed
// ASSERT ends just this helper and not the test that calls it, which then goes on and reports its
// own failures.
void WritePage(const std::string& path, const Page& page, int selector, float dpi) {
    TiffWriter writer;
    ASSERT_EQ(writer.Create(path.c_str(), TiffWriter::kKindBilevel, page.width, -1, 0, dpi, selector), 1);
    ASSERT_EQ(WriteRows(writer, page, page.height), page.height);
    writer.Close(writer.RowCount());
}

TEST(TiffWriterCopyRows, CutsTheBottomRowsAndKeepsTheFormat) {
    TempDir dir;
    const Page page = DrawingPage(2000, 480, 5);
    for (int selector : {TiffWriter::kGroup4, TiffWriter::kGroup3, -1}) {
        SCOPED_TRACE(selector);
        const std::string source = dir.File("source.tif");
        const std::string target = dir.File("target.tif");
        WritePage(source, page, selector, 300.0f);
        // 440 of the 480 rows, so the copy has to stop before the end of the source.
        const int rows = page.height - 40;

        TiffWriter writer;  // its own state is not involved
        // The target comes first and the source second. CopyRows also finishes the target, which
        // can be opened for reading as soon as the call returns.
        ASSERT_EQ(writer.CopyRows(target.c_str(), source.c_str(), page.width, rows, 300.0f, selector), 1);
        EXPECT_FALSE(writer.IsOpen());

        Tiff src = OpenForReading(source);
        Tiff tif = OpenForReading(target);
        ASSERT_TRUE(src && tif);
        EXPECT_EQ(U32Field(tif.get(), TIFFTAG_IMAGELENGTH), U32Field(src.get(), TIFFTAG_IMAGELENGTH) - 40);
        EXPECT_EQ(U32Field(tif.get(), TIFFTAG_IMAGEWIDTH), U32Field(src.get(), TIFFTAG_IMAGEWIDTH));
        EXPECT_EQ(U16Field(tif.get(), TIFFTAG_COMPRESSION), U16Field(src.get(), TIFFTAG_COMPRESSION));
        EXPECT_EQ(FloatField(tif.get(), TIFFTAG_XRESOLUTION), FloatField(src.get(), TIFFTAG_XRESOLUTION));
        EXPECT_EQ(FloatField(tif.get(), TIFFTAG_YRESOLUTION), FloatField(src.get(), TIFFTAG_YRESOLUTION));
        // The name is the target's own path; it is not carried over from the source as the
        // resolution and compression are expected to match.
        EXPECT_EQ(TextField(tif.get(), TIFFTAG_DOCUMENTNAME), target);
        EXPECT_EQ(TIFFNumberOfStrips(tif.get()), 1u);
        ExpectOnlyTheFixedFields(tif.get());
        // The copy is compared with the page in memory and not with the source file, so an error
        // made alike in writing both files would still show.
        EXPECT_TRUE(DecodeRows(tif.get(), page.width, rows) == WithoutPadBits(page, rows));
    }
}

// The source's rows cut to width pixels, or padded white up to it.
Page Rewidened(const Page& page, int width, int rows) {
    // Starts as a white page of the new width, so whatever the copy below does not reach is
    // already the padding expected.
    Page out = FilledPage(width, rows, 0x00, 0x00);
    for (int r = 0; r < rows; ++r) {
        // Works in whole bytes. From 800 pixels to 803, 100 of 101 bytes are copied and the last
        // three pixels stay white. Down to 30, 4 bytes bring 32 pixels, and WithoutPadBits later
        // clears the two too many. The source width should be a multiple of 8, as 800 is:
        // otherwise its pad bits would turn into pixels of a wider page.
        std::copy_n(page.Row(r), std::min(page.stride, out.stride),
                    out.bits.begin() + static_cast<std::ptrdiff_t>(out.stride) * r);
    }
    return out;
}

TEST(TiffWriterCopyRows, SourceOfAnotherWidthIsCutOrPaddedWhite) {
    TempDir dir;
    const Page page = DrawingPage(800, 120, 9);
    const std::string source = dir.File("source.tif");
    WritePage(source, page, TiffWriter::kGroup4, 200.0f);

    // 30 pixels: the source scanline (100 bytes) is longer than the
    // width-byte buffer (30 bytes) and must not overrun it.
    for (int width : {30, 803, 1000}) {
        for (int selector : {TiffWriter::kGroup4, -1}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " selector " << selector);
            const std::string target = dir.File("target.tif");
            ASSERT_EQ(TiffWriter().CopyRows(target.c_str(), source.c_str(), width, 100, 200.0f, selector), 1);
            Tiff tif = OpenForReading(target);
            ASSERT_TRUE(tif);
            EXPECT_EQ(U32Field(tif.get(), TIFFTAG_IMAGEWIDTH), static_cast<uint32_t>(width));
            EXPECT_TRUE(DecodeRows(tif.get(), width, 100) == WithoutPadBits(Rewidened(page, width, 100), 100));
        }
    }
}

TEST(TiffWriterCopyRows, RefusesWhatItCannotCopy) {
    TempDir dir;
    const Page page = DrawingPage(640, 100, 4);
    const std::string bilevel = dir.File("bilevel.tif");
    WritePage(bilevel, page, TiffWriter::kGroup4, 200.0f);
    const std::string gray = dir.File("gray.tif");
    {
        TiffWriter writer;
        // As wide as the bilevel page and with more rows than its case asks for, so that the gray
        // samples are left as the one reason to refuse it.
        ASSERT_EQ(writer.Create(gray.c_str(), TiffWriter::kKindGray, 640, 10, 0, 200.0f, 0), 1);
        const std::vector<std::uint8_t> row(640, 0x80);
        for (int r = 0; r < 10; ++r) {
            writer.WriteRow(row.data());
        }
        writer.Close(10);
    }
    const std::string garbage = dir.File("garbage.tif");
    WriteText(garbage, "II*\0 this is not a TIFF file");

    struct Case {
        const char* name;
        std::string source;
        std::string target;
        int width;
        int rows;
    };
    // Each case breaks one condition and keeps the others. The bilevel source has 100 rows, so
    // asking for 101 is one row too many. The targets have different names, so no case meets a
    // file of an earlier one.
    const Case cases[] = {
        {"missing source", dir.File("missing.tif"), dir.File("t1.tif"), 640, 50},
        {"not a TIFF", garbage, dir.File("t2.tif"), 640, 50},
        {"source shorter than rows", bilevel, dir.File("t3.tif"), 640, 101},
        {"gray source", gray, dir.File("t4.tif"), 640, 5},
        {"no width", bilevel, dir.File("t5.tif"), 0, 50},
        {"negative rows", bilevel, dir.File("t6.tif"), 640, -1},
        {"unwritable target", bilevel, dir.File("no/such/dir/t7.tif"), 640, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // libtiff's default handlers print to standard error, so the refusal has to be silent as
        // well as return 0.
        testing::internal::CaptureStderr();
        EXPECT_EQ(TiffWriter().CopyRows(c.target.c_str(), c.source.c_str(), c.width, c.rows, 200.0f, 0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(TiffWriterCreate, InvalidArgumentsCreateNoFile) {
    struct Case {
        const char* name;
        int kind;
        int width;
        int length;
    };
    const Case cases[] = {
        {"kind 7", 7, 100, 10},
        {"kind -1", -1, 100, 10},
        {"no width", TiffWriter::kKindBilevel, 0, 10},
        {"negative width", TiffWriter::kKindBilevel, -8, 10},
        {"length below -1", TiffWriter::kKindBilevel, 100, -2},
    };
    TempDir dir;
    // One path serves all the cases: a file left behind by one of them would also show in those
    // that follow.
    const std::string path = dir.File("invalid.tif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffWriter writer;
        EXPECT_EQ(writer.Create(path.c_str(), c.kind, c.width, c.length, 0, 200.0f, 0), 0);
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST(TiffWriterCreate, UnopenablePathFailsSilentlyWithNoHandle) {
    TempDir dir;
    // A plain file used below as if it were a folder, so opening a path under it fails whatever
    // the user's rights are.
    WriteText(dir.File("plain"), "x");
    const std::string readOnly = dir.File("ro");
    fs::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0500);
    // /dev/full can be opened, but each write to it fails for lack of space.
    fs::create_symlink("/dev/full", dir.File("full.tif"));

    struct Case {
        const char* name;
        std::string path;
        // Set where the failure comes from file permissions, which do not hold root back.
        bool needsUnprivileged;
    };
    const Case cases[] = {
        {"missing directory", dir.File("missing/page.tif"), false},
        {"parent is a file", dir.File("plain/page.tif"), false},
        {"read-only directory", readOnly + "/page.tif", true},
        // libtiff writes the header at open, so a full disk fails here already.
        {"full device", dir.File("full.tif"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUnprivileged && ::geteuid() == 0) {
            continue;  // root writes into read-only directories
        }
        TiffWriter writer;
        testing::internal::CaptureStderr();
        EXPECT_EQ(writer.Create(c.path.c_str(), TiffWriter::kKindBilevel, 100, -1, 0, 200.0f, 0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(writer.IsOpen());
        // After a failed Create there is nothing to close, and Close reports that as success.
        EXPECT_EQ(writer.Close(0), 1);
    }
    ::chmod(readOnly.c_str(), 0700);
}

// A disk that fills in the middle of a page: the file size limit lets the
// header through and stops the strip. Run in a child so the limit stays there.
// The rows are busy enough to overflow libtiff's 8 KiB write buffer in every
// coding, so that libtiff has to write while rows still come.
TEST(TiffWriterWriteErrorDeathTest, FullDiskFailsARowSilentlyAndStillCountsIt) {
    TempDir dir;
    // 250 bytes a row, 100000 for the page when uncompressed, far beyond the 4096 bytes the limit
    // allows. The two patterns alternate from row to row and change colour every pixel or two,
    // which fax coding can't shorten.
    const Page page = FilledPage(2000, 400, 0xA5, 0x5A);
    for (int selector : {TiffWriter::kGroup4, TiffWriter::kGroup3, -1}) {
        SCOPED_TRACE(selector);
        const std::string path = dir.File("full.tif");
        // Runs in the death test's child. Every way out is _Exit with a code of its own: 2 if the
        // file could not be created, 3 if the rows were not reported as expected, 0 if all went as
        // it should.
        auto fillTheDisk = [&] {
            // Going over the file size limit raises SIGXFSZ, which would end the child. With the
            // signal ignored the write itself fails instead, as it does on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            TiffWriter writer;
            // The header is a few bytes and fits under the limit, so Create has to succeed here.
            if (writer.Create(path.c_str(), TiffWriter::kKindBilevel, page.width, -1, 0, 200.0f, selector) != 1) {
                std::_Exit(2);
            }
            int failedAt = -1;
            for (int r = 0; r < page.height && failedAt < 0; ++r) {
                if (writer.WriteRow(page.Row(r)) != 1) {
                    failedAt = r;
                }
            }
            // The failed row is counted too: if row 40 is the first to fail, rows 0 to 40 make a
            // count of 41.
            if (failedAt < 0 || writer.RowCount() != failedAt + 1) {
                std::_Exit(3);
            }
            // The result is left unchecked, since the rest can't be written either. The call is
            // still made so that any message from closing would reach the standard error checked
            // below.
            writer.Close(writer.RowCount());
            std::_Exit(0);
        };
        EXPECT_EXIT(fillTheDisk(), testing::ExitedWithCode(0), "^$");  // and nothing on stderr
    }
}

// With the length known at creation libtiff keeps the whole strip until the
// file is closed: the full disk must show in Close's result.
TEST(TiffWriterWriteErrorDeathTest, FullDiskOnAPageOfKnownLengthFailsClose) {
    TempDir dir;
    const Page page = FilledPage(2000, 400, 0xA5, 0x5A);
    for (int selector : {TiffWriter::kGroup4, -1}) {
        SCOPED_TRACE(selector);
        const std::string path = dir.File("full.tif");
        auto fillTheDisk = [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            TiffWriter writer;
            if (writer.Create(path.c_str(), TiffWriter::kKindBilevel, page.width, page.height, 0, 200.0f, selector) !=
                1) {
                std::_Exit(2);
            }
            bool rowFailed = false;
            for (int r = 0; r < page.height; ++r) rowFailed |= writer.WriteRow(page.Row(r)) != 1;
            const int closed = writer.Close(writer.RowCount());
            std::_Exit(!rowFailed && closed == 1 ? 3 : 0);
        };
        EXPECT_EXIT(fillTheDisk(), testing::ExitedWithCode(0), "^$");
    }
}

// A global, because libtiff's handlers are plain functions with no argument through which a
// counter could be passed.
int g_hostTiffMessages = 0;
// Serves as both the error and the warning handler, so one counter covers the two.
void CountHostTiffMessage(const char*, const char*, va_list) { ++g_hostTiffMessages; }

// libtiff's complaints about the writer's files reach neither standard error
// nor the handlers of the host that loaded the library.
TEST(TiffWriterHandlers, LibtiffMessagesStayOffTheHostsHandlers) {
    const TempDir dir;
    const std::string garbage = dir.File("garbage.tif");
    // The length 8 is given because the text has a zero byte in it, where a plain literal would
    // end. It is a TIFF header in little-endian order whose directory offset, 0x7FFFFFFF, lies far
    // past the end of the file.
    WriteText(garbage, std::string("II*\0\xff\xff\xff\x7f", 8));
    g_hostTiffMessages = 0;
    // Installed before the writer exists, so that a change made by its constructor would be
    // noticed too.
    const TIFFErrorHandler oldError = TIFFSetErrorHandler(CountHostTiffMessage);
    const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(CountHostTiffMessage);
    testing::internal::CaptureStderr();
    TiffWriter writer;
    // Two calls that have to fail, one on opening a file for writing and one on reading a broken
    // one, which are the moments when libtiff has something to report.
    EXPECT_EQ(writer.Create(dir.File("missing/page.tif").c_str(), TiffWriter::kKindBilevel, 64, 8, 0, 200,
                            TiffWriter::kGroup4),
              0);
    EXPECT_EQ(writer.CopyRows(dir.File("out.tif").c_str(), garbage.c_str(), 64, 8, 200, TiffWriter::kGroup4), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The setter returns the handler in force until now, so one call both puts the old handler
    // back and shows that the test's own was still installed.
    EXPECT_EQ(TIFFSetErrorHandler(oldError), &CountHostTiffMessage) << "the host's handler was replaced";
    EXPECT_EQ(TIFFSetWarningHandler(oldWarning), &CountHostTiffMessage) << "the host's handler was replaced";
    EXPECT_EQ(g_hostTiffMessages, 0);
}

TEST(TiffWriterRows, WriteWithoutAnOpenFileFailsAndCounts) {
    TiffWriter writer;
    const std::uint8_t row[4] = {};
    // The row counts although nothing was written, the same rule as for a row that fails on a full
    // disk. RowCount therefore tells how many rows were offered, and a caller has to look at
    // WriteRow's result to learn of a failure.
    EXPECT_EQ(writer.WriteRow(row), 0);
    EXPECT_EQ(writer.RowCount(), 1);
    writer.ResetRowCount();
    EXPECT_EQ(writer.RowCount(), 0);
}

}  // namespace

namespace {

// Group 4 goes through our own encoder as raw strip data: the bytes must be
// the ones libtiff's encoder writes for the rows, in either length mode.
TEST(TiffWriterRows, Group4StripIsLibtiffsCodingByteForByte) {
    TempDir dir;
    for (const G4StripCase& c : G4StripCases()) {
        const std::vector<std::uint8_t> expected =
            g4ref::Encode(c.page.bits.data(), c.page.width, c.page.height, c.page.stride);
        ASSERT_FALSE(expected.empty()) << c.name;
        for (bool openLength : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << " open " << openLength);
            const std::string path = dir.File("g4.tif");
            TiffWriter writer;
            ASSERT_EQ(writer.Create(path.c_str(), TiffWriter::kKindBilevel, c.page.width,
                                    openLength ? -1 : c.page.height, 0, 200.0f, TiffWriter::kGroup4),
                      1);
            for (int r = 0; r < c.page.height; ++r) ASSERT_EQ(writer.WriteRow(c.page.Row(r)), 1);
            ASSERT_EQ(writer.Close(writer.RowCount()), 1);
            EXPECT_TRUE(StoredStrip(path) == expected);
        }
    }
}

// A writer coding a TIFF page while another writer codes with the
// process-wide encoder: neither disturbs the other.
TEST(TiffWriterRows, Group4PageIsItsOwnWhileThePdfEncoderRuns) {
    TempDir dir;
    const Page page = DrawingPage(3000, 200, 4);
    const std::string path = dir.File("own.tif");
    TiffWriter writer;
    ASSERT_EQ(writer.Create(path.c_str(), TiffWriter::kKindBilevel, page.width, -1, 0, 200.0f, TiffWriter::kGroup4), 1);
    ASSERT_TRUE(MmrEncStart(777));
    for (int r = 0; r < page.height; ++r) {
        ASSERT_EQ(writer.WriteRow(page.Row(r)), 1);
        int size = 0;
        ASSERT_TRUE(MmrEncRow(page.Row(r), size));
    }
    int size = 0;
    ASSERT_TRUE(MmrEncFinish(size));
    ASSERT_EQ(writer.Close(writer.RowCount()), 1);
    EXPECT_TRUE(StoredStrip(path) == g4ref::Encode(page.bits.data(), page.width, page.height, page.stride));
}

}  // namespace
