// PDF pages written row by row through the MMR encoder, read back by
// libtiff's Group 4 decoder and rendered by poppler and ghostscript.
#include "scanlib/output/pdf_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_page.h"
#include "libtiff_g4.h"
#include "outside_tool.h"
#include "pdf_file.h"
#include "scanlib/output/pdf_builder.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;
using pdf_file::NumberAfter;

// Stops at the first refused row. A page without rows counts as written, which the empty page
// cases depend on.
int WritePage(PdfWriter& writer, const BilevelPage& page) {
    for (int r = 0; r < page.height; ++r)
        if (writer.WriteRow(page.Row(r), page.width) != 1) return 0;
    return 1;
}

// Writes page as outputName; the result of Close.
int WritePdf(const std::string& outputName, const std::string& dataName, const BilevelPage& page, float resolution) {
    // A failed Open gives -1, which keeps it apart from the 0 or 1 of Close. A refused row is
    // recorded as a failure without leaving the function, so the writer is still closed.
    PdfWriter writer;
    if (writer.Open(outputName.c_str(), dataName.c_str(), 0, resolution, page.width) != 1) return -1;
    if (WritePage(writer, page) != 1) ADD_FAILURE() << "a row was refused";
    return writer.Close();
}

// A raw PBM file ("P4", comment lines allowed), as both renderers write them.
std::optional<BilevelPage> ReadPbm(const std::string& path) {
    // Returns nothing for a file that is not exactly one bitmap of the announced size, so a
    // renderer's broken output cannot pass for a page.
    const std::string file = ReadText(path);
    if (file.compare(0, 2, "P4") != 0) return std::nullopt;
    std::size_t at = 2;
    long numbers[2] = {0, 0};
    for (long& number : numbers) {
        // Skips white space and comments before each number. A comment is skipped up to its line
        // end, which the next turn takes as white space; if there is none, find gives npos and the
        // check below refuses the file.
        while (at < file.size() && (std::isspace(static_cast<unsigned char>(file[at])) || file[at] == '#'))
            at = file[at] == '#' ? file.find('\n', at) : at + 1;
        if (at >= file.size()) return std::nullopt;
        char* end = nullptr;
        // Where no digits stand, strtol gives 0 and leaves end at the start. The range check after
        // the loop then refuses the size.
        number = std::strtol(file.c_str() + at, &end, 10);
        at = static_cast<std::size_t>(end - file.c_str());
    }
    const auto [width, height] = numbers;
    // The upper bound of 65536 keeps the conversion to int and the size computed below within
    // range.
    if (width <= 0 || height <= 0 || width > 1 << 16 || height > 1 << 16) return std::nullopt;
    // Rows are padded to whole bytes: 13 pixels take (13 + 7) / 8 = 2 bytes.
    BilevelPage page{static_cast<int>(width), static_cast<int>(height), static_cast<std::size_t>(width + 7) / 8, {}};
    // A single white space byte separates the height from the pixels, hence the 1. Both a
    // truncated file and one with extra bytes fail this test.
    if (file.size() != at + 1 + page.stride * static_cast<std::size_t>(height)) return std::nullopt;
    page.bits.assign(file.begin() + static_cast<std::ptrdiff_t>(at) + 1, file.end());
    // The unused bits at the end of a row are cleared, so that comparing bytes compares pixels
    // only.
    return page.WithoutPadBits();
}

// Each pixel as a scale x scale block.
BilevelPage Enlarged(const BilevelPage& page, int scale) {
    // Integer division maps each block back to its source pixel: at scale 4, columns 4 to 7 all
    // take column 1.
    return PaintedPage(page.width * scale, page.height * scale,
                       [&](int x, int y) { return page.Black(x / scale, y / scale); });
}

// An outside program that turns the PDF into a bitmap, and how to run it and find its result.
struct Renderer {
    const char* tool;
    // %r resolution, %o output file, %i the PDF
    const char* command;
    // What the tool itself appends to the output name. pdftoppm adds .pbm to the name it is given,
    // while gs writes to the name as it stands.
    const char* output;
    // Renders at this multiple of the page's resolution. pdftoppm interpolates
    // images below four times their size, so at one it blurs the edges.
    int scale;
};

// Both commands ask for one bit per pixel, so the result can be compared exactly. With -singlefile
// pdftoppm puts no page number in the file name, which makes the name predictable.
const Renderer kRenderers[] = {
    {"pdftoppm", "pdftoppm -r %r -mono -singlefile '%i' '%o'", ".pbm", 4},
    {"gs", "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r%r -sOutputFile='%o' '%i'", "", 1},
};

std::string Substituted(std::string text, const std::string& key, const std::string& value) {
    // Searches from the start after each replacement until the key is gone. The value must
    // therefore not contain the key, or the loop would not end.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

// The page as the renderer draws the PDF; nothing when it fails.
std::optional<BilevelPage> Rendered(const Renderer& renderer, const std::string& pdf, int resolution,
                                    const std::string& outputBase) {
    // The tool runs at the page's resolution times its scale: a page at 200 goes to pdftoppm at
    // 800 and to gs at 200, so one image pixel covers 4 x 4 or 1 x 1 drawn pixels.
    std::string command = Substituted(renderer.command, "%r", std::to_string(resolution * renderer.scale));
    command = Substituted(Substituted(command, "%i", pdf), "%o", outputBase);
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
    return ReadPbm(outputBase + renderer.output);
}

// The page as text, one line per row, so that a failed comparison prints both pictures.
std::string Rows(const BilevelPage& page) {
    std::string text;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) text += page.Black(x, y) ? '#' : '.';
        text += '\n';
    }
    return text;
}

// Pins the whole file, so any change of spacing, line ends or object order shows here. The sizes
// follow from 200 dpi: 16 * 72 / 200 = 5.76 and 2 * 72 / 200 = 0.72.
TEST(PdfWriterFile, TinyPageByteForByte) {
    TempDir dir;
    // Left half black on both rows: horizontal mode once, then vertical modes.
    const BilevelPage page = PaintedPage(16, 2, [](int x, int) { return x < 8; });
    ASSERT_EQ(WritePdf(dir.File("tiny.pdf"), dir.File("tiny.dat"), page, 200), 1);
    // The data strings are built with an explicit length of 8 because they contain zero bytes, at
    // which a plain literal would end. In the table, object 1 has the highest offset, 976, as the
    // page list is written last; its 73 bytes lead to the table at 1049.
    const std::string expected = std::string("%PDF-1.3\r\n%\xE2\xE3\xCF\xD3\r\n") +
                                 "2 0 obj\r<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Width 16\r\n/Height 2\r\n"
                                 "/Reso 200\r\n/BitsPerComponent 1\r\n/Decode [ 1 0 ]\r\n/Filter /CCITTFaxDecode\r\n"
                                 "/DecodeParms << /K -1 /BlackIs1 true /Columns 16 >>\r\n/ColorSpace /DeviceGray\r\n"
                                 "/Length 3 0 R\r\n>> \r\nstream\r\n" +
                                 std::string("\x26\xA2\xF8\x00\x80\x08\x00\x00", 8) +
                                 "\r\nendstream\r\nendobj\r"
                                 "3 0 obj\r8 \r\nendobj\r"
                                 "4 0 obj\r<< /Length 5 0 R >> \r\nstream\r\n"
                                 "q \r\n5.760000 0 0 0.720000 0 0 cm \r\n/I1 Do \r\nQ \r\nendstream\r\nendobj\r"
                                 "5 0 obj\r46 \r\nendobj\r"
                                 "6 0 obj\r<< \r/Type /Page \r/Parent 1 0 R \r/Resources 7 0 R \r"
                                 "/MediaBox [0 0 5.760000 0.720000] \r/Contents 4 0 R \r"
                                 "/CropBox [0 0 5.760000 0.720000] \r/Rotate 0 \r>> \rendobj\r"
                                 "7 0 obj\r<< \r\n/Font << /F1 8 0 R >> \r\n/ProcSet [ /PDF /ImageC ] \r\n"
                                 "/XObject << /I1 2 0 R >> \r\n>> \r\nendobj\r"
                                 "8 0 obj\r<< \r\n/Type /Font \r\n/Subtype /Type1 \r\n/Name /F1 \r\n"
                                 "/BaseFont /Helvetica \r\n>> \r\nendobj\r"
                                 "9 0 obj\r<< \r\n/Type /Catalog \r\n/Pages 1 0 R \r\n>> \r\nendobj\r"
                                 "10 0 obj\r<< \r/ModDate (D:YYYYMMDDHHMMSS+HH'MM')\r"
                                 "/CreationDate (D:YYYYMMDDHHMMSS+HH'MM')\r/Creator (VYR Trelvix)\r>> \rendobj\r"
                                 "1 0 obj \r\n<< \r\n/Type /Pages \r\n/Count 1 \r\n/Kids [ \r\n6 0 R ] \r\n>> \r\n"
                                 "endobj\r"
                                 "xref\r0 11 \r0000000000 65535 f\r\n"
                                 "0000000976 00000 n\r\n"
                                 "0000000017 00000 n\r\n"
                                 "0000000292 00000 n\r\n"
                                 "0000000311 00000 n\r\n"
                                 "0000000415 00000 n\r\n"
                                 "0000000435 00000 n\r\n"
                                 "0000000601 00000 n\r\n"
                                 "0000000705 00000 n\r\n"
                                 "0000000797 00000 n\r\n"
                                 "0000000854 00000 n\r\n"
                                 "trailer\r<<\r/Size 11\r/Root 9 0 R \r/Info 10 0 R \r>>\rstartxref\r1049 \r%%EOF\r";
    const std::string pdf = ReadText(dir.File("tiny.pdf"));
    // The replacement text is as long as a real date, so the offsets in the expected table still
    // hold after the dates are made constant.
    EXPECT_EQ(pdf_file::WithoutDates(pdf), expected);
    // Called for the checks it makes itself; the returned layout is not needed.
    pdf_file::CheckedLayout(pdf);
    // The data file stays for the caller to delete.
    EXPECT_EQ(ReadText(dir.File("tiny.dat")), std::string("\x26\xA2\xF8\x00\x80\x08\x00\x00", 8));
}

// A page to write and what must be seen of it afterwards.
struct RoundTrip {
    const char* name;
    BilevelPage page;
    int resolution;
    std::optional<BilevelPage> shown;  // when it is not the page itself
    // The reference points into this object, so it is valid only as long as the case is.
    const BilevelPage& Shown() const { return shown ? *shown : page; }
};

bool White(int, int) { return false; }

// Shapes that strain different parts of the coding: widths that don't fill the last byte, rows
// that begin black, long plain runs, changes at each pixel, and no rows. Width 13 leaves three pad
// bits in its second byte, and two of the cases set such bits to black. An empty last member means
// that the page itself is shown.
std::vector<RoundTrip> RoundTrips() {
    return {
        {"drawing", DrawingPage(1600, 1200, 11), 200, {}},
        {"width 1", PaintedPage(1, 24, [](int, int y) { return y % 3 == 0; }), 72, {}},
        {"width 13, black first, pad bits set",
         PaintedPage(
             13, 20, [](int x, int y) { return x < 3 + y % 5; }, true),
         200,
         {}},
        {"width 1203, rows start black",
         PaintedPage(1203, 40, [](int x, int y) { return x < 10 || (x + y) % 97 < 4; }),
         300,
         {}},
        {"all white", PaintedPage(100, 30, White), 200, {}},
        {"all black, pad bits set",
         PaintedPage(
             100, 30, [](int, int) { return true; }, true),
         200,
         {}},
        {"checkerboard", PaintedPage(64, 64, Checker), 200, {}},
        // No renderer takes an image of no rows: the page shows one white row.
        // (At 72 dpi because pdftoppm reads 0.360000 as a little more and
        // rounds the page up to another row.)
        {"no rows", PaintedPage(120, 0, White), 72, PaintedPage(120, 1, White)},
    };
}

TEST(PdfWriterRoundTrip, DataDecodeToTheRows) {
    VYR_REQUIRE_TOOLS("qpdf");
    TempDir dir;
    for (const RoundTrip& c : RoundTrips()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("page.pdf");
        ASSERT_EQ(WritePdf(path, dir.File("page.dat"), c.page, static_cast<float>(c.resolution)), 1);
        const std::string pdf = ReadText(path);
        // ImageData looks at object 2 by default, which is the image of a file's first page.
        const auto data = pdf_file::ImageData(pdf, pdf_file::CheckedLayout(pdf));
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(NumberAfter(pdf, "/Width "), c.page.width);
        EXPECT_EQ(NumberAfter(pdf, "/Columns "), c.page.width);
        // Fatal, unlike the width checks, because the decoder below is told this height.
        ASSERT_EQ(NumberAfter(pdf, "/Height "), c.Shown().height);
        // The decoder gets its size from the test and not from the data, so wrong coding cannot
        // adjust the expected rows.
        const auto rows = g4ref::Decode(reinterpret_cast<const std::uint8_t*>(data->data()), data->size(), c.page.width,
                                        c.Shown().height);
        ASSERT_TRUE(rows.has_value());
        // Pad bits set in the rows handed in must not come back as part of the image, so the
        // comparison is with the page without them.
        EXPECT_TRUE(*rows == c.Shown().WithoutPadBits().bits);
        EXPECT_TRUE(pdf_file::QpdfAccepts(path));
    }
}

TEST(PdfWriterRoundTrip, RenderersDrawTheRows) {
    VYR_REQUIRE_TOOLS("pdftoppm", "gs");
    TempDir dir;
    for (const Renderer& renderer : kRenderers) {
        for (const RoundTrip& c : RoundTrips()) {
            SCOPED_TRACE(std::string(renderer.tool) + ": " + c.name);
            const std::string path = dir.File("page.pdf");
            ASSERT_EQ(WritePdf(path, dir.File("page.dat"), c.page, static_cast<float>(c.resolution)), 1);
            const auto drawn = Rendered(renderer, path, c.resolution, dir.File("drawn"));
            ASSERT_TRUE(drawn.has_value());
            const BilevelPage expected = Enlarged(c.Shown(), renderer.scale);
            // The sizes are settled first; comparing packed bytes means nothing when the rows
            // differ in width.
            ASSERT_EQ(drawn->width, expected.width);
            ASSERT_EQ(drawn->height, expected.height);
            // Small pages are compared as text so that a failure can be looked at. Larger ones,
            // such as the 64 x 64 checkerboard with its 4096 pixels, would fill the log and report
            // only that they differ.
            if (c.page.width * c.page.height <= 1024) {
                EXPECT_EQ(Rows(*drawn), Rows(expected));
            } else {
                EXPECT_TRUE(drawn->bits == expected.bits);
            }
        }
    }
}

// Open and Close without a row between them still make a page. Its width comes from the one given
// to Open, and one row at 200 dpi is 72 / 200 = 0.36 points high.
TEST(PdfWriterEmptyPage, OneWhiteRowOfThePageWidth) {
    TempDir dir;
    const std::string path = dir.File("empty.pdf");
    PdfWriter writer;
    ASSERT_EQ(writer.Open(path.c_str(), dir.File("empty.dat").c_str(), 0, 200, 120), 1);
    ASSERT_EQ(writer.Close(), 1);
    const std::string pdf = ReadText(path);
    EXPECT_NE(pdf.find("/Width 120\r\n/Height 1\r\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Columns 120 >>"), std::string::npos);
    EXPECT_NE(pdf.find("/MediaBox [0 0 43.200000 0.360000] \r"), std::string::npos);
}

TEST(PdfWriterErrors, DataFileThatCannotBeCreated) {
    TempDir dir;
    PdfWriter writer;
    const std::uint8_t row[2] = {0xFF, 0};
    // A writer that was not opened refuses rows instead of dropping them silently.
    EXPECT_EQ(writer.WriteRow(row, 16), 0) << "not open";
    EXPECT_EQ(writer.Open(dir.File("p.pdf").c_str(), dir.File("missing/p.dat").c_str(), 0, 200, 16), 0);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(writer.WriteRow(row, 16), 0);
    // Close counts as a success when the writer is not open, so a caller may call it after a
    // failed Open as well.
    EXPECT_EQ(writer.Close(), 1) << "nothing to close";
    EXPECT_FALSE(fs::exists(dir.File("p.pdf")));
}

TEST(PdfWriterErrors, PdfThatCannotBeCreatedEndsThePageNormally) {
    // Open and the rows succeed, since they need only the data file. The PDF is built at Close,
    // whose 1 therefore does not prove that a PDF exists; the message on standard output is what
    // tells.
    TempDir dir;
    const std::string path = dir.File("missing/p.pdf");
    testing::internal::CaptureStdout();
    const int closed = WritePdf(path, dir.File("p.dat"), PaintedPage(16, 4, Checker), 200);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "outfile open error!!\r\n");
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(fs::exists(path));
    // A document left open here would still be there for pages written later through the same
    // builder.
    EXPECT_FALSE(ThePdfBuilder().IsDocumentOpen());
}

// Coded bytes that don't reach the data file make the row or the close
// fail, and no PDF is built from what is there.
TEST(PdfWriterErrors, DataWriteFailureBuildsNoPdf) {
    VYR_REQUIRE_SETUP(fs::exists("/dev/full"), "/dev/full");
    TempDir dir;
    fs::create_symlink("/dev/full", dir.File("full.dat"));
    // The same page at two heights: few coded bytes stay in the buffer until the close, while 2000
    // rows overflow it on the way.
    for (int height : {2, 2000}) {  // failing at the close, failing in a row
        SCOPED_TRACE(height);
        const BilevelPage page = PaintedPage(1600, height, Checker);
        PdfWriter writer;
        ASSERT_EQ(writer.Open(dir.File("p.pdf").c_str(), dir.File("full.dat").c_str(), 0, 200, page.width), 1);
        const int rows = WritePage(writer, page);
        const int closed = writer.Close();
        EXPECT_FALSE(rows == 1 && closed == 1);
        // Close reports the loss even when a row has already failed, so checking its result alone
        // is enough to notice it.
        EXPECT_EQ(closed, 0);
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_FALSE(fs::exists(dir.File("p.pdf")));
    }
}

TEST(PdfWriterErrors, RowsWithoutWidthAreRefused) {
    TempDir dir;
    PdfWriter writer;
    // Open accepts a width of 0; the refusal comes with the rows and at the close. Compare the
    // empty page above, where a known width is enough to make an image.
    ASSERT_EQ(writer.Open(dir.File("p.pdf").c_str(), dir.File("p.dat").c_str(), 0, 200, 0), 1);
    const std::uint8_t row[1] = {0};
    EXPECT_EQ(writer.WriteRow(row, 0), 0);
    EXPECT_EQ(writer.WriteRow(nullptr, 8), 0);
    // Neither a row nor a width to make an image of.
    EXPECT_EQ(writer.Close(), 0);
    EXPECT_FALSE(fs::exists(dir.File("p.pdf")));
}

// A cancelled page that got no row lets go of its data file while another
// slot's page is being coded through the same encoder.
TEST(PdfWriterDiscard, LeavesThePageBeingCodedAlone) {
    TempDir dir;
    const BilevelPage page = DrawingPage(400, 60, 5);
    // Two writers open at the same time, with widths of 400 and 100, so that any state the second
    // one disturbed would damage the first page.
    PdfWriter coding, cancelled;
    ASSERT_EQ(coding.Open(dir.File("a.pdf").c_str(), dir.File("a.dat").c_str(), 0, 200, page.width), 1);
    for (int r = 0; r < 30; ++r) ASSERT_EQ(coding.WriteRow(page.Row(r), page.width), 1);
    ASSERT_EQ(cancelled.Open(dir.File("b.pdf").c_str(), dir.File("b.dat").c_str(), 0, 200, 100), 1);
    // Discard closes the writer without building a PDF and leaves the data file in place. The
    // Close after it finds nothing open and returns 1.
    cancelled.Discard();
    EXPECT_FALSE(cancelled.IsOpen());
    EXPECT_EQ(cancelled.Close(), 1);
    EXPECT_FALSE(fs::exists(dir.File("b.pdf")));
    EXPECT_TRUE(fs::exists(dir.File("b.dat")));
    // Group 4 codes a row by its differences from the row above. If the reference row or pending
    // bits had been lost at row 30, the decoded page would be wrong from there on.
    for (int r = 30; r < page.height; ++r) ASSERT_EQ(coding.WriteRow(page.Row(r), page.width), 1);
    ASSERT_EQ(coding.Close(), 1);

    const std::string pdf = ReadText(dir.File("a.pdf"));
    const auto data = pdf_file::ImageData(pdf, pdf_file::CheckedLayout(pdf));
    ASSERT_TRUE(data.has_value());
    const auto rows =
        g4ref::Decode(reinterpret_cast<const std::uint8_t*>(data->data()), data->size(), page.width, page.height);
    ASSERT_TRUE(rows.has_value());
    // No clearing of pad bits is needed, as 400 pixels fill 50 bytes exactly.
    EXPECT_TRUE(*rows == page.bits);
}

TEST(PdfWriterNames, NamesLongerThan255CharactersAreUsedWhole) {
    TempDir dir;
    // Each single name stays below the usual limit of 255 for one path component (200 for the
    // folder, 204 with the ending), while folder and file together exceed 400 characters.
    const std::string folder = dir.File(std::string(200, 'd'));
    fs::create_directory(folder);
    const std::string path = folder + "/" + std::string(200, 'p') + ".pdf";
    const std::string data = folder + "/" + std::string(200, 'q') + ".dat";
    ASSERT_EQ(WritePdf(path, data, PaintedPage(16, 4, Checker), 200), 1);
    // Reading the files back under their full names shows that neither path was cut short.
    EXPECT_EQ(ReadText(path).substr(0, 8), "%PDF-1.3");
    EXPECT_TRUE(fs::exists(data));
}

}  // namespace
