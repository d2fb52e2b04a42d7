// LoadPage with all six readers: the file's content decides, never its name,
// and the first reader that takes a file reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "outside_tool.h"
#include "pdf_cals_rtl_fixture.h"
#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "test_fs.h"
#include "tiff_test_support.h"
#include "viewer/io/load_page.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 64 x 48: blocks of 8 x 8, so that a JPEG of it thresholds back exactly.
fixture::Page Blocks() {
    // Rows are packed one bit per pixel with the leftmost pixel in the top bit, so 64 pixels take
    // 8 bytes. A set bit is black. The pattern paints whole 8 x 8 squares: squares 0 and 4 in the
    // top band, 1 and 5 in the next.
    fixture::Page page{64, 48, Bytes(8 * 48, 0)};
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (((x / 8) * 3 + (y / 8) * 5) % 4 == 0)
                page.rows[static_cast<std::size_t>(y) * 8 + x / 8] |= 0x80 >> (x % 8);
    return page;
}

// Pads with leading zeros: 203 in 6 digits gives "000203". The width is a minimum, so a longer
// number is not cut and would shift whatever follows it.
std::string Fixed(int value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*d", digits, value);
    return text;
}

// A CALS raster file: sixteen header records of 128 bytes, 2048 bytes in all, and then the Group 4
// data. A density of 0 is written as "0000", and the format test expects 400 for it.
Bytes CalsFile(const TempDir& dir, const fixture::Page& page, int density) {
    // Indexed by record number. The two null entries hold the places of records 8 and 9, whose
    // text depends on the page, and must not reach the string assignment below.
    const char* keys[] = {"srcdocid: NONE", "dstdocid: NONE", "txtfilid: NONE", "figid: NONE",
                          "srcgph: NONE",   "docls: NONE",    "rtype: 1",       "rorient: 000,270",
                          nullptr,  // rpelcnt
                          nullptr,  // rdensty
                          "notes: NONE"};
    Bytes out;
    for (int r = 0; r < 16; ++r) {
        std::string record;
        if (r == 8)
            record = "rpelcnt: " + Fixed(page.width, 6) + "," + Fixed(page.height, 6);
        else if (r == 9)
            record = "rdensty: " + Fixed(density, 4);
        else if (r < 11)
            record = keys[r];
        // Records have no line ends and are found by position alone, so each is filled with spaces
        // to exactly 128 bytes. Records 11 to 15 have no text and come out blank.
        record.resize(128, ' ');
        fixture::Append(out, record);
    }
    fixture::Append(out, fixture::EncodeG4(dir, page));
    return out;
}

// An HP RTL plot: a reset, a short HP-GL/2 part that sets the plot size, then one raster transfer.
// The rotated form adds RO90, yet the format test expects the same unturned picture from both.
Bytes RtlFile(const TempDir& dir, const fixture::Page& page, int dpi, bool rotated) {
    const Bytes data = fixture::EncodeG4(dir, page);
    const std::string e = "\x1b";
    // The order matters: size, resolution and compression are set before the transfer they apply
    // to. The byte count in the last command is the data plus 4, because the width word written
    // next belongs to the same transfer.
    std::string head = e + "E" + e + "%0BBP;PS" + std::to_string(page.height) + "," + std::to_string(page.width) + ";" +
                       (rotated ? "PURO90;PA0,0;" : "PUPA0,0;") + e + "%0A" + e + "&a1N" + e + "*r" +
                       std::to_string(page.width) + "S" + e + "*r" + std::to_string(page.height) + "T" + e + "*t" +
                       std::to_string(dpi) + "R" + e + "*r0A" + e + "*b8M" + e + "*b" +
                       std::to_string(data.size() + 4) + "W";
    Bytes out;
    fixture::Append(out, head);
    const std::uint32_t w = static_cast<std::uint32_t>(page.width);
    // The row width leads the data, most significant byte first: 203 becomes 00 00 00 CB.
    out.insert(out.end(), {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                           static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
    fixture::Append(out, data);
    fixture::Append(out, e + "*rC" + e + "E");
    return out;
}

// The defaults describe a PDF that loads. A test changes one field at a time, so that a refusal
// can be put down to that field.
struct PdfOptions {
    const char* version = "%PDF-1.3";
    bool reso = true;
    bool trailer = true;
    const char* streamEol = "\r\n";  // after "stream"; PDF allows a lone LF too
    bool halfData = false;            // the stream and its length cut to half the data
};

// Writes three objects (catalog, image, and the length of the image's stream), noting the offset
// of each just before it is written. The cross-reference table needs those offsets, so nothing may
// be inserted ahead of an object afterwards.
Bytes PdfFile(const TempDir& dir, const fixture::Page& page, int dpi, const PdfOptions& o = {}) {
    Bytes data = fixture::EncodeG4(dir, page);
    // Cut before the length is written, so object 3 agrees with the shortened stream. The file's
    // structure stays whole and only the decoding can fail.
    if (o.halfData) data.resize(data.size() / 2);
    Bytes out;
    std::vector<std::size_t> offsets;
    fixture::Append(out, std::string(o.version) + "\n");
    offsets.push_back(out.size());
    fixture::Append(out, "1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    offsets.push_back(out.size());
    // The length is a reference to object 3, so a reader has to look it up elsewhere in the file
    // before it knows where the stream ends.
    fixture::Append(out, "2 0 obj\n<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) +
                             " /Height " + std::to_string(page.height) +
                             (o.reso ? " /Reso " + std::to_string(dpi) : std::string()) +
                             " /BitsPerComponent 1 /Filter /CCITTFaxDecode /Length 3 0 R >>\nstream" + o.streamEol);
    fixture::Append(out, data);
    // The line end before "endstream" is not part of the data and is not counted in the length.
    fixture::Append(out, "\r\nendstream\nendobj\n");
    offsets.push_back(out.size());
    fixture::Append(out, "3 0 obj\n" + std::to_string(data.size()) + "\nendobj\n");
    const std::size_t xref = out.size();
    fixture::Append(out, "xref\n0 4\n0000000000 65535 f \n");
    // An entry is exactly 20 bytes: ten digits of offset, then the ten characters added here. The
    // space before the line feed is needed to keep that size.
    for (std::size_t at : offsets) fixture::Append(out, Fixed(static_cast<int>(at), 10) + " 00000 n \n");
    if (o.trailer)
        fixture::Append(out, "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    return out;
}

// A 1-bit bitmap, bottom row first, with the given palette order.
Bytes BmpFile(const fixture::Page& page, bool blackFirst, std::uint32_t pixelsPerMetre) {
    // BMP rows are padded to a multiple of 4 bytes: 203 pixels give 234 / 32 = 7 words, or 28
    // bytes.
    const std::size_t stride = (static_cast<std::size_t>(page.width) + 31) / 32 * 4;
    // File header, info header and two palette entries of 4 bytes: the pixels start at byte 62.
    const std::uint32_t offBits = 14 + 40 + 8;
    Bytes out;
    const auto put16 = [&](std::uint32_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto put32 = [&](std::uint32_t v) {
        out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    };
    out.insert(out.end(), {'B', 'M'});
    put32(offBits + static_cast<std::uint32_t>(stride * page.height));
    put32(0);
    put32(offBits);
    put32(40);
    put32(static_cast<std::uint32_t>(page.width));
    // A positive height means that the bottom row is stored first, which the row loop below
    // follows.
    put32(static_cast<std::uint32_t>(page.height));
    put16(1);
    put16(1);
    put32(0);
    put32(static_cast<std::uint32_t>(stride * page.height));
    put32(pixelsPerMetre);
    put32(pixelsPerMetre);
    put32(2);
    put32(2);
    const Bytes black = {0, 0, 0, 0}, white = {255, 255, 255, 0};
    // With white first, a set bit selects black, as in the page itself. With black first the
    // meaning is reversed, so the pixel bits are inverted below to keep the same picture.
    fixture::Append(out, blackFirst ? black : white);
    fixture::Append(out, blackFirst ? white : black);
    for (int y = page.height - 1; y >= 0; --y) {
        Bytes row(page.Row(y), page.Row(y) + page.RowBytes());
        if (blackFirst)
            for (auto& b : row) b = static_cast<std::uint8_t>(~b);
        // The padding is added after the inversion and stays 0, but the unused bits of the last
        // picture byte have been inverted too. At width 203 those are 5 bits, which the loader has
        // to clear for ExpectPicture to pass.
        row.resize(stride, 0);
        fixture::Append(out, row);
    }
    return out;
}

// A grayscale JPEG of the page (black 0, white 255) made by ImageMagick.
bool JpegFile(const TempDir& dir, const fixture::Page& page, const std::string& out) {
    // A binary PGM: a text header, then one byte per pixel from the top row down. The string holds
    // zero bytes for black, so its length must come from size() and not from a terminator.
    std::string pgm = "P5\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n255\n";
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) pgm += (page.Row(y)[x / 8] >> (7 - x % 8)) & 1 ? '\0' : '\xff';
    WriteText(dir.File("page.pgm"), pgm);
    // The "jpeg:" prefix fixes the output format. Without it ImageMagick would go by the
    // extension, and "photo.tif" would become a real TIFF.
    const std::string command =
        "convert '" + dir.File("page.pgm") + "' -quality 95 -colorspace Gray 'jpeg:" + out + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The resource module is loaded once for the whole suite, while each test gets its own directory,
// host, page and view. Several loads within one test share these, so a later load meets what the
// earlier one left.
class LoadPageFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_resources = LoadResourceModule(VYR_SOURCE_DIR "/resources/Tollang.dll");
        SetCurrentResourceModule(s_resources);
    }
    static void TearDownTestSuite() { FreeResourceModule(s_resources); }
    void SetUp() override {
        SetHeadlessMessageBoxEcho(false);
        // The record of shown boxes outlives a test, so it is emptied here. The tests count boxes
        // exactly, and a leftover one would be charged to the wrong load.
        TakeShownMessageBoxes();
    }

    bool Load(const std::string& name) { return LoadPage(host, page, view, dir.File(name).c_str()); }
    // The page holds the picture, bits past its width 0.
    void ExpectPicture(const fixture::Page& picture) {
        // A failed ASSERT leaves only this helper, not the calling test. It still keeps the row
        // loop from reading bits that were not loaded.
        ASSERT_TRUE(page.loaded);
        ASSERT_EQ(page.width, picture.width);
        ASSERT_EQ(page.height, picture.height);
        for (int y = 0; y < picture.height; ++y) {
            Bytes expected(picture.Row(y), picture.Row(y) + picture.RowBytes());
            // The loaded rows may be longer than the picture's. The extra bytes are compared as
            // well and must be 0.
            expected.resize(static_cast<std::size_t>(page.stride), 0);
            const std::uint8_t* row = page.bits.get() + static_cast<std::size_t>(y) * page.stride;
            ASSERT_EQ(Bytes(row, row + page.stride), expected) << "row " << y;
        }
    }
    // Nothing loaded, and the box that says no reader took the file.
    void ExpectNoReaderTookIt() {
        EXPECT_FALSE(page.loaded);
        const auto boxes = TakeShownMessageBoxes();
        // Stops here unless there is exactly one box, since boxes[0] is read next.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].request.text, *FindString(s_resources, kIdsUnknownFormat));
        EXPECT_EQ(boxes[0].request.caption, "Preview");
    }

    static HINSTANCE s_resources;
    TempDir dir;
    LoadPageHost host;
    PageImage page;
    ViewState view;
};
HINSTANCE LoadPageFormats::s_resources = nullptr;

// The extensions are wrong on purpose, so a loader that trusted them would choose the wrong
// reader. All the files hold the same picture, and its width of 203 leaves a partly used last byte
// in each row.
TEST_F(LoadPageFormats, EachFormatIsFoundByItsContent) {
    const fixture::Page picture = fixture::Pattern(203, 77);
    Bitmap bitmap{203, 77, picture.rows};
    ASSERT_TRUE(WriteBilevelTiff(dir.File("tiff.jpg"), bitmap));
    fixture::WriteBytes(dir.File("cals.tif"), CalsFile(dir, picture, 0));
    fixture::WriteBytes(dir.File("bmp-white-first.rtl"), BmpFile(picture, false, 3780));
    fixture::WriteBytes(dir.File("bmp-black-first.pdf"), BmpFile(picture, true, 3780));
    fixture::WriteBytes(dir.File("rtl.bmp"), RtlFile(dir, picture, 300, false));
    fixture::WriteBytes(dir.File("rtl-rotated.cal"), RtlFile(dir, picture, 0, true));
    fixture::WriteBytes(dir.File("pdf.tif"), PdfFile(dir, picture, 200));
    struct Case {
        const char* file;
        SourceFormat format;
        // In dots per inch. 3780 pixels per metre x 0.0254 is 96.01, hence 96; the CALS and
        // rotated RTL files state 0 and are expected at 400.
        std::int32_t resolution;
    };
    const Case cases[] = {
        {"tiff.jpg", SourceFormat::Tiff, 400},          {"cals.tif", SourceFormat::Cals, 400},  // rdensty 0
        {"bmp-white-first.rtl", SourceFormat::Bmp, 96},                                         // 3780 pixels per metre
        {"bmp-black-first.pdf", SourceFormat::Bmp, 96}, {"rtl.bmp", SourceFormat::Rtl, 300},
        {"rtl-rotated.cal", SourceFormat::Rtl, 400},    {"pdf.tif", SourceFormat::Pdf, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Load(c.file));
        EXPECT_EQ(page.format, c.format);
        EXPECT_EQ(page.resolution, c.resolution);
        EXPECT_EQ(host.Bars().Get(ScrollBarKind::Horizontal).pos, 0);
        ExpectPicture(picture);
        // Readers that decline a file before the right one is reached must do so silently.
        EXPECT_TRUE(TakeShownMessageBoxes().empty());
    }
}

TEST_F(LoadPageFormats, AJpegNamedTifLoadsAsJpeg) {
    const fixture::Page picture = Blocks();
    VYR_REQUIRE_TOOLS("convert");
    ASSERT_TRUE(JpegFile(dir, picture, dir.File("photo.tif")));
    ASSERT_TRUE(Load("photo.tif"));
    EXPECT_EQ(page.format, SourceFormat::Jpeg);
    ExpectPicture(picture);
}

// Each PDF differs from a loadable one in a single point: version, resolution key or trailer. The
// last name, "missing.tif", is not created, and a file that is absent must give the same message
// as one that is not recognised.
TEST_F(LoadPageFormats, FilesNoReaderTakesShowMessage9001) {
    const fixture::Page picture = fixture::Pattern(40, 30);
    PdfOptions v14;
    v14.version = "%PDF-1.4";
    PdfOptions noReso;
    noReso.reso = false;
    PdfOptions cut;
    cut.trailer = false;
    fixture::WriteBytes(dir.File("v14.pdf"), PdfFile(dir, picture, 200, v14));
    fixture::WriteBytes(dir.File("noreso.pdf"), PdfFile(dir, picture, 200, noReso));
    fixture::WriteBytes(dir.File("cut.pdf"), PdfFile(dir, picture, 200, cut));
    ASSERT_TRUE(WriteBilevelTiff(dir.File("thunder.tif"), Bitmap{40, 30, picture.rows}));
    // Only the compression tag is changed after writing. The file is still recognisable as a TIFF,
    // but must be reported as taken by no reader.
    ASSERT_TRUE(PatchTag(dir.File("thunder.tif"), TIFFTAG_COMPRESSION, 32809));
    WriteText(dir.File("notes.txt"), "nothing to see\n");
    for (const char* name : {"v14.pdf", "noreso.pdf", "cut.pdf", "thunder.tif", "notes.txt", "missing.tif"}) {
        SCOPED_TRACE(name);
        // Captures whatever the readers print, to keep it out of the test log. The text is
        // dropped, as only the message box matters here.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Load(name));
        testing::internal::GetCapturedStderr();
        ExpectNoReaderTookIt();
    }
}

TEST_F(LoadPageFormats, PdfDataAfterALoneLineFeedLoadAndDataThatDoNotDecodeAreRefused) {
    // As a common PDF tool rewrites a scanned file.
    const fixture::Page picture = fixture::Pattern(203, 77);
    PdfOptions lf;
    lf.streamEol = "\n";
    fixture::WriteBytes(dir.File("lf.pdf"), PdfFile(dir, picture, 200, lf));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Load("lf.pdf"));
    // A lone line feed is valid, so the stream has to decode without even a warning.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(page.format, SourceFormat::Pdf);
    ExpectPicture(picture);

    // A wrong picture is never shown as a good one.
    PdfOptions half;
    half.halfData = true;
    fixture::WriteBytes(dir.File("half.pdf"), PdfFile(dir, picture, 200, half));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Load("half.pdf"));
    testing::internal::GetCapturedStderr();
    // The page still held the picture from "lf.pdf", so this also shows that a failed load does
    // not leave the earlier picture marked as loaded.
    EXPECT_FALSE(page.loaded);
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The message differs from the one for unknown files: the content was recognised as a PDF, and
    // it was the picture data that failed.
    EXPECT_EQ(boxes[0].request.text, *FindString(s_resources, kIdsVariantNotSupported));
}

}  // namespace
