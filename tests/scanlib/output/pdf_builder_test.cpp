// The PDF builder on data files of our own making: page geometry, the
// object layout the previewer's reader relies on, and its failures.
#include "scanlib/output/pdf_builder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "outside_tool.h"
#include "pdf_file.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;
using pdf_file::NumberAfter;

// The same size gives the same bytes again, so a test can write them to a file and later rebuild
// them as the expected value. The i / 251 term shifts the run of i * 7, which by itself repeats
// after 256 bytes; a block copied twice or in the wrong place therefore shows up in a comparison.
std::string Bytes(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    return data;
}

// One page size and what the file must say of it. Points are pixels * 72 / resolution: 7200 pixels
// at 400 give 1296, and 1 pixel gives 0.18.
struct Geometry {
    int width;
    int height;
    float resolution;
    const char* points;  // "width height" in points
    int reso;
};

TEST(PdfBuilderPage, SizeInPointsAndResolution) {
    const Geometry cases[] = {
        {7200, 10800, 400, "1296.000000 1944.000000", 400},
        {14400, 1, 400, "2592.000000 0.180000", 400},
        {16, 2, 300.5f, "3.833611 0.479201", 300},  // /Reso truncated, sizes from the exact value
        {1, 1, 72, "1.000000 1.000000", 72},
        // No usable resolution: 400, as the readers assume.
        {800, 400, 0, "144.000000 72.000000", 400},
        {800, 400, -200, "144.000000 72.000000", 400},
    };
    TempDir dir;
    // One byte of data is enough here, since only the sizes written around the image are compared.
    WriteText(dir.File("data"), "x");
    for (const Geometry& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.resolution));
        PdfBuilder builder;
        ASSERT_EQ(builder.AddPage(dir.File("p.pdf").c_str(), dir.File("data").c_str(), c.resolution, c.width, c.height),
                  1);
        ASSERT_EQ(builder.Finish(), 1);
        const std::string pdf = ReadText(dir.File("p.pdf"));
        const std::string points(c.points);
        // The two sizes stand side by side in the page boxes but apart in the drawing matrix, so
        // the pair is split at its space.
        const std::string w = points.substr(0, points.find(' ')), h = points.substr(points.find(' ') + 1);
        EXPECT_NE(pdf.find("/MediaBox [0 0 " + points + "] \r"), std::string::npos);
        EXPECT_NE(pdf.find("/CropBox [0 0 " + points + "] \r"), std::string::npos);
        // The image is drawn as a unit square, and the matrix stretches it to the page. Its two
        // factors must equal the box sizes, or the image would not fill the page.
        EXPECT_NE(pdf.find("stream\r\nq \r\n" + w + " 0 0 " + h + " 0 0 cm \r\n/I1 Do \r\nQ \r\nendstream"),
                  std::string::npos);
        EXPECT_NE(pdf.find("/Width " + std::to_string(c.width) + "\r\n/Height " + std::to_string(c.height) +
                           "\r\n/Reso " + std::to_string(c.reso) + "\r\n"),
                  std::string::npos);
        EXPECT_NE(pdf.find("/Columns " + std::to_string(c.width) + " >>"), std::string::npos);
    }
}

// A host may run with a locale whose decimal separator is a comma.
// A decimal-comma locale built into a private LOCPATH, so that the test
// needs none installed on the machine.
TEST(PdfBuilderPage, SizesKeepAPointUnderAnyLocale) {
    VYR_REQUIRE_TOOLS("localedef");
    TempDir dir;
    const std::string make = "localedef -c -i de_DE -f ISO-8859-1 '" + dir.File("de_DE") + "' >/dev/null 2>&1";
    // The exit status serves only the message further down. What decides is whether setlocale can
    // load the result, because localedef -c may write a usable locale and still report warnings.
    const int made = std::system(make.c_str());
    ::setenv("LOCPATH", dir.path().c_str(), 1);
    const bool chosen = std::setlocale(LC_NUMERIC, "de_DE") != nullptr;
    ::unsetenv("LOCPATH");
    VYR_REQUIRE_SETUP(chosen, "the de_DE locale source (package locales; localedef said " + std::to_string(made) + ")");
    // Without a comma really in force the rest of the test would pass and prove nothing.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    WriteText(dir.File("data"), "x");
    PdfBuilder builder;
    const int added = builder.AddPage(dir.File("p.pdf").c_str(), dir.File("data").c_str(), 300.5f, 16, 2);
    const int finished = builder.Finish();
    // The locale belongs to the whole process. It goes back to "C" before the first ASSERT, since
    // a failing ASSERT leaves the function and later tests would otherwise run with the comma.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(added, 1);
    ASSERT_EQ(finished, 1);
    EXPECT_NE(ReadText(dir.File("p.pdf")).find("/MediaBox [0 0 3.833611 0.479201] \r"), std::string::npos);
}

// A document and the numbers it must contain. Object 1 is the page list, each page takes seven
// objects from 2 on, and the catalog and the information object follow. Two pages thus have their
// page objects at 6 and 13, the catalog at 16, the information at 17, and /Size 18 with the free
// entry.
struct Document {
    std::vector<std::size_t> dataSizes;  // one page each
    const char* kids;
    const char* trailer;
};

TEST(PdfBuilderLayout, ObjectsWhereTheTableSaysAndImageDataCopiedWhole) {
    VYR_REQUIRE_TOOLS("qpdf");
    const Document cases[] = {
        {{6}, "/Count 1 \r\n/Kids [ \r\n6 0 R ] \r\n", "/Size 11\r/Root 9 0 R \r/Info 10 0 R \r"},
        // Copied in blocks: sizes at and around the block size, and nothing.
        {{65535}, "/Count 1 \r\n/Kids [ \r\n6 0 R ] \r\n", "/Size 11\r/Root 9 0 R \r/Info 10 0 R \r"},
        {{131071}, "/Count 1 \r\n/Kids [ \r\n6 0 R ] \r\n", "/Size 11\r/Root 9 0 R \r/Info 10 0 R \r"},
        {{0}, "/Count 1 \r\n/Kids [ \r\n6 0 R ] \r\n", "/Size 11\r/Root 9 0 R \r/Info 10 0 R \r"},
        {{100, 70000}, "/Count 2 \r\n/Kids [ \r\n6 0 R 13 0 R ] \r\n", "/Size 18\r/Root 16 0 R \r/Info 17 0 R \r"},
    };
    TempDir dir;
    const std::string path = dir.File("doc.pdf");
    for (const Document& c : cases) {
        SCOPED_TRACE(std::string(c.kids));
        PdfBuilder builder;
        for (std::size_t page = 0; page < c.dataSizes.size(); ++page) {
            const std::string data = dir.File("data" + std::to_string(page));
            // The page index is added to the size, so the second page of the last case holds 70001
            // bytes. All pages go to the same path, and it is the repeated path before Finish that
            // gathers them in one document.
            WriteText(data, Bytes(c.dataSizes[page] + page));
            ASSERT_EQ(builder.AddPage(path.c_str(), data.c_str(), 200, 1600, 1200), 1);
        }
        ASSERT_EQ(builder.Finish(), 1);
        EXPECT_FALSE(builder.IsDocumentOpen());

        const std::string pdf = ReadText(path);
        ASSERT_EQ(pdf.substr(0, 17), "%PDF-1.3\r\n%\xE2\xE3\xCF\xD3\r\n");
        const pdf_file::Layout layout = pdf_file::CheckedLayout(pdf);
        // Seven objects for each page, plus page list, catalog and information object: 10 for one
        // page, 17 for two. The free entry is not among the offsets.
        ASSERT_EQ(layout.offsets.size(), c.dataSizes.size() * 7 + 3);
        // Index 1 is object 2, the first image. It starts right after the 17 bytes of header
        // compared above.
        EXPECT_EQ(layout.offsets[1], 17);
        // The pages object comes last, straight before the table.
        const std::size_t pages = static_cast<std::size_t>(layout.offsets[0]);
        for (long offset : layout.offsets) EXPECT_LE(offset, layout.offsets[0]);
        // The 7 is the length of "endobj" with its line end, so the table must begin at the very
        // next byte.
        EXPECT_EQ(pdf.find("endobj\r", pages) + 7, static_cast<std::size_t>(layout.xref));
        EXPECT_EQ(pdf.substr(pages, 27), "1 0 obj \r\n<< \r\n/Type /Pages");
        EXPECT_NE(pdf.find(c.kids, pages), std::string::npos);
        EXPECT_NE(pdf.find("trailer\r<<\r" + std::string(c.trailer) + ">>\rstartxref\r" + std::to_string(layout.xref) +
                           " \r%%EOF\r"),
                  std::string::npos);
        EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\r");

        for (std::size_t page = 0; page < c.dataSizes.size(); ++page) {
            // First object of the page: 2 for the first page, 9 for the second. The other objects
            // are found by their distance from it.
            const int image = 2 + static_cast<int>(page) * 7;
            const std::string p = std::to_string(page + 1);
            EXPECT_EQ(pdf_file::ImageData(pdf, layout, image), Bytes(c.dataSizes[page] + page)) << "page " << p;
            // Offsets count from object 1, so index image + 4 is object image + 5, the resources:
            // object 7 on the first page, 14 on the second.
            const std::size_t resources = static_cast<std::size_t>(layout.offsets[static_cast<std::size_t>(image) + 4]);
            EXPECT_NE(pdf.find("/XObject << /I" + p + " " + std::to_string(image) + " 0 R >>", resources),
                      std::string::npos);
            const auto contentLength = NumberAfter(pdf, std::to_string(image + 3) + " 0 obj\r");
            // With 576.000000 and 432.000000 the four lines take 4 + 35 + 9 + 4 = 52 bytes. The
            // last line end, before endstream, is not counted, which leaves 50.
            EXPECT_EQ(contentLength, 50) << "q, cm of two sizes of 10 characters, Do, Q";
        }
        EXPECT_TRUE(pdf_file::QpdfAccepts(path));
    }
}

TEST(PdfBuilderErrors, OutputThatCannotBeCreatedIsReportedOnStandardOutput) {
    TempDir dir;
    WriteText(dir.File("data"), "x");
    const std::string path = dir.File("missing/p.pdf");
    PdfBuilder builder;
    testing::internal::CaptureStdout();
    const int added = builder.AddPage(path.c_str(), dir.File("data").c_str(), 200, 16, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "outfile open error!!\r\n");
    EXPECT_EQ(added, 0);
    // This flag tells an output that could not be created from other failures; a missing data file
    // leaves it false, as the next test shows.
    EXPECT_TRUE(builder.CreateFailed());
    EXPECT_FALSE(builder.IsDocumentOpen());
    EXPECT_EQ(builder.Finish(), 0);
    EXPECT_FALSE(fs::exists(path));
}

TEST(PdfBuilderErrors, FailedPageEndsTheDocumentAndTheNextStartsAfresh) {
    TempDir dir;
    const std::string path = dir.File("p.pdf");
    WriteText(dir.File("data"), "x");
    PdfBuilder builder;
    EXPECT_EQ(builder.Finish(), 0) << "no document";
    // Sizes that make no image are refused before anything is written.
    for (const auto& [width, height] : {std::pair{0, 2}, std::pair{-16, 2}, std::pair{16, -1}}) {
        EXPECT_EQ(builder.AddPage(path.c_str(), dir.File("data").c_str(), 200, width, height), 0);
        EXPECT_FALSE(fs::exists(path));
    }
    // A data file that is gone ends the document half written.
    EXPECT_EQ(builder.AddPage(path.c_str(), dir.File("gone").c_str(), 200, 16, 2), 0);
    EXPECT_FALSE(builder.CreateFailed());
    EXPECT_FALSE(builder.IsDocumentOpen());
    EXPECT_EQ(builder.Finish(), 0);

    // The same builder and path again. Exactly ten objects and a count of one show that numbering
    // began anew and that nothing of the broken document was carried over.
    ASSERT_EQ(builder.AddPage(path.c_str(), dir.File("data").c_str(), 200, 16, 2), 1);
    ASSERT_EQ(builder.Finish(), 1);
    const std::string pdf = ReadText(path);
    const pdf_file::Layout layout = pdf_file::CheckedLayout(pdf);
    EXPECT_EQ(layout.offsets.size(), 10u);
    EXPECT_NE(pdf.find("/Count 1 \r\n/Kids [ \r\n6 0 R ] \r\n"), std::string::npos);
}

TEST(PdfBuilderErrors, FullDiskFailsThePageOrTheFinish) {
    VYR_REQUIRE_SETUP(fs::exists("/dev/full"), "/dev/full");
    TempDir dir;
    const std::string path = dir.File("full.pdf");
    fs::create_symlink("/dev/full", path);
    // Small data fail only when the file is closed, large ones already in the page.
    for (std::size_t size : {std::size_t{10}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        WriteText(dir.File("data"), Bytes(size));
        PdfBuilder builder;
        const int added = builder.AddPage(path.c_str(), dir.File("data").c_str(), 200, 16, 2);
        const int finished = builder.Finish();
        // Buffering decides which of the two calls meets the error, so the test asks only that
        // they don't both report success. A caller has to check both results.
        EXPECT_FALSE(added == 1 && finished == 1);
        EXPECT_FALSE(builder.IsDocumentOpen());
    }
}

}  // namespace
