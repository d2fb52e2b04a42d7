// The PDF reader on files laid out byte for byte as the scanner's PDF
// builder writes them, with Group 4 data from libtiff's coder.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pdf_cals_rtl_fixture.h"
#include "test_fs.h"
#include "viewer/io/page_reader.h"

namespace {

using fixture::Page;

// Builds complete PDF files in memory, writes them to a temporary directory and opens them with
// the PDF reader. MakePdfPage codes a known page as Group 4 data and keeps the dictionary's
// numbers as text; PdfFile lays out the objects, notes the offset of each and writes the xref
// table from them. A test can therefore spoil one value before the layout, with offsets that still
// fit, or change the finished text afterwards. The results are compared with the page the file was
// made from, or the file must be turned down.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output past 1023 characters is cut, and a zero byte would end the string, so image data is
// appended to the file directly and does not pass through here. The attribute on the declaration
// has the compiler check the arguments against the format.
std::string Format(const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

struct PdfPage {
    Page page;
    std::vector<std::uint8_t> data;
    double resolution = 400;
    // The image dictionary's numbers as written; an empty /Reso leaves the key out.
    std::string width, height, reso;
    // Any negative value means the real length; 0 counts as an override and is written.
    long lengthOverride = -1;  // object 3's value, when not the data length
};

PdfPage MakePdfPage(const TempDir& dir, const Page& page, double resolution) {
    PdfPage p;
    p.page = page;
    p.data = fixture::EncodeG4(dir, page);
    p.resolution = resolution;
    p.width = std::to_string(page.width);
    p.height = std::to_string(page.height);
    // Cuts the fraction: 300.5 is written as 300, while the page size in points is still worked
    // out with 300.5.
    p.reso = std::to_string(static_cast<int>(resolution));
    return p;
}

// One document of the given pages, object for object as the builder writes
// it: header, per page image, length, content, length, page, resources,
// font; then catalog, information, the pages object 1, xref and trailer.
std::string PdfFile(const std::vector<PdfPage>& pages) {
    // 10 bytes for the version line and 7 for the binary marker, so object 2 starts at offset 17.
    // Two tests rely on that number.
    std::string out = "%PDF-1.3\r\n%\xE2\xE3\xCF\xD3\r\n";
    std::map<int, std::size_t> offsets;
    std::vector<int> pageObjects;
    // Number 1 is kept for the pages object, which is written last because it lists page objects
    // not known before.
    int n = 2;
    // Reads n and the file's size at the moment of the call, so call it before the object's text
    // is added and before n goes up.
    auto begin = [&] { offsets[n] = out.size(); };
    for (const PdfPage& p : pages) {
        const int number = static_cast<int>(pageObjects.size()) + 1;
        // Each page takes seven numbers, and the page object is the fifth. For the first page:
        // image 2, its length 3, content 4, its length 5, page 6, resources 7, font 8.
        pageObjects.push_back(n + 4);
        // Size in points, 72 to the inch: 1203 pixels at 200 per inch give 433.08.
        const double wpt = p.page.width * 72.0 / p.resolution, hpt = p.page.height * 72.0 / p.resolution;
        begin();
        out += Format("%d 0 obj\r<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Width %s\r\n/Height %s\r\n", n,
                      p.width.c_str(), p.height.c_str());
        if (!p.reso.empty()) out += "/Reso " + p.reso + "\r\n";
        out += Format(
            "/BitsPerComponent 1\r\n/Decode [ 1 0 ]\r\n/Filter /CCITTFaxDecode\r\n/DecodeParms << /K -1 /BlackIs1 "
            "true /Columns %d >>\r\n/ColorSpace /DeviceGray\r\n/Length %d 0 R\r\n>> \r\nstream\r\n",
            p.page.width, n + 1);
        out.append(p.data.begin(), p.data.end());
        out += "\r\nendstream\r\nendobj\r";
        ++n;
        begin();
        // The length counts the data alone, without the line break before endstream.
        out += Format("%d 0 obj\r%ld \r\nendobj\r", n,
                      p.lengthOverride >= 0 ? p.lengthOverride : static_cast<long>(p.data.size()));
        ++n;
        begin();
        // Kept in a variable because its size goes into the next object.
        const std::string content = Format("q \r\n%f 0 0 %f 0 0 cm \r\n/I%d Do \r\nQ ", wpt, hpt, number);
        out +=
            Format("%d 0 obj\r<< /Length %d 0 R >> \r\nstream\r\n", n, n + 1) + content + "\r\nendstream\r\nendobj\r";
        ++n;
        begin();
        out += Format("%d 0 obj\r%d \r\nendobj\r", n, static_cast<int>(content.size()));
        ++n;
        begin();
        // References count from this object: for page 6, resources are 7 and the content, two
        // back, is 4.
        out += Format(
            "%d 0 obj\r<< \r/Type /Page \r/Parent 1 0 R \r/Resources %d 0 R \r/MediaBox [0 0 %f %f] \r/Contents %d 0 "
            "R \r/CropBox [0 0 %f %f] \r/Rotate 0 \r>> \rendobj\r",
            n, n + 1, wpt, hpt, n - 2, wpt, hpt);
        ++n;
        begin();
        // Five back from the resources is the image: 7 - 5 = 2.
        out += Format(
            "%d 0 obj\r<< \r\n/Font << /F1 %d 0 R >> \r\n/ProcSet [ /PDF /ImageC ] \r\n/XObject << /I%d %d 0 R >> "
            "\r\n>> \r\nendobj\r",
            n, n + 1, number, n - 5);
        ++n;
        begin();
        out += Format(
            "%d 0 obj\r<< \r\n/Type /Font \r\n/Subtype /Type1 \r\n/Name /F1 \r\n/BaseFont /Helvetica \r\n>> "
            "\r\nendobj\r",
            n);
        ++n;
    }
    begin();
    out += Format("%d 0 obj\r<< \r\n/Type /Catalog \r\n/Pages 1 0 R \r\n>> \r\nendobj\r", n);
    ++n;
    begin();
    const char* date = "(D:20070126135543+09'00')";
    out += Format("%d 0 obj\r<< \r/ModDate %s\r/CreationDate %s\r/Creator (VYR Trelvix)\r>> \rendobj\r", n, date, date);
    ++n;
    offsets[1] = out.size();
    out += Format("1 0 obj \r\n<< \r\n/Type /Pages \r\n/Count %d \r\n/Kids [ \r\n", static_cast<int>(pages.size()));
    for (int object : pageObjects) out += Format("%d 0 R ", object);
    out += "] \r\n>> \r\nendobj\r";
    // Taken before the keyword is added, because startxref must give the offset of the word xref
    // itself.
    const std::size_t xref = out.size();
    out += Format("xref\r0 %d \r0000000000 65535 f\r\n", n);
    // Each entry is exactly 20 bytes, as the format demands, so a reader can compute where an
    // entry lies. The loop goes by object number, so object 1 comes first although it was written
    // last.
    for (int object = 1; object < n; ++object) out += Format("%010d 00000 n\r\n", static_cast<int>(offsets[object]));
    // n is now one past the last number. With one page it is 11, the catalog is 9 and the
    // information object 10.
    out += Format("trailer\r<<\r/Size %d\r/Root %d 0 R \r/Info %d 0 R \r>>\rstartxref\r%d \r%%%%EOF\r", n, n - 2, n - 1,
                  static_cast<int>(xref));
    return out;
}

// Changes the first match only and returns the text as it was when there is none. For /Reso the
// first match is the image's key, ahead of the page's /Resources, which begins with the same
// letters.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

void Write(const std::string& path, const std::string& text) {
    fixture::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(PdfPageReader, ReadsTheImageBitForBit) {
    struct Case {
        Page page;
        double resolution;
        int expected;
    };
    // Widths of 1, 7, 9 and 33 leave spare bits in the last byte of a row. The resolution 300.5 is
    // expected as 300 because that is what /Reso says.
    const Case cases[] = {
        {fixture::Pattern(1, 1), 400, 400},      {fixture::Pattern(7, 3), 200, 200},
        {fixture::Pattern(9, 4), 300.5, 300},    {fixture::Pattern(33, 17), 400, 400},
        {fixture::Drawing(1203, 851), 200, 200}, {fixture::Drawing(640, 2000), 600, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page.width << "x" << c.page.height);
        TempDir dir;
        const std::string path = dir.File("page.pdf");
        const std::string file = PdfFile({MakePdfPage(dir, c.page, c.resolution)});
        ASSERT_EQ(file.find("2 0 obj"), 17u);
        Write(path, file);
        auto reader = MakePdfPageReader();
        fixture::ExpectPage(*reader, path, c.page, c.expected);
    }
}

TEST(PdfPageReader, OfSeveralPagesShowsTheFirst) {
    TempDir dir;
    // The two pages differ in size, resolution and drawing, so a value taken from the second one
    // would show.
    const Page first = fixture::Drawing(500, 300, 1);
    const Page second = fixture::Drawing(300, 500, 2);
    const std::string path = dir.File("pages.pdf");
    Write(path, PdfFile({MakePdfPage(dir, first, 200), MakePdfPage(dir, second, 300)}));
    auto reader = MakePdfPageReader();
    fixture::ExpectPage(*reader, path, first, 200);
}

TEST(PdfPageReader, RefusesWhatIsNotItsFile) {
    TempDir dir;
    const Page page = fixture::Pattern(40, 30);
    const PdfPage good = MakePdfPage(dir, page, 400);
    const std::string file = PdfFile({good});
    const std::size_t trailer = file.rfind("startxref");
    // The 0 after the line break tells the table from startxref, whose number does not begin with
    // 0.
    const std::size_t xrefAt = file.rfind("xref\r0");
    const std::string xref = std::to_string(xrefAt);
    // Changes a copy and lays the file out anew, so the offsets fit and the changed value is the
    // only thing wrong.
    auto with = [&](auto change) {
        PdfPage p = good;
        change(p);
        return PdfFile({p});
    };
    struct Case {
        const char* name;
        std::string file;
    };
    // Replacements in front of the table keep their length, so the offsets after them still hold.
    // With a table of three entries, objects 0 to 2, the image is found but object 3 with its
    // length is not.
    const Case cases[] = {
        {"PDF 1.4", Replace(file, "%PDF-1.3", "%PDF-1.4")},
        {"no /Reso", with([](PdfPage& p) { p.reso.clear(); })},
        {"/Reso 0", with([](PdfPage& p) { p.reso = "0"; })},
        {"/Reso not a number", with([](PdfPage& p) { p.reso = "high"; })},
        {"another key in place of /Reso", Replace(file, "/Reso", "/Resx")},
        {"width 0", with([](PdfPage& p) { p.width = "0"; })},
        {"absurd width", with([](PdfPage& p) { p.width = "99999999999999999999"; })},
        {"height 0", with([](PdfPage& p) { p.height = "0"; })},
        {"no startxref", file.substr(0, trailer)},
        {"startxref 0", file.substr(0, trailer) + "startxref\r0 \r%%EOF\r"},
        {"startxref past the end", file.substr(0, trailer) + "startxref\r999999999999 \r%%EOF\r"},
        {"startxref beside the table", Replace(file, "startxref\r" + xref, "startxref\r" + std::to_string(xrefAt + 1))},
        {"no xref keyword", Replace(file, "xref\r0 ", "xreF\r0 ")},
        {"three entries", Replace(file, "xref\r0 11 ", "xref\r0 3  ")},
        {"object 2 past the end", Replace(file, "0000000017 00000 n", "9999999999 00000 n")},
        {"stream length 0", with([](PdfPage& p) { p.lengthOverride = 0; })},
        {"stream length past the end", with([](PdfPage& p) { p.lengthOverride = 100000000; })},
        {"file cut inside the stream", file.substr(0, 17 + 300)},
        {"empty file", ""},
        {"only the signature", "%PDF-1.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("page.pdf");
        Write(path, c.file);
        auto reader = MakePdfPageReader();
        ReaderPage out;
        EXPECT_EQ(reader->Open(path.c_str(), out), ReaderVerdict::NotMine);
    }
}

// Object 3 is believed: a stream shorter than the image delivers the rows
// it holds, then no more.
TEST(PdfPageReader, ShortStreamEndsTheRows) {
    TempDir dir;
    const Page page = fixture::Drawing(800, 600);
    PdfPage p = MakePdfPage(dir, page, 400);
    // Object 3 is written from the shortened data, so the file itself is consistent and only the
    // image ends early.
    p.data.resize(p.data.size() / 2);
    const std::string path = dir.File("page.pdf");
    Write(path, PdfFile({p}));
    auto reader = MakePdfPageReader();
    ReaderPage out;
    ASSERT_EQ(reader->Open(path.c_str(), out), ReaderVerdict::Accepted);
    const fixture::Delivered d = fixture::ReadAllRows(*reader, out);
    EXPECT_GT(d.rowsDelivered, 0);
    EXPECT_LT(d.rowsDelivered, page.height);
    // Rows not delivered stay zero in the buffer, so the first difference may come only after the
    // delivered rows. An earlier one would mean a wrong row was handed out as good.
    EXPECT_GE(fixture::FirstDifferentRow(page, d.rows), d.rowsDelivered);
}

}  // namespace
