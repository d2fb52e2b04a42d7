// LoadPage with all six readers: the file's content decides, never its name,
// and the first reader that takes a file reads it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "outside_tool.h"
#include "pdf_cals_rtl_fixture.h"
#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "test_fs.h"
#include "tiff_test_support.h"
#include "viewer/io/load_page.h"
#include "viewer/io/save_page.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Blocks of 8 x 8, so that a JPEG of it thresholds back exactly.
fixture::Page Blocks(int width = 64, int height = 48) {
    const int rowBytes = (width + 7) / 8;
    fixture::Page page{width, height, Bytes(static_cast<std::size_t>(rowBytes) * height, 0)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (((x / 8) * 3 + (y / 8) * 5) % 4 == 0)
                page.rows[static_cast<std::size_t>(y) * rowBytes + x / 8] |= 0x80 >> (x % 8);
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

struct PdfOptions {
    const char* version = "%PDF-1.3";
    bool reso = true;
    bool trailer = true;
    const char* streamEol = "\r\n";  // after "stream"; PDF allows a lone LF too
    bool halfData = false;           // the stream and its length cut to half the data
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

// A page of the picture for SavePage.
PageImage PageImageOf(const fixture::Page& picture, SourceFormat format) {
    PageImage out;
    out.width = picture.width;
    out.height = picture.height;
    out.stride = PageStride(picture.width);
    out.resolution = 200;
    out.format = format;
    out.bits = AllocatePageBits(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.Row(y), picture.RowBytes(), out.bits.get() + static_cast<std::size_t>(y) * out.stride);
    out.loaded = true;
    return out;
}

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
        ASSERT_TRUE(page.loaded);
        ASSERT_EQ(page.width, picture.width);
        ASSERT_EQ(page.height, picture.height);
        for (int y = 0; y < picture.height; ++y) {
            Bytes expected(picture.Row(y), picture.Row(y) + picture.RowBytes());
            expected.resize(static_cast<std::size_t>(page.stride), 0);
            const std::uint8_t* row = page.bits.get() + static_cast<std::size_t>(y) * page.stride;
            ASSERT_EQ(Bytes(row, row + page.stride), expected) << "row " << y;
        }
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

// Each refusal keeps its text first, then names the file and, where it is
// known, why no reader took it.
TEST_F(LoadPageFormats, FilesNoReaderTakesShowMessage9001WithTheFileAndWhy) {
    VYR_REQUIRE_TOOLS("cjpeg", "qpdf", "tiffcp");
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
    ASSERT_TRUE(PatchTag(dir.File("thunder.tif"), TIFFTAG_COMPRESSION, 32809));
    WriteText(dir.File("notes.txt"), "nothing to see\n");
    WriteText(dir.File("empty.tif"), "");
    // Our own PDF, rewritten as PDF tools do: object streams, or QDF's
    // own numbering of the objects.
    ASSERT_EQ(SavePage(nullptr, PageImageOf(picture, SourceFormat::Pdf), dir.File("ours.pdf").c_str()), 0);
    const std::string ours = "'" + dir.File("ours.pdf") + "' '";
    ASSERT_EQ(std::system(("qpdf --object-streams=generate " + ours + dir.File("objstm.pdf") + "'").c_str()), 0);
    ASSERT_EQ(std::system(("qpdf --qdf " + ours + dir.File("qdf.pdf") + "'").c_str()), 0);
    // A TIFF cut before its directory, which libtiff puts after the strips.
    ASSERT_TRUE(WriteBilevelTiff(dir.File("page.tif"), Bitmap{40, 30, picture.rows}));
    ASSERT_EQ(std::system(("tiffcp '" + dir.File("page.tif") + "' '" + dir.File("ifd-last.tif") + "'").c_str()), 0);
    const std::string tiff = ReadText(dir.File("ifd-last.tif"));
    WriteText(dir.File("cut.tif"), tiff.substr(0, tiff.size() / 2));
    WriteText(dir.File("bigtiff.tif"), std::string("II+\0\x08\0\0\0", 8));
    const Bytes cals = CalsFile(dir, picture, 300);
    fixture::WriteBytes(dir.File("header-cut.cal"), Bytes(cals.begin(), cals.begin() + 1000));
    Bytes rtl = RtlFile(dir, picture, 300, false);
    rtl.resize(rtl.size() - 8);
    fixture::WriteBytes(dir.File("cut.rtl"), rtl);
    // Colour and progressive JPEG files as cameras and scanners make them.
    std::string ppm = "P6\n16 16\n255\n";
    for (int i = 0; i < 256; ++i) ppm += std::string{'\xC0', static_cast<char>(i), '\x20'};
    WriteText(dir.File("colour.ppm"), ppm);
    const std::string fromPpm = "'" + dir.File("colour.ppm") + "' >'";
    ASSERT_EQ(std::system(("cjpeg " + fromPpm + dir.File("colour.jpg") + "'").c_str()), 0);
    ASSERT_EQ(std::system(("cjpeg -grayscale -progressive " + fromPpm + dir.File("progressive.jpg") + "'").c_str()), 0);
    ASSERT_EQ(std::system(("cjpeg -grayscale " + fromPpm + dir.File("gray.jpg") + "'").c_str()), 0);
    const std::string gray = ReadText(dir.File("gray.jpg"));
    WriteText(dir.File("gray-cut.jpg"), gray.substr(0, gray.find("\xFF\xC4")));  // before its Huffman tables

    ASSERT_EQ(::symlink("loop.tif", dir.File("loop.tif").c_str()), 0);

    struct Case {
        const char* name;
        UINT reason;  // 0: the text alone says why
    };
    const Case cases[] = {
        {"missing.tif", kIdsReasonNotFound},
        {"notes.txt/page.tif", kIdsReasonNotFound},  // a file where a folder should be
        {"empty.tif", kIdsReasonEmpty},
        {"notes.txt", 0},
        {"thunder.tif", 0},  // a compression the previewer does not take
        {"cut.tif", kIdsReasonDamaged},
        {"bigtiff.tif", kIdsReasonDamaged},
        {"header-cut.cal", kIdsReasonDamaged},
        {"cut.rtl", kIdsReasonDamaged},
        {"cut.pdf", kIdsReasonDamaged},
        {"v14.pdf", kIdsReasonPdfLayout},
        {"noreso.pdf", kIdsReasonPdfLayout},
        {"objstm.pdf", kIdsReasonPdfLayout},
        {"qdf.pdf", kIdsReasonPdfLayout},
        {"colour.jpg", kIdsReasonColourJpeg},
        {"progressive.jpg", kIdsReasonOtherJpeg},
        {"gray-cut.jpg", kIdsReasonDamaged},
        {"loop.tif", kIdsReasonOpenFailed},  // the system's words follow
    };
    const std::string unknown = *FindString(s_resources, kIdsUnknownFormat);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Load(c.name));
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(page.loaded);
        const auto boxes = TakeShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        const std::string named = unknown + "\n\n" + dir.File(c.name);
        std::string reason = c.reason == 0 ? std::string() : *FindString(s_resources, c.reason);
        if (c.reason == kIdsReasonOpenFailed) reason += std::string(" ") + std::strerror(ELOOP);
        EXPECT_EQ(boxes[0].request.text, c.reason == 0 ? named : named + ": " + reason);
        EXPECT_EQ(boxes[0].request.caption, "Preview");
    }
}

// The text of the one box LoadPage shows for path to the user nobody, as
// root reads every file; the test's own user when it is not root.
std::string BoxTextAsNobody(const std::string& path) {
    const auto load = [&] {
        LoadPageHost host;
        PageImage page;
        ViewState view;
        LoadPage(host, page, view, path.c_str());
        const auto boxes = TakeShownMessageBoxes();
        return boxes.size() == 1 ? boxes[0].request.text : std::string("boxes: ") + std::to_string(boxes.size());
    };
    if (::geteuid() != 0) return load();
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const std::string text = load();
        const bool written = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "the child failed";
}

TEST_F(LoadPageFormats, AFileThatMayNotBeReadSaysSo) {
    // The folder lets anyone through; one file in it and one folder below
    // it do not.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    ASSERT_TRUE(WriteBilevelTiff(dir.File("locked.tif"), Bitmap{40, 30, fixture::Pattern(40, 30).rows}));
    ASSERT_EQ(::chmod(dir.File("locked.tif").c_str(), 0), 0);
    ASSERT_EQ(::mkdir(dir.File("closed").c_str(), 0700), 0);
    ASSERT_TRUE(WriteBilevelTiff(dir.File("closed/page.tif"), Bitmap{40, 30, fixture::Pattern(40, 30).rows}));
    const std::string denied = *FindString(s_resources, kIdsReasonNoPermission);
    for (const char* name : {"locked.tif", "closed/page.tif"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(BoxTextAsNobody(dir.File(name)),
                  *FindString(s_resources, kIdsUnknownFormat) + "\n\n" + dir.File(name) + ": " + denied);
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
    EXPECT_FALSE(page.loaded);
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, *FindString(s_resources, kIdsVariantNotSupported) + "\n\n" + dir.File("half.pdf") +
                                         ": " + *FindString(s_resources, kIdsReasonDamaged));
}

// The first and the last row (from 1) that a cut file leaves white: rows of
// the picture above, white rows from there on. (A bitmap whose rows are not
// all in the file is not taken as one.)
struct Missing {
    int first = 0;
    int last = 0;
};

void Replace(Bytes& bytes, const std::string& from, const std::string& to) {
    std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    bytes.assign(text.begin(), text.end());
}

TEST_F(LoadPageFormats, ACutFileLoadsTheRowsThatCameAndSaysWhichAreMissing) {
    const fixture::Page picture = fixture::Drawing(96, 120, 4);
    // JPEG: our own writer, so that the picture thresholds back as it was drawn.
    const fixture::Page blocks = Blocks(128, 96);
    ASSERT_EQ(SavePage(nullptr, PageImageOf(blocks, SourceFormat::Jpeg), dir.File("whole.jpg").c_str()), 0);
    const std::string whole = ReadText(dir.File("whole.jpg"));
    const std::size_t scan = whole.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    Bytes jpeg(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(scan + (whole.size() - scan) / 2));
    fixture::WriteBytes(dir.File("cut.jpg"), jpeg);
    Bytes cals = CalsFile(dir, picture, 300);
    cals.resize(2048 + (cals.size() - 2048) / 2);
    fixture::WriteBytes(dir.File("cut.cal"), cals);
    // One strip that is not in the file: libtiff cannot give its first row.
    ASSERT_TRUE(WriteBilevelTiff(dir.File("nostrip.tif"), Bitmap{96, 120, picture.rows}));
    ASSERT_TRUE(PatchTag(dir.File("nostrip.tif"), TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u, true));
    struct Case {
        const char* file;
        SourceFormat format;
        fixture::Page picture;
        int firstMissing;  // at least: cut in the middle, some rows came
    };
    const Case cases[] = {
        {"cut.jpg", SourceFormat::Jpeg, blocks, 24},
        {"cut.cal", SourceFormat::Cals, picture, 20},
        {"nostrip.tif", SourceFormat::Tiff, picture, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(Load(c.file));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(page.format, c.format);
        const auto boxes = TakeShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].request.caption, kCaptionRowsMissing);
        EXPECT_EQ(boxes[0].request.type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
        // Which rows the box names, and that they are exactly the white ones.
        Missing named;
        for (int first = 1; first <= page.height && named.first == 0; ++first)
            for (int last : {page.height, first})
                if (boxes[0].request.text == FormatResourceText(kIdsRowsMissing, "", first, last))
                    named = {first, last};
        ASSERT_GT(named.first, 0) << boxes[0].request.text;
        EXPECT_GE(named.first, c.firstMissing);
        EXPECT_EQ(named.last, c.picture.height);
        for (int y = 0; y < page.height; ++y) {
            const bool missing = y + 1 >= named.first && y + 1 <= named.last;
            Bytes expected(c.picture.Row(y), c.picture.Row(y) + c.picture.RowBytes());
            if (missing) std::fill(expected.begin(), expected.end(), 0);
            expected.resize(static_cast<std::size_t>(page.stride), 0);
            const std::uint8_t* row = page.bits.get() + static_cast<std::size_t>(y) * page.stride;
            // A cut CALS row may end inside its coded bytes: it is the last to compare.
            if (c.format == SourceFormat::Cals && y + 2 == named.first) break;
            ASSERT_EQ(Bytes(row, row + page.stride), expected) << "row " << y;
        }
    }
}

TEST_F(LoadPageFormats, APageTooLargeForThePreviewerIsRefusedAsSuchBeforeItsDataAreRead) {
    constexpr int kWidth = 200000, kHeight = 100000;  // each side allowed, 2.5 GB of page
    const fixture::Page small = fixture::Pattern(64, 48);
    Bytes cals = CalsFile(dir, small, 300);
    Replace(cals, "rpelcnt: 000064,000048", "rpelcnt: 200000,100000");
    fixture::WriteBytes(dir.File("huge.cal"), cals);
    Bytes bmp = BmpFile(small, false, 3780);
    for (int i = 0; i < 4; ++i) {
        bmp[18 + i] = static_cast<std::uint8_t>(kWidth >> (8 * i));
        bmp[22 + i] = static_cast<std::uint8_t>(kHeight >> (8 * i));
    }
    fixture::WriteBytes(dir.File("huge.bmp"), bmp);
    ASSERT_TRUE(WriteBilevelTiff(dir.File("huge.tif"), Bitmap{64, 48, small.rows}));
    ASSERT_TRUE(PatchTag(dir.File("huge.tif"), TIFFTAG_IMAGEWIDTH, kWidth, true));
    ASSERT_TRUE(PatchTag(dir.File("huge.tif"), TIFFTAG_IMAGELENGTH, kHeight, true));
    Bytes rtl = RtlFile(dir, small, 300, false);
    Replace(rtl, "\x1b*r64S\x1b*r48T", "\x1b*r200000S\x1b*r100000T");
    fixture::WriteBytes(dir.File("huge.rtl"), rtl);
    const std::string tooLarge = FormatResourceText(kIdsPageTooLarge, "", kWidth, kHeight);
    ASSERT_NE(tooLarge.find("200000 x 100000"), std::string::npos) << tooLarge;
    for (const char* name : {"huge.cal", "huge.bmp", "huge.tif", "huge.rtl"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Load(name));
        EXPECT_FALSE(page.loaded);
        const auto boxes = TakeShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].request.text, tooLarge + "\n\n" + dir.File(name));
        EXPECT_EQ(boxes[0].request.caption, kCaptionVariantNotSupported);
    }
}

// Something to read that has no end, or none near: each ends at once with
// its message, never waits and never reads on.
TEST_F(LoadPageFormats, EndlessOrHugeInputsEndAtOnceWithAClearMessage) {
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string stalled = dir.File("stalled");  // a FIFO nobody writes to
    ASSERT_EQ(::mkfifo(stalled.c_str(), 0600), 0);
    // Held open for writing with data waiting: it never ends.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string zeros(60000, '\0');
    ASSERT_GT(::write(writer, zeros.data(), zeros.size()), 0);
    // Sparse: 64 GiB of zeros, and a small CALS page in front of as many.
    const std::string sparse = dir.File("sparse");
    WriteText(sparse, "");
    ASSERT_EQ(::truncate(sparse.c_str(), std::int64_t{1} << 36), 0);
    fixture::WriteBytes(dir.File("sparse.cal"), CalsFile(dir, fixture::Pattern(64, 48), 300));
    ASSERT_EQ(::truncate(dir.File("sparse.cal").c_str(), std::int64_t{1} << 36), 0);

    const std::string notAFile = *FindString(s_resources, kIdsNotRegularFile);
    const std::string unknown = *FindString(s_resources, kIdsUnknownFormat);
    const auto because = [&](const std::string& path, UINT reason) {
        return notAFile + "\n\n" + path + ": " + *FindString(s_resources, reason);
    };
    struct Case {
        std::string path;
        bool loads;
        std::string box;
    };
    const Case cases[] = {
        {"/dev/zero", false, because("/dev/zero", kIdsReasonDevice)},
        {fifo, false, because(fifo, kIdsReasonPipeOrSocket)},
        {stalled, false, because(stalled, kIdsReasonPipeOrSocket)},
        {dir.path(), false, because(dir.path(), kIdsReasonFolder)},
        {sparse, false, unknown + "\n\n" + sparse},
        // Only what a page of its size can need is read, then the rest is missing.
        {dir.File("sparse.cal"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadPage(host, page, view, c.path.c_str()), c.loads);
        testing::internal::GetCapturedStderr();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        const auto boxes = TakeShownMessageBoxes();
        if (!c.loads) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].request.text, c.box);
        }
        // Every reader on its own refuses them too, as quickly.
        if (c.loads) continue;
        for (const PageReaderEntry& entry : DefaultPageReaders()) {
            std::unique_ptr<PageReader> reader = entry.make();
            ReaderPage info;
            EXPECT_EQ(reader->Open(c.path.c_str(), info), ReaderVerdict::NotMine) << static_cast<int>(entry.format);
            reader->Close();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    ::close(writer);
}

}  // namespace
