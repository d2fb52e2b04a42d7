// vyr-printer-app end to end: IPP clients print to it, plotsrv behind it
// stores what arrives, and the stored TIFF is decoded with libtiff.
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "outside_tool.h"
#include "plotsrv_fixture.h"
#include "printer_app_fixture.h"
#include "require_tool.h"
#include "run_program.h"
#include "test_fs.h"

namespace {

using Pattern = std::function<std::uint8_t(unsigned x, unsigned y, unsigned page)>;

// Bars, a diagonal and a ramp through the threshold, with edges off byte boundaries.
std::uint8_t Drawing(unsigned x, unsigned y, unsigned page) {
    if ((x / 37 + y / 23 + page) % 5 == 0) return 0;
    if (x == y || x + 1 == y) return 20;
    return static_cast<std::uint8_t>((x * 7 + y * 3 + page * 11) & 0xFF);
}

struct RasterSpec {
    const char* media = "iso_a4_210x297mm";
    int dpi = 200;
    unsigned pages = 1;
};

// A PWG raster file of 8-bit sGray pages painted by pattern.
bool WritePwgRaster(const std::string& path, const RasterSpec& spec, const Pattern& pattern) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    bool ok = ras != nullptr;
    for (unsigned page = 0; ok && page < spec.pages; ++page) {
        cups_page_header2_t h;
        ok = cupsRasterInitPWGHeader(&h, pwgMediaForPWG(spec.media), "sgray_8", spec.dpi, spec.dpi, "one-sided",
                                     nullptr) &&
             cupsRasterWriteHeader2(ras, &h);
        std::vector<unsigned char> line(h.cupsBytesPerLine);
        for (unsigned y = 0; ok && y < h.cupsHeight; ++y) {
            for (unsigned x = 0; x < h.cupsWidth; ++x) line[x] = pattern(x, y, page);
            ok = cupsRasterWritePixels(ras, line.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine;
        }
    }
    if (ras) cupsRasterClose(ras);
    ::close(fd);
    return ok;
}

struct TiffPage {
    std::uint32_t width = 0, height = 0;
    float xres = 0;
    std::uint16_t compression = 0;
    std::vector<std::vector<std::uint8_t>> rows;  // 1 = black
    bool Black(unsigned x, unsigned y) const { return rows[y][x >> 3] & (0x80 >> (x & 7)); }
};

std::vector<TiffPage> DecodeTiff(const std::string& path) {
    std::vector<TiffPage> pages;
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return pages;
    do {
        TiffPage p;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xres);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
        std::vector<std::uint8_t> row(TIFFScanlineSize(tif));
        bool ok = true;
        for (std::uint32_t y = 0; ok && y < p.height; ++y) {
            ok = TIFFReadScanline(tif, row.data(), y, 0) == 1;
            p.rows.push_back(row);
        }
        if (!ok) break;
        pages.push_back(std::move(p));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

// The first (x, y) where the page differs from the pattern thresholded, or "".
std::string FirstDifference(const TiffPage& page, unsigned pageNo, const Pattern& pattern) {
    for (unsigned y = 0; y < page.height; ++y)
        for (unsigned x = 0; x < page.width; ++x)
            if (page.Black(x, y) != (pattern(x, y, pageNo) < 128)) return std::to_string(x) + "," + std::to_string(y);
    return {};
}

std::string Value(const std::string& ini, const std::string& key) {
    const std::size_t at = ini.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size() + 2;
    return ini.substr(from, ini.find('\n', from) - from);
}

class PrinterAppTest : public ::testing::Test {
protected:
    void SetUp() override { VYR_REQUIRE_TOOL(outside_tool::OnPath("ipptool"), "ipptool (cups-ipp-utils)"); }
    // A plotsrv, the app and one printer on it.
    void Start(std::vector<std::string> faults = {}, const std::vector<std::string>& appOptions = {}) {
        m_plotsrv = std::make_unique<Plotsrv>(std::move(faults));
        ASSERT_TRUE(m_plotsrv->Ok());
        m_app = std::make_unique<PrinterApp>(appOptions);
        ASSERT_TRUE(m_app->Ok()) << ReadText(m_app->Dir() + "/app.err");
        const ProgramResult added = m_app->AddPrinter("plotter", "vyr://127.0.0.1/PLOT1");
        ASSERT_EQ(added.status, 0) << added.err;
    }
    int Submit(const std::string& file, const std::string& format, const std::string& extra = {}) {
        const ProgramResult r = m_app->PrintJob("plotter", file, format, extra);
        const auto attrs = PrinterApp::Attributes(r.out);
        const auto id = attrs.find("job-id");
        return id == attrs.end() ? 0 : std::atoi(id->second.c_str());
    }
    TempDir m_dir;
    std::unique_ptr<Plotsrv> m_plotsrv;
    std::unique_ptr<PrinterApp> m_app;
};

struct RasterCase {
    const char* name;
    RasterSpec spec;
    int copies;
    bool hold;
};

TEST_F(PrinterAppTest, PwgRasterArrivesAsOneGroup4JobPixelForPixel) {
    const RasterCase cases[] = {
        {"one page at 200 dpi", {"iso_a4_210x297mm", 200, 1}, 1, false},
        {"two pages at 300 dpi, held", {"iso_a4_210x297mm", 300, 2}, 1, true},
        {"two copies at 400 dpi", {"iso_a4_210x297mm", 400, 1}, 2, false},
    };
    // At debug level the job's log says which reader took each page.
    Start({}, {"log-level=debug"});
    int stored = 0;
    for (const RasterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_dir.File("page.pwg");
        ASSERT_TRUE(WritePwgRaster(file, c.spec, Drawing));
        std::string extra = "GROUP job-attributes-tag\n";
        if (c.copies > 1) extra += "ATTR integer copies " + std::to_string(c.copies) + "\n";
        if (c.hold) extra += "ATTR keyword job-hold-until indefinite\n";
        const int id = Submit(file, "image/pwg-raster", extra);
        ASSERT_GT(id, 0);
        EXPECT_EQ(m_app->FinalJob("plotter", id)["job-state"], "completed");
        ++stored;
        const std::string record = m_plotsrv->JobRecord(stored);
        EXPECT_EQ(Value(record, "Complete"), "1");
        EXPECT_EQ(Value(record, "User"), "alice");
        EXPECT_EQ(Value(record, "Name"), "drawing-42");
        EXPECT_EQ(Value(record, "Hold"), c.hold ? "1" : "0");
        const std::vector<TiffPage> pages = DecodeTiff(m_plotsrv->JobFile(stored, "dat"));
        ASSERT_EQ(pages.size(), c.spec.pages * c.copies);
        for (unsigned i = 0; i < pages.size(); ++i) {
            const TiffPage& p = pages[i];
            EXPECT_EQ(p.compression, COMPRESSION_CCITTFAX4);
            EXPECT_EQ(p.xres, c.spec.dpi);
            pwg_media_t* media = pwgMediaForPWG(c.spec.media);
            EXPECT_EQ(p.width, static_cast<std::uint32_t>(media->width * c.spec.dpi / 2540));
            EXPECT_EQ(FirstDifference(p, i % c.spec.pages, Drawing), "") << "page " << i;
        }
    }
    EXPECT_EQ(ReadText(m_plotsrv->JobFile(stored + 1, "ini")), "");  // one job each
    const std::string log = m_app->Log();
    EXPECT_NE(log.find("read by the built-in raster reader"), std::string::npos);
    EXPECT_EQ(log.find("read by libcups"), std::string::npos);
}

TEST_F(PrinterAppTest, JpegArrivesAsAPageOfTheDefaultMedia) {
    VYR_REQUIRE_TOOL(outside_tool::OnPath("gs"), "ghostscript");
    const std::string ps = m_dir.File("drawing.ps");
    WriteText(ps,
              "%!PS\n<< /PageSize [595 842] >> setpagedevice\n20 setlinewidth 72 72 moveto 520 770 lineto stroke\n"
              "100 300 200 200 rectfill showpage\n");
    const std::string jpeg = m_dir.File("drawing.jpg");
    ASSERT_EQ(RunProgram({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=jpeggray", "-r72",
                          "-sOutputFile=" + jpeg, ps},
                         {}, 60)
                  .status,
              0);
    Start();
    const int id = Submit(jpeg, "image/jpeg");
    ASSERT_GT(id, 0);
    EXPECT_EQ(m_app->FinalJob("plotter", id)["job-state"], "completed");
    const std::string record = m_plotsrv->JobRecord(1);
    EXPECT_EQ(Value(record, "User"), "alice");
    const std::vector<TiffPage> pages = DecodeTiff(m_plotsrv->JobFile(1, "dat"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].xres, 300);
    EXPECT_EQ(pages[0].width, 2480u);  // A4 at 300 dpi
    unsigned black = 0;
    for (unsigned y = 0; y < pages[0].height; y += 8)
        for (unsigned x = 0; x < pages[0].width; x += 8) black += pages[0].Black(x, y);
    EXPECT_GT(black, 1000u);
}

struct FaultCase {
    const char* name;
    std::vector<std::string> plotsrvOptions;
    const char* reason;  // in job-state-message
};

TEST_F(PrinterAppTest, AJobTheServerDidNotTakeIsAbortedWithTheReason) {
    const FaultCase cases[] = {
        {"refuses the job document", {"--fault", "refuse@jobdoc"}, "refused the job document"},
        {"drops the connection mid-job", {"--fault", "close@data:20000"}, "dropped the job"},
        {"does not take the end", {"--fault", "error@end"}, "dropped the job"},
    };
    const std::string file = m_dir.File("page.pwg");
    ASSERT_TRUE(WritePwgRaster(file, {"iso_a3_297x420mm", 300, 1}, Drawing));
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A server that answered is not asked again: it may hold part of the job.
        Start(c.plotsrvOptions, {"retry-time=60"});
        const int id = Submit(file, "image/pwg-raster");
        ASSERT_GT(id, 0);
        auto job = m_app->FinalJob("plotter", id);
        EXPECT_EQ(job["job-state"], "aborted");
        EXPECT_NE(job["job-state-message"].find(c.reason), std::string::npos) << job["job-state-message"];
        EXPECT_EQ(m_app->PrinterAttributes("plotter")["printer-state"], "idle");
        EXPECT_TRUE(m_app->Running());
        m_app.reset();
        m_plotsrv.reset();
    }
}

// Waits (up to 10 s) until the printer's attribute name holds text.
std::string WaitForAttribute(const PrinterApp& app, const std::string& name, const std::string& text) {
    std::string value;
    for (int i = 0; i < 100; ++i) {
        value = app.PrinterAttributes("plotter")[name];
        if (value.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return value;
}

TEST_F(PrinterAppTest, AJobWaitsForAServerThatDoesNotAnswer) {
    enum class End { kServerBack, kGiveUp, kCanceled, kAppStops };
    const struct {
        const char* name;
        End end;
        const char* state;
        const char* message;  // in job-state-message at the end
    } cases[] = {
        {"the server comes back", End::kServerBack, "completed", ""},
        {"the server stays down", End::kGiveUp, "aborted", "refused the connection (tried "},
        {"canceled while waiting", End::kCanceled, "canceled", ""},
        {"the application stops while waiting", End::kAppStops, "aborted", "until the printer application stopped"},
    };
    const std::string file = m_dir.File("page.pwg");
    ASSERT_TRUE(WritePwgRaster(file, {"iso_a4_210x297mm", 200, 1}, Drawing));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start({}, {"status-interval=1", c.end == End::kGiveUp ? "retry-time=3" : "retry-time=30"});
        const std::vector<std::string> ports = {"--status-port", std::to_string(m_plotsrv->StatusPort()),
                                                "--print-port",  std::to_string(m_plotsrv->PrintPort()),
                                                "--api-port",    std::to_string(m_plotsrv->ApiPort())};
        m_plotsrv->Stop();
        ProgramResult printed;
        std::thread client([&] { printed = m_app->PrintJob("plotter", file, "image/pwg-raster"); });
        const std::string message = "Waiting for the print server";
        std::map<std::string, std::string> job;
        for (int i = 0; i < 100 && job["job-state-message"].find(message) == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            job = m_app->Job("plotter", 1);
        }
        EXPECT_EQ(job["job-state"], "processing");
        EXPECT_NE(job["job-state-message"].find("refused the connection"), std::string::npos)
            << job["job-state-message"];
        // Offline while it waits, and every request answered at once.
        for (int i = 0; i < 3; ++i) {
            const auto started = std::chrono::steady_clock::now();
            EXPECT_NE(m_app->PrinterAttributes("plotter")["printer-state-reasons"].find("offline"), std::string::npos);
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "request " << i;
        }
        std::unique_ptr<Plotsrv> back;
        if (c.end == End::kServerBack) back = std::make_unique<Plotsrv>(ports);
        if (c.end == End::kCanceled) m_app->JobOperation("plotter", "Cancel-Job", 1);
        if (c.end == End::kAppStops) {
            // The job ends at once and its client hears why, rather than
            // the framework giving up on it a minute later.
            const auto stopping = std::chrono::steady_clock::now();
            m_app->Stop();
            EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
            client.join();
            job = PrinterApp::Attributes(printed.out);
        } else {
            job = m_app->FinalJob("plotter", 1);
            client.join();
        }
        EXPECT_EQ(job["job-state"], c.state);
        EXPECT_NE(job["job-state-message"].find(c.message), std::string::npos) << job["job-state-message"];
        if (back) {
            ASSERT_TRUE(back->Ok());
            EXPECT_EQ(Value(back->JobRecord(1), "Complete"), "1");
            EXPECT_EQ(WaitForAttribute(*m_app, "printer-state-reasons", "none"), "none");
        }
        EXPECT_EQ(m_app->Running(), c.end != End::kAppStops);
        m_app.reset();
        m_plotsrv.reset();
    }
}

TEST_F(PrinterAppTest, TwentyClientsPrintingAtOnceAllGetTheirJobStored) {
    // Each client asks again after a busy answer, as CUPS does: the printer
    // takes one job at a time. A job turned away while the state was saved
    // could lock the whole application up, now and then: several rounds.
    constexpr int kClients = 20, kRounds = 5;
    const std::string file = m_dir.File("page.pwg");
    ASSERT_TRUE(WritePwgRaster(file, {"iso_a4_210x297mm", 200, 1}, Drawing));
    Start();
    std::atomic<int> taken{0};
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; round < kRounds && taken == round * kClients; ++round) {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&] {
                while (std::chrono::steady_clock::now() < giveUp) {
                    const ProgramResult r = m_app->PrintJob("plotter", file, "image/pwg-raster");
                    if (r.out.find("status-code = successful-ok") != std::string::npos) {
                        ++taken;
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        for (std::thread& t : clients) t.join();
    }
    ASSERT_EQ(taken.load(), kClients * kRounds);
    for (int id = 1; id <= kClients * kRounds; ++id)
        EXPECT_EQ(Value(m_plotsrv->JobRecord(id), "Complete"), "1") << "job " << id;
    EXPECT_EQ(m_app->PrinterAttributes("plotter")["printer-state"], "idle");
}

TEST_F(PrinterAppTest, BadDocumentsAreRefusedAndTheAppStaysUp) {
    const std::string truncated = m_dir.File("cut.pwg");
    ASSERT_TRUE(WritePwgRaster(truncated, {"iso_a4_210x297mm", 200, 1}, Drawing));
    ASSERT_EQ(::truncate(truncated.c_str(), 200000), 0);
    const std::string notJpeg = m_dir.File("not.jpg");
    WriteText(notJpeg, std::string(4096, 'x'));
    const std::string header = m_dir.File("header.pwg");
    WriteText(header, "RaS2");
    // A page header that asks for lines of 4 GiB (cupsBytesPerLine, big-endian,
    // after the sync word and 392 bytes of the header).
    const std::string longLines = m_dir.File("long-lines.pwg");
    ASSERT_TRUE(WritePwgRaster(longLines, {"iso_a4_210x297mm", 200, 1}, Drawing));
    {
        std::string bytes = ReadText(longLines);
        ASSERT_GT(bytes.size(), 400u);
        bytes.replace(4 + 392, 4, "\xFF\xFF\xFF\xFF");
        WriteText(longLines, bytes);
    }
    struct Case {
        const char* name;
        std::string file, format;
    } cases[] = {
        {"truncated raster", truncated, "image/pwg-raster"},
        {"raster of a bare sync word", header, "image/pwg-raster"},
        {"raster whose lines are 4 GiB", longLines, "image/pwg-raster"},
        {"a JPEG that is not one", notJpeg, "image/jpeg"},
    };
    Start();
    int jobsSeen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        const ProgramResult r = m_app->PrintJob("plotter", c.file, c.format);
        const auto attrs = PrinterApp::Attributes(r.out);
        const auto id = attrs.find("job-id");
        // A client that keeps the request open after a cut raster waits for
        // its own timeout; the job is created and aborted all the same.
        const int jobId = id != attrs.end() ? std::atoi(id->second.c_str()) : ++jobsSeen;
        jobsSeen = std::max(jobsSeen, jobId);
        EXPECT_EQ(m_app->FinalJob("plotter", jobId)["job-state"], "aborted");
        EXPECT_EQ(m_app->PrinterAttributes("plotter")["printer-state"], "idle");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    }
    EXPECT_TRUE(m_app->Running());
    EXPECT_EQ(ReadText(m_plotsrv->JobFile(1, "ini")), "");
}

TEST_F(PrinterAppTest, APrinterFoundByTheLookupPrintsToItsServer) {
    const std::string printers = m_dir.File("printers.ini");
    WriteText(printers, "[Plan room]\nPort=plan\nServer=127.0.0.1\n");
    ScopedEnv list("VYR_PRINTERS", printers.c_str());
    ScopedEnv noCups("CUPS_SERVER", m_dir.File("no-scheduler.sock").c_str());
    const ProgramResult devices = RunProgram({VYR_BINARY_DIR "/bin/vyr-printer-app", "devices"}, {}, 30);
    EXPECT_NE(devices.out.find("vyr:///Plan%20room"), std::string::npos) << devices.out << devices.err;
    m_plotsrv = std::make_unique<Plotsrv>();
    ASSERT_TRUE(m_plotsrv->Ok());
    m_app = std::make_unique<PrinterApp>();
    ASSERT_TRUE(m_app->Ok());
    ASSERT_EQ(m_app->AddPrinter("plotter", "vyr:///Plan%20room").status, 0);
    const std::string file = m_dir.File("page.pwg");
    ASSERT_TRUE(WritePwgRaster(file, {"iso_a4_210x297mm", 200, 1}, Drawing));
    const int id = Submit(file, "image/pwg-raster");
    EXPECT_EQ(m_app->FinalJob("plotter", id)["job-state"], "completed");
    EXPECT_EQ(Value(m_plotsrv->JobRecord(1), "Complete"), "1");
}

TEST_F(PrinterAppTest, PrinterStateFollowsTheStatusQuery) {
    const std::string settings = m_dir.File("plotter.ini");
    WriteText(settings, "[Status]\nText=Ready, roll change at 14:00\nRoll1=A1 Bond|594mm\nRoll2=A0 Plain|841mm\n");
    Start({"--settings", settings}, {"status-interval=1"});
    EXPECT_EQ(WaitForAttribute(*m_app, "media-ready", "iso_a1_594x841mm"), "iso_a1_594x841mm");
    // The framework keeps printer-state-message to itself: the text is logged.
    EXPECT_NE(m_app->Log().find("The print server says: Ready, roll change at 14:00"), std::string::npos)
        << m_app->Log();
    EXPECT_EQ(m_app->PrinterAttributes("plotter")["printer-state-reasons"], "none");
    m_plotsrv->Stop();
    EXPECT_NE(WaitForAttribute(*m_app, "printer-state-reasons", "offline").find("offline"), std::string::npos);
}

TEST_F(PrinterAppTest, NoRollIsMediaEmpty) {
    const std::string settings = m_dir.File("plotter.ini");
    WriteText(settings, "[Status]\nText=Ready\nTrays=0\n");
    Start({"--settings", settings}, {"status-interval=1"});
    EXPECT_NE(WaitForAttribute(*m_app, "printer-state-reasons", "media-empty").find("media-empty"), std::string::npos);
}

TEST_F(PrinterAppTest, ADrippingStatusQueryNeverHoldsAnIppRequest) {
    Start({"--fault", "slow@tray-count:3000"}, {"status-interval=1"});
    for (int i = 0; i < 8; ++i) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(m_app->PrinterAttributes("plotter")["printer-state"], "idle");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "request " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const std::string file = m_dir.File("page.pwg");
    ASSERT_TRUE(WritePwgRaster(file, {"iso_a4_210x297mm", 200, 1}, Drawing));
    const int id = Submit(file, "image/pwg-raster");
    EXPECT_EQ(m_app->FinalJob("plotter", id)["job-state"], "completed");
}

}  // namespace
