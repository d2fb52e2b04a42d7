// A private CUPS scheduler with an everywhere queue that points at the
// printer application, plotsrv behind it: lp of a PDF arrives as one job
// whose TIFF is, pixel for pixel, the raster cupsd's filters made of it,
// thresholded; that raster is the page ghostscript renders from the PDF
// moved by under a pixel.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "outside_tool.h"
#include "plotsrv_fixture.h"
#include "printer_app_fixture.h"
#include "private_cupsd.h"
#include "require_tool.h"
#include "run_program.h"
#include "test_fs.h"

namespace {

// An engineering drawing: a frame, a title block, lines and text.
constexpr const char* kDrawing =
    "%!PS\n<< /PageSize [595.2756 841.8898] >> setpagedevice\n"
    "4 setlinewidth 30 30 535 782 rectstroke\n"
    "1 setlinewidth 335 30 230 90 rectstroke 335 75 moveto 565 75 lineto stroke\n"
    "/Helvetica findfont 14 scalefont setfont 345 90 moveto (PUMP HOUSING  A-1042) show\n"
    "345 45 moveto (SCALE 1:5   SHEET 1/1) show\n"
    "2 setlinewidth 100 300 moveto 480 300 lineto 480 650 lineto 100 650 lineto closepath stroke\n"
    "290 475 120 0 360 arc stroke 0.3 setgray 290 475 60 0 360 arc fill showpage\n";

// A binary PGM (comments allowed in its header) thresholded at 128: one
// byte per pixel, 1 = black.
std::vector<std::uint8_t> Threshold(const std::string& pgm, std::uint32_t* width, std::uint32_t* height) {
    std::vector<std::uint8_t> black;
    unsigned fields[3] = {0, 0, 0};
    std::size_t at = 2;
    if (pgm.compare(0, 2, "P5") != 0) return black;
    for (int f = 0; f < 3; ++f) {
        while (at < pgm.size() && (std::isspace(static_cast<unsigned char>(pgm[at])) || pgm[at] == '#')) {
            if (pgm[at] == '#') at = pgm.find('\n', at);
            if (at == std::string::npos) return black;
            ++at;
        }
        fields[f] = static_cast<unsigned>(std::strtoul(pgm.c_str() + at, nullptr, 10));
        while (at < pgm.size() && std::isdigit(static_cast<unsigned char>(pgm[at]))) ++at;
    }
    const std::size_t start = at + 1, size = static_cast<std::size_t>(fields[0]) * fields[1];
    if (pgm.size() < start + size) return black;
    for (std::size_t i = 0; i < size; ++i) black.push_back(static_cast<std::uint8_t>(pgm[start + i]) < 128);
    *width = fields[0];
    *height = fields[1];
    return black;
}

// The page of a one-page TIFF as one byte per pixel, 1 = black.
std::vector<std::uint8_t> DecodePage(const std::string& path, std::uint32_t* width, std::uint32_t* height) {
    std::vector<std::uint8_t> black;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return black;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, height);
    std::vector<std::uint8_t> row(TIFFScanlineSize(tif));
    for (std::uint32_t y = 0; y < *height && TIFFReadScanline(tif, row.data(), y, 0) == 1; ++y)
        for (std::uint32_t x = 0; x < *width; ++x) black.push_back((row[x >> 3] >> (7 - (x & 7))) & 1);
    TIFFClose(tif);
    return black;
}

// The first page of a CUPS, PWG or Apple raster of 8-bit sGray thresholded
// as the printer application does (below the middle is black): one byte per
// pixel, 1 = black.
std::vector<std::uint8_t> ThresholdRaster(const std::string& path, std::uint32_t* width, std::uint32_t* height) {
    std::vector<std::uint8_t> black;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return black;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h{};
    if (ras && cupsRasterReadHeader2(ras, &h) && h.cupsBitsPerPixel == 8 && h.cupsColorSpace == CUPS_CSPACE_SW) {
        std::vector<unsigned char> line(h.cupsBytesPerLine);
        for (std::uint32_t y = 0; y < h.cupsHeight && cupsRasterReadPixels(ras, line.data(), h.cupsBytesPerLine); ++y)
            for (std::uint32_t x = 0; x < h.cupsWidth; ++x) black.push_back(line[x] < 128);
        *width = h.cupsWidth;
        *height = h.cupsHeight;
    }
    if (ras) cupsRasterClose(ras);
    ::close(fd);
    return black;
}

// cupsd runs its filters as lp: its folders must let lp in.
void OpenToFilters(const std::string& dir) {
    ::chmod(dir.c_str(), 0755);
    for (const char* sub : {"spool", "tmp", "cache"}) ::chmod((dir + "/" + sub).c_str(), 01777);
}

bool WaitForFile(const std::string& path) {
    struct stat st {};
    for (int i = 0; i < 1000; ++i) {
        if (::stat(path.c_str(), &st) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// plotsrv behind the printer application behind an everywhere queue
// "plotter" of a private cupsd.
struct CupsToPlotter {
    Plotsrv plotsrv;
    PrinterApp app;
    PrivateCupsd cupsd;
    std::string cupsDir;

    // Empty when all is up, else what failed.
    std::string Start() {
        if (!plotsrv.Ok()) return "plotsrv did not start";
        if (!app.Ok()) return "the printer application did not start";
        if (app.AddPrinter("plotter", "vyr://127.0.0.1/PLOT1").status != 0) return "no printer added";
        if (!cupsd.Ok()) return "cupsd did not start";
        cupsDir = cupsd.Socket().substr(0, cupsd.Socket().rfind('/'));
        OpenToFilters(cupsDir);
        const ProgramResult added = RunProgram(
            {PrivateCupsd::kLpadmin, "-p", "plotter", "-E", "-v", app.PrinterUri("plotter"), "-m", "everywhere"}, {},
            60);
        if (added.status != 0) return "lpadmin: " + added.err;
        if (!WaitForFile(cupsDir + "/ppd/plotter.ppd")) return "the queue's PPD never came";
        return "";
    }
    // The record of plotsrv's job, once it is stored (empty after 30 s).
    std::string Record(int job) const {
        for (int i = 0; i < 60 && ReadText(plotsrv.JobFile(job, "ini")).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return plotsrv.JobRecord(job);
    }
    std::string Logs() const { return ReadText(cupsDir + "/log/error_log") + app.Log(); }
};

TEST(PrinterAppCups, LpOfAPdfArrivesAsOneJobOfTheRasterCupsdMade) {
    VYR_REQUIRE_TOOL(outside_tool::OnPath("ipptool"), "ipptool (cups-ipp-utils)");
    VYR_REQUIRE_TOOL(outside_tool::OnPath("gs"), "ghostscript");
    VYR_REQUIRE_TOOL(PrivateCupsd::Installed() && outside_tool::OnPath("lp") && outside_tool::OnPath("lpstat"),
                     "cupsd, lpadmin, lp and lpstat");
    TempDir dir;
    const std::string ps = dir.File("drawing.ps"), pdf = dir.File("drawing.pdf"), pgm = dir.File("drawing.pgm");
    WriteText(ps, kDrawing);
    ASSERT_EQ(RunProgram({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                          "-sOutputFile=" + pdf, ps},
                         {}, 60)
                  .status,
              0);
    ASSERT_EQ(RunProgram({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw", "-r300",
                          "-sOutputFile=" + pgm, pdf},
                         {}, 60)
                  .status,
              0);

    CupsToPlotter queue;
    const std::string started = queue.Start();
    ASSERT_EQ(started, "") << queue.Logs();
    const Plotsrv& plotsrv = queue.plotsrv;
    const std::string& cupsDir = queue.cupsDir;
    const ProgramResult lp =
        RunProgram({"/usr/bin/lp", "-d", "plotter", "-U", "alice", "-t", "drawing-42", pdf}, {}, 30);
    ASSERT_EQ(lp.status, 0) << lp.err;

    const std::string record = queue.Record(1);
    ASSERT_NE(record, "") << queue.Logs();
    EXPECT_NE(record.find("\nUser=alice\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\nName=drawing-42\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\nComplete=1\n"), std::string::npos) << record;

    // The same document through a queue of the same PPD whose device is a
    // file keeps the raster cupsd sent to the printer application.
    std::uint32_t w = 0, h = 0, rw = 0, rh = 0, gw = 0, gh = 0;
    const std::vector<std::uint8_t> page = DecodePage(plotsrv.JobFile(1, "dat"), &w, &h);
    const std::string captured = dir.File("captured.ras");
    const ProgramResult capture = RunProgram(
        {PrivateCupsd::kLpadmin, "-p", "capture", "-E", "-v", "file://" + captured, "-P", cupsDir + "/ppd/plotter.ppd"},
        {}, 60);
    ASSERT_EQ(capture.status, 0) << capture.err;
    ASSERT_EQ(RunProgram({"/usr/bin/lp", "-d", "capture", pdf}, {}, 30).status, 0);
    for (int i = 0; i < 600 && RunProgram({"/usr/bin/lpstat", "-o", "capture"}, {}, 30).out != ""; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::uint8_t> raster = ThresholdRaster(captured, &rw, &rh);
    ASSERT_FALSE(raster.empty()) << ReadText(cupsDir + "/log/error_log");
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < page.size(); ++i) differ += page[i] != raster[i];
    EXPECT_EQ(differ, 0u) << "pixels differ from the raster cupsd sent";

    // cupsd's raster is ghostscript's page of the same PDF moved by under a
    // pixel: the queue's 5 mm margins are not whole pixels (ghostscript
    // renders the printable area and the margins are added back as whole
    // lines), the page is cut to whole lines where ghostscript rounds, and
    // pdftopdf wraps the page in a form. So every pixel of it is found
    // within one pixel in ghostscript's page; a lost or shifted drawing is not.
    const std::vector<std::uint8_t> expected = Threshold(ReadText(pgm), &gw, &gh);
    ASSERT_EQ(rw, gw);
    ASSERT_LE(rh > gh ? rh - gh : gh - rh, 1u);
    std::size_t unexplained = 0, moved = 0;
    for (std::uint32_t y = 0; y < std::min(rh, gh); ++y)
        for (std::uint32_t x = 0; x < rw; ++x) {
            const std::uint8_t v = raster[static_cast<std::size_t>(y) * rw + x];
            if (v == expected[static_cast<std::size_t>(y) * gw + x]) continue;
            ++moved;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const long yy = static_cast<long>(y) + dy, xx = static_cast<long>(x) + dx;
                    near = yy >= 0 && yy < static_cast<long>(gh) && xx >= 0 && xx < static_cast<long>(gw) &&
                           expected[static_cast<std::size_t>(yy) * gw + static_cast<std::size_t>(xx)] == v;
                }
            unexplained += !near;
        }
    EXPECT_EQ(unexplained, 0u) << moved << " pixels moved, " << unexplained << " not found nearby";
    EXPECT_EQ(ReadText(plotsrv.JobFile(2, "ini")), "");
}

// A JPEG and a PWG raster through the same queue: one job each, named for
// the user and the job, whose TIFF is a page with the drawing on it. (That
// the app codes each format pixel for pixel is its own tests'.)
TEST(PrinterAppCups, LpOfAJpegAndOfPwgRasterArriveAsOneJobEach) {
    VYR_REQUIRE_TOOL(outside_tool::OnPath("ipptool"), "ipptool (cups-ipp-utils)");
    VYR_REQUIRE_TOOL(outside_tool::OnPath("gs"), "ghostscript");
    VYR_REQUIRE_TOOL(PrivateCupsd::Installed() && outside_tool::OnPath("lp"), "cupsd, lpadmin and lp");
    TempDir dir;
    const std::string ps = dir.File("drawing.ps");
    WriteText(ps, kDrawing);
    struct Case {
        const char* name;
        std::vector<std::string> device;  // ghostscript's, for the document
        const char* file;
    };
    const Case cases[] = {
        {"a JPEG", {"-sDEVICE=jpeggray", "-r150"}, "drawing.jpg"},
        {"PWG raster", {"-sDEVICE=pwgraster", "-r300", "-dcupsColorSpace=18", "-dcupsBitsPerColor=8"}, "drawing.pwg"},
    };
    CupsToPlotter queue;
    const std::string started = queue.Start();
    ASSERT_EQ(started, "") << queue.Logs();
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string document = dir.File(c.file);
        std::vector<std::string> gs = {"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER"};
        gs.insert(gs.end(), c.device.begin(), c.device.end());
        gs.insert(gs.end(), {"-sOutputFile=" + document, ps});
        ASSERT_EQ(RunProgram(gs, {}, 60).status, 0);
        const std::string title = std::string("sheet-") + std::to_string(job + 1);
        const ProgramResult lp =
            RunProgram({"/usr/bin/lp", "-d", "plotter", "-U", "bob", "-t", title, document}, {}, 30);
        ASSERT_EQ(lp.status, 0) << lp.err;
        const std::string record = queue.Record(++job);
        ASSERT_NE(record, "") << queue.Logs();
        EXPECT_NE(record.find("\nUser=bob\n"), std::string::npos) << record;
        EXPECT_NE(record.find("\nName=" + title + "\n"), std::string::npos) << record;
        EXPECT_NE(record.find("\nComplete=1\n"), std::string::npos) << record;
        std::uint32_t w = 0, h = 0;
        const std::vector<std::uint8_t> page = DecodePage(queue.plotsrv.JobFile(job, "dat"), &w, &h);
        ASSERT_EQ(page.size(), static_cast<std::size_t>(w) * h);
        // An A4 page at one of the app's resolutions, the drawing's ink on it.
        EXPECT_TRUE(w == 1654 || w == 2480 || w == 3307) << w << " x " << h;
        const auto black = static_cast<std::size_t>(std::count(page.begin(), page.end(), 1));
        EXPECT_GT(black, page.size() / 200) << "the page holds almost no ink";
        EXPECT_LT(black, page.size() / 4) << "the page is mostly black";
    }
    EXPECT_EQ(ReadText(queue.plotsrv.JobFile(job + 1, "ini")), "");
}

}  // namespace
