// The scanning pipeline end to end against libtiff alone. A drawgen drawing
// of 14400 x 40000 pixels (36 x 100 in at 400 dpi; 14400 x 10800 for quick
// runs) is the simulated W-10 scanner's page, and VyrTwain scans it the way
// a host does: its own Windows directory with the manager and the source,
// an application directory with Pref.ini (SleepTime=0) and the English
// resource module, TwainStart, every message through TWCheck,
// TWTransferData, the slot released on MSG_FILE_WRITE_END. Output: TIFF,
// Group 4, fixed form (the length is known from the start). The peer is
// libtiff alone coding the same rows from memory into a file in the same
// folder, with the same fields (one strip, known length). Each iteration is
// a pair, one scan and one libtiff run, and the ratio is taken pair by pair:
// on a shared machine the speed of both drifts by a third within a minute.
//
// The page is a page file of the scanner (Pages, size "no size"), because
// its size and length codes give 36 in across but no 100 in length (the
// nearest are 2000 and 3000 mm); a page file is scanned at its own size, and
// its rows are drawgen's, which libtiff alone codes from memory. The first
// scan of each page is checked row by row against them.
//
// Times of each scan (steady clock):
//   call      TWTransferData is called (image information, file creation);
//   first     the engine has the first block: its count of received rows,
//             polled through DoMemTranGetProgress every 0.1 ms from a
//             thread of this program, is above 0;
//   received  that count reaches the page length: the transfer is over;
//   returned  TWTransferData returns (page shrunk, MSG_ENDXFER, session
//             closed);
//   coded     the writer's count of rows handed to libtiff is above 0, and
//             reaches the page length (same poll);
//   written   MSG_FILE_WRITE_END reaches the host window.
// The pipeline time is first -> written; libtiff alone is timed from its
// first TIFFWriteScanline to the end of TIFFClose. Peak resident memory is
// VmHWM, reset before each scan (/proc/self/clear_refs), less the resident
// size before the scan; the slot's memory is freed before the next one.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
//   cmake --build build-bench --target scan_pipeline_bench
//   build-bench/bin/scan_pipeline_bench                              both pages
//   build-bench/bin/scan_pipeline_bench --benchmark_filter=/10800    quick
//   ... --benchmark_repetitions=3                                    more pairs
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_dir.h"
#include "bench/compare_row.h"
#include "platform/base/thread.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"
#include "scanlib/frame/host_messages.h"
#include "scanlib/output/page_slots.h"
#include "scanlib/vyrtwain.h"
#include "drawgen/drawgen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 14400;
constexpr int kDpi = 400;
constexpr std::uint32_t kSeed = 5;
constexpr std::size_t kStride = (kWidth + 7) / 8;
constexpr int kModeZeroNoSize = 10;  // size list position of "no size" in size mode 0
constexpr double kTargetRatio = 1.10;
constexpr auto kScanLimit = std::chrono::minutes(5);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A value of /proc/self/status in kB, or -1.
long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Sets the peak resident size back to the current one.
bool ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return out.good();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The SleepTime the host's Pref.ini gives the library.
int g_sleepTime = 0;
// The intermediate times come from a thread that polls every 0.1 ms; the
// table's pairs go without it, so that it takes no time from the scan.
bool g_watchProgress = true;

BenchDir& Root() {
    static BenchDir root("scan_pipeline");
    return root;
}

// One page: its rows in memory, and the same rows as the scanner's page
// file, alone in its folder (the feeder holds every file of the folder).
struct Page {
    int height = 0;
    std::vector<std::uint8_t> rows;
    std::string folder;
    double RawMb() const { return static_cast<double>(rows.size()) / 1e6; }
};

const Page& GetPage(int height) {
    static std::map<int, std::unique_ptr<Page>> pages;
    std::unique_ptr<Page>& page = pages[height];
    if (page) return *page;
    page = std::make_unique<Page>();
    page->height = height;
    page->rows = drawgen::GeneratePage({kWidth, height, kDpi, kSeed});
    page->folder = Root().path() + "/pages-" + std::to_string(height);
    fs::create_directories(page->folder);
    const std::string path = page->folder + "/page.pbm";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    std::fprintf(f, "P4\n%d %d\n", kWidth, height);
    const bool ok = std::fwrite(page->rows.data(), 1, page->rows.size(), f) == page->rows.size();
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
    return *page;
}

// The fields the scanning library's TIFF files carry, known length.
bool SetProfile(TIFF* tif, const char* path, int height) {
    return TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kWidth)) == 1 &&
           TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) == 1 &&
           TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_MINISWHITE)) == 1 &&
           TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(1)) == 1 &&
           TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1)) == 1 &&
           TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG)) == 1 &&
           TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(ORIENTATION_TOPLEFT)) == 1 &&
           TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, path) == 1 && TIFFSetField(tif, TIFFTAG_PAGENAME, "VYR-TIFF") == 1 &&
           TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "TIFF FILE") == 1 &&
           TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(RESUNIT_INCH)) == 1 &&
           TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(kDpi)) == 1 &&
           TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(kDpi)) == 1 &&
           TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(COMPRESSION_CCITTFAX4)) == 1;
}

// The scanned file holds the page: Group 4, its size, its rows.
std::string CheckScannedFile(const std::string& path, const Page& page) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return "cannot read " + path;
    uint32_t w = 0, h = 0;
    uint16_t c = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &c);
    std::string error;
    if (w != static_cast<uint32_t>(kWidth) || h != static_cast<uint32_t>(page.height) || c != COMPRESSION_CCITTFAX4) {
        error = path + " is " + std::to_string(w) + " x " + std::to_string(h) + ", compression " + std::to_string(c);
    } else {
        std::vector<std::uint8_t> row(kStride);
        for (int y = 0; y < page.height && error.empty(); ++y) {
            if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y), 0) != 1 ||
                std::memcmp(row.data(), page.rows.data() + static_cast<std::size_t>(y) * kStride, kStride) != 0)
                error = path + ": row " + std::to_string(y) + " differs from the page";
        }
    }
    TIFFClose(tif);
    return error;
}

// What one scan took, in milliseconds, and its memory.
struct ScanSample {
    double firstToWritten = 0;
    double callToWritten = 0;
    double transfer = 0;        // first -> received
    double callToReturned = 0;  // TWTransferData's own time
    double receivedToWritten = 0;
    double writerStart = 0;        // first block -> first row coded
    double writerRows = 0;         // first row coded -> last row coded
    double writerClose = 0;        // last row coded -> FILE_WRITE_END
    double writtenAtReceived = 0;  // rows the writer had coded when the transfer was over
    double growthMb = -1;          // peak resident size less the size before
    bool lastRowSeen = true;       // the watch saw the writer's last row (else: taken at FILE_WRITE_END)
};

struct LibtiffSample {
    double ms = 0;      // first row -> TIFFClose
    double openMs = 0;  // TIFFOpen -> TIFFClose, the peer of a whole TWTransferData
    double codedMb = 0;
};

struct Results {
    std::vector<ScanSample> scans;
    std::vector<LibtiffSample> libtiff;
};

std::map<int, Results>& AllResults() {
    static std::map<int, Results> results;
    return results;
}

// Watches the engine's row counts of a slot from a thread of its own.
class ProgressWatch {
public:
    ProgressWatch(CVyrTw& tw, int slot, int rows) : m_thread([this, &tw, slot, rows] { Run(tw, slot, rows); }) {}
    ~ProgressWatch() { Stop(); }
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;

    void Stop() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }
    // Lets the watch see the writer's last row before it stops: the page's
    // file is closed less than a poll after it, and the reclaimer clears the
    // counts once the slot is released.
    void StopAfterLastRow(Clock::duration limit) {
        const Clock::time_point until = Clock::now() + limit;
        while (!m_done.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(100));
        Stop();
    }
    // Valid after Stop.
    std::optional<Clock::time_point> first;         // rows received > 0
    std::optional<Clock::time_point> received;      // all rows received
    std::optional<Clock::time_point> firstWritten;  // the writer has coded a row
    std::optional<Clock::time_point> allWritten;    // ... and all of them
    int writtenAtReceived = 0;

private:
    void Run(CVyrTw& tw, int slot, int rows) {
        while (!m_stop.load() && !allWritten) {
            int got = 0;
            int written = 0;
            tw.DoMemTranGetProgress(slot, &got, &written);
            const Clock::time_point now = Clock::now();
            if (got > 0 && !first) first = now;
            if (got >= rows && !received) {
                received = now;
                writtenAtReceived = written;
            }
            if (written > 0 && !firstWritten) firstWritten = now;
            if (written >= rows) allWritten = now;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        m_done.store(true);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;  // last: it starts at once
};

// A host application: one library object for every scan.
class ScanHost {
public:
    static ScanHost& Get() {
        if (!Instance()) Instance().reset(new ScanHost());
        return *Instance();
    }
    static void Close() { Instance().reset(); }

    const std::string& OutDir() const { return m_out; }
    bool Scan(const Page& page, bool check, ScanSample& sample, std::string& error);

    ~ScanHost() {
        if (m_tw) {
            m_tw->CloseConnection(m_hwnd);
            m_tw->DoMemTranClose();
            m_tw.reset();
        }
        if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
        UnloadVyrTwain(m_library);
        m_current = nullptr;
    }
    ScanHost(const ScanHost&) = delete;
    ScanHost& operator=(const ScanHost&) = delete;

private:
    static std::unique_ptr<ScanHost>& Instance() {
        static std::unique_ptr<ScanHost> host;
        return host;
    }

    ScanHost();
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void PumpFor(DWORD ms) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        WaitForSentMessages(ms);
    }

    std::string m_windir;
    std::string m_app;
    std::string m_out;
    std::string m_w10Ini;
    HMODULE m_library = nullptr;
    HWND m_hwnd = nullptr;
    std::unique_ptr<CVyrTw> m_tw;
    int m_lastSlot = -1;
    // What the host window received.
    bool m_written = false;
    bool m_writeError = false;
    int m_writtenSlot = -1;
    Clock::time_point m_writtenAt;
    std::string m_writtenPath;
    static inline ScanHost* m_current = nullptr;
};

ScanHost::ScanHost() {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    const std::string root = Root().path();
    m_windir = root + "/windows";
    m_app = root + "/app";
    m_out = root + "/out";
    m_w10Ini = m_windir + "/vyrw10.ini";
    fs::create_directories(m_windir + "/twain_32");
    fs::create_directories(m_app);
    fs::create_directories(m_out);
    // A host made again (another SleepTime) finds the links of the first.
    for (const std::string& link :
         {m_windir + "/Twain_32.dll", m_windir + "/twain_32/vyrw10.ds", m_app + "/Tollang.dll"})
        fs::remove(link);
    fs::create_symlink(build / "lib/Twain_32.dll", m_windir + "/Twain_32.dll");
    fs::create_symlink(build / "lib/twain_32/vyrw10.ds", m_windir + "/twain_32/vyrw10.ds");
    fs::create_symlink(build / "share/vyr/Tollang.dll", m_app + "/Tollang.dll");
    WriteFile(m_app + "/Pref.ini", "[THREAD_INI]\nSleepTime=" + std::to_string(g_sleepTime) + "\n");
    WriteFile(m_w10Ini, "");
    ::setenv("VYR_WINDIR", m_windir.c_str(), 1);
    ::setenv("VYR_W10_CONFIG", m_w10Ini.c_str(), 1);
    ::unsetenv("VYR_TWAIN_DEFAULT");
    ::unsetenv("VYR_DSM_CONFIG");

    // The library takes its resource module and Pref.ini from the current
    // directory, as on the host's start.
    fs::current_path(m_app);
    m_library = LoadVyrTwain();
    if (m_library == nullptr) throw std::runtime_error("VyrTwain did not start (no resource module in " + m_app + ")");
    WNDCLASS wc{};
    wc.lpfnWndProc = Procedure;
    wc.lpszClassName = "ScanPipelineBenchHost";
    RegisterClass(&wc);
    m_hwnd = CreateWindowEx(0, wc.lpszClassName, "host", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (m_hwnd == nullptr) throw std::runtime_error("cannot create the host window");
    m_current = this;
    m_tw = std::make_unique<CVyrTw>();
    m_tw->SetCurrentDirectoryA(m_app.c_str());
    m_tw->DoMemTranOpen();
}

LRESULT ScanHost::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ScanHost* self = m_current;
    if (self == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
        case MSG_FILE_WRITE_END:
            self->m_writtenAt = Clock::now();
            self->m_written = true;
            self->m_writtenSlot = static_cast<int>(wParam);
            self->m_writtenPath = reinterpret_cast<const char*>(lParam);
            self->m_tw->SetMemFreeFlag(static_cast<int>(wParam), kReleaseAll);
            return 0;
        case MSG_FILE_WRITE_ERROR:
            self->m_writeError = true;
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

bool ScanHost::Scan(const Page& page, bool check, ScanSample& sample, std::string& error) {
    WriteFile(m_w10Ini, "[Source]\nPages=" + page.folder + "\n");
    ScanSetInfo info;
    info.nResolution = kDpi;
    info.nLengthControl = 0;  // fixed form
    info.nImageSize = kModeZeroNoSize;
    info.nThreshold = 9;
    info.nSharpness = 2;
    info.fZoomPercent = 100.0f;
    ScanSetData data;
    data.strDir = m_out + "/";
    data.strName = "Page";
    data.strExt = ".tif";
    data.nResolution = kDpi;
    data.nScanCount = 1;
    data.fZoom = 100.0f;
    m_written = false;
    m_writeError = false;

    const bool peakReset = ResetPeak();
    const long before = StatusKb("VmRSS");
    if (m_tw->TwainStart(m_hwnd, &info, &data) != 1) {
        error = "TwainStart refused: a file is still being written";
        return false;
    }
    const Clock::time_point deadline = Clock::now() + kScanLimit;
    std::unique_ptr<ProgressWatch> watch;
    Clock::time_point called;
    Clock::time_point returned;
    int slot = -1;
    for (bool transferred = false; !transferred;) {
        if (!m_tw->TWIsDSEnabled()) {
            error = "the session ended without a page (see the messages above)";
            return false;
        }
        if (Clock::now() > deadline) {
            error = "the scanner gave no page";
            return false;
        }
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMessages(5, QS_ALLINPUT);
            continue;
        }
        if (m_tw->TWCheck(m_hwnd, &msg, 0, 0, &data, 0) != 1) {
            DispatchMessage(&msg);
            continue;
        }
        // The library's round robin over its slots; checked below.
        const int expected = CVyrTw::IsFixedMemoryMode() ? 0 : (m_lastSlot + 1) % kPageSlots;
        if (g_watchProgress) watch = std::make_unique<ProgressWatch>(*m_tw, expected, page.height);
        transferred = true;
        called = Clock::now();
        const int result = m_tw->TWTransferData(m_hwnd, &slot);
        returned = Clock::now();
        if (result != kXferScanOver || slot != expected) {
            error = "TWTransferData gave " + std::to_string(result) + " on slot " + std::to_string(slot);
            return false;
        }
    }
    m_lastSlot = slot;
    while (!m_written && !m_writeError && Clock::now() < deadline) PumpFor(5);
    const long peak = StatusKb("VmHWM");
    if (watch) watch->StopAfterLastRow(std::chrono::milliseconds(20));
    if (!m_written || m_writtenSlot != slot) {
        error = m_writeError ? "the page's file could not be written" : "no MSG_FILE_WRITE_END";
        return false;
    }
    sample.callToWritten = Ms(m_writtenAt - called);
    sample.callToReturned = Ms(returned - called);
    if (!watch) {
        while (m_tw->GetMemFreeFlag(slot) != 0 && Clock::now() < deadline) PumpFor(5);
        if (check) error = CheckScannedFile(m_writtenPath, page);
        std::error_code ec;
        fs::remove(m_writtenPath, ec);
        return error.empty();
    }
    if (!watch->first || !watch->received || !watch->firstWritten) {
        error = "the engine's row count never reached the page length";
        return false;
    }
    // Missed only when the slot was reclaimed before the next poll.
    sample.lastRowSeen = watch->allWritten.has_value();
    if (!watch->allWritten) watch->allWritten = m_writtenAt;
    // The slot's memory is freed before the next scan, so that each starts
    // from the same resident size.
    while (m_tw->GetMemFreeFlag(slot) != 0 && Clock::now() < deadline) PumpFor(5);

    sample.firstToWritten = Ms(m_writtenAt - *watch->first);
    sample.transfer = Ms(*watch->received - *watch->first);
    sample.receivedToWritten = Ms(m_writtenAt - *watch->received);
    sample.writerStart = Ms(*watch->firstWritten - *watch->first);
    sample.writerRows = Ms(*watch->allWritten - *watch->firstWritten);
    sample.writerClose = Ms(m_writtenAt - *watch->allWritten);
    sample.writtenAtReceived = watch->writtenAtReceived;
    if (peakReset && before > 0 && peak > 0) sample.growthMb = static_cast<double>(peak - before) * 1024 / 1e6;

    if (check) error = CheckScannedFile(m_writtenPath, page);
    std::error_code ec;
    fs::remove(m_writtenPath, ec);
    return error.empty();
}

// libtiff coding the page's rows from memory into a file.
bool LibtiffAlone(const Page& page, const std::string& path, LibtiffSample& sample, std::string& error) {
    const Clock::time_point opened = Clock::now();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr || !SetProfile(tif, path.c_str(), page.height)) {
        if (tif != nullptr) TIFFClose(tif);
        error = "cannot create " + path;
        return false;
    }
    const Clock::time_point t0 = Clock::now();
    bool ok = true;
    for (int y = 0; y < page.height && ok; ++y) {
        auto* row = const_cast<std::uint8_t*>(page.rows.data() + static_cast<std::size_t>(y) * kStride);
        ok = TIFFWriteScanline(tif, row, static_cast<uint32_t>(y), 0) == 1;
    }
    ok = TIFFFlush(tif) == 1 && ok;
    TIFFClose(tif);
    sample.ms = Ms(Clock::now() - t0);
    sample.openMs = Ms(Clock::now() - opened);
    std::error_code ec;
    sample.codedMb = static_cast<double>(fs::file_size(path, ec)) / 1e6;
    fs::remove(path, ec);
    if (!ok) error = "libtiff failed to write " + path;
    return ok;
}

template <class T, class F>
double Median(const std::vector<T>& samples, F value) {
    std::vector<double> v;
    for (const T& s : samples) v.push_back(value(s));
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class T, class F>
double Best(const std::vector<T>& samples, F value) {
    double best = 0;
    for (const T& s : samples) best = best == 0 ? value(s) : std::min(best, value(s));
    return best;
}

std::vector<double> PairRatios(const Results& r, double (*pipeline)(const ScanSample&)) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < r.scans.size() && i < r.libtiff.size(); ++i)
        ratios.push_back(pipeline(r.scans[i]) / r.libtiff[i].ms);
    std::sort(ratios.begin(), ratios.end());
    return ratios;
}

double WholePipeline(const ScanSample& s) { return s.firstToWritten; }
double WriterRows(const ScanSample& s) { return s.writerRows; }

double MedianRatio(const Results& r) {
    return Median(PairRatios(r, WholePipeline), [](double x) { return x; });
}

// Each iteration is a pair: one scan (the time of the iteration) and one
// run of libtiff alone on the same rows, in turn first, so that both see the
// machine in the same state and the ratio is taken pair by pair.
void BM_ScanPipeline(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    try {
        const Page& page = GetPage(height);
        ScanHost& host = ScanHost::Get();
        Results& results = AllResults()[height];
        // The same folder, so the same file system, as the scans' files.
        const std::string libtiffPath = host.OutDir() + "/libtiff.tif";
        for (auto _ : state) {
            ScanSample scan;
            LibtiffSample alone;
            std::string error;
            const bool libtiffFirst = results.scans.size() % 2 == 1;
            // The first scan of a page is checked row by row, after the clock.
            const bool ok = libtiffFirst ? LibtiffAlone(page, libtiffPath, alone, error) &&
                                               host.Scan(page, results.scans.empty(), scan, error)
                                         : host.Scan(page, results.scans.empty(), scan, error) &&
                                               LibtiffAlone(page, libtiffPath, alone, error);
            if (!ok) {
                state.SkipWithError(error.c_str());
                break;
            }
            state.SetIterationTime(scan.firstToWritten / 1e3);
            results.scans.push_back(scan);
            results.libtiff.push_back(alone);
        }
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.rows.size()));
        state.counters["libtiff_ms"] = Median(results.libtiff, [](const LibtiffSample& s) { return s.ms; });
        state.counters["ratio"] = MedianRatio(results);
        state.counters["transfer_ms"] = Median(results.scans, [](const ScanSample& s) { return s.transfer; });
        state.counters["peak_MB"] = Median(results.scans, [](const ScanSample& s) { return s.growthMb; });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

BENCHMARK(BM_ScanPipeline)->Arg(10800)->Iterations(16)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanPipeline)->Arg(40000)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintTable() {
    for (const auto& entry : AllResults()) {
        const int height = entry.first;
        const Results& r = entry.second;
        if (r.scans.empty()) continue;
        const Page& page = GetPage(height);
        std::printf("\nPage %d x %d (%.0f x %.0f in at %d dpi), raw %.1f MB, Group 4 file %.2f MB; %zu pairs\n", kWidth,
                    height, kWidth / static_cast<double>(kDpi), height / static_cast<double>(kDpi), kDpi, page.RawMb(),
                    Median(r.libtiff, [](const LibtiffSample& s) { return s.codedMb; }), r.scans.size());
        std::printf("  %-55s %10s %10s\n", "", "median", "best");
        auto row = [&](const char* what, auto value) {
            std::printf("  %-55s %7.1f ms %7.1f ms\n", what, Median(r.scans, value), Best(r.scans, value));
        };
        row("transfer: first block -> all rows received", [](const ScanSample& s) { return s.transfer; });
        row("TWTransferData: call -> return", [](const ScanSample& s) { return s.callToReturned; });
        row("writer: first block -> first row coded", [](const ScanSample& s) { return s.writerStart; });
        row("writer: first row coded -> last row coded", [](const ScanSample& s) { return s.writerRows; });
        row("writer: last row coded -> FILE_WRITE_END", [](const ScanSample& s) { return s.writerClose; });
        row("after the transfer: all rows received -> FILE_WRITE_END",
            [](const ScanSample& s) { return s.receivedToWritten; });
        row("pipeline: TWTransferData call -> FILE_WRITE_END", [](const ScanSample& s) { return s.callToWritten; });
        row("pipeline: first block -> FILE_WRITE_END", [](const ScanSample& s) { return s.firstToWritten; });
        const auto libtiff = [](const LibtiffSample& s) { return s.ms; };
        std::printf("  %-55s %7.1f ms %7.1f ms\n", "libtiff alone: first row -> TIFFClose", Median(r.libtiff, libtiff),
                    Best(r.libtiff, libtiff));
        std::printf("  rows coded by the writer when the transfer was over: %.0f of %d (median)\n",
                    Median(r.scans, [](const ScanSample& s) { return s.writtenAtReceived; }), height);
        const std::vector<double> ratios = PairRatios(r, WholePipeline);
        const double ratio = MedianRatio(r);
        const double bestRatio = Best(r.scans, WholePipeline) / Best(r.libtiff, libtiff);
        std::printf(
            "  ratio pipeline (first block -> FILE_WRITE_END) / libtiff alone: %.3f (median of pairs; "
            "%.3f .. %.3f), %.3f (best / best); target at most %.2f%s\n",
            ratio, ratios.front(), ratios.back(), bestRatio, kTargetRatio, ratio > kTargetRatio ? ": ABOVE" : ": met");
        std::printf("  ratio writer's rows (first row -> last row coded) / libtiff alone: %.3f (median of pairs)\n",
                    Median(PairRatios(r, WriterRows), [](double x) { return x; }));
        const auto missed =
            std::count_if(r.scans.begin(), r.scans.end(), [](const ScanSample& s) { return !s.lastRowSeen; });
        if (missed > 0)
            std::printf("  (%ld scans: the writer's last row was not seen; taken at FILE_WRITE_END)\n",
                        static_cast<long>(missed));
        const double growth = Median(r.scans, [](const ScanSample& s) { return s.growthMb; });
        if (growth < 0) {
            std::printf("  peak resident memory: not measured (/proc/self/clear_refs is not writable)\n");
        } else {
            std::printf("  peak resident memory of a scan above the size before it: %.1f MB = %.2f x the raw page\n",
                        growth, growth / page.RawMb());
        }
    }
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        std::printf(
            "\nprocess: resident now %ld kB; peak of the whole run (ru_maxrss, the pages in memory included) "
            "%ld kB\n",
            StatusKb("VmRSS"), usage.ru_maxrss);
}

// bench/compare's rows: interleaved pairs of one scan, from the host's
// TWTransferData call (image information, file creation, the transfer) to
// MSG_FILE_WRITE_END, and libtiff alone from TIFFOpen to TIFFClose; with
// SleepTime 0 and with the default 100, the same target for both (the
// writer wakes when rows arrive, whatever the setting).
int RunPairs(int pairs) {
    int failures = 0;
    g_watchProgress = false;
    for (const int sleep : {0, 100}) {
        ScanHost::Close();
        g_sleepTime = sleep;
        for (const int height : {10800, 40000}) {
            try {
                const Page& page = GetPage(height);
                ScanHost& host = ScanHost::Get();
                const std::string libtiffPath = host.OutDir() + "/libtiff.tif";
                std::vector<double> ours, peer;
                for (int i = 0; i <= pairs; ++i) {
                    ScanSample scan;
                    LibtiffSample alone;
                    std::string error;
                    const bool ok =
                        i % 2 == 1
                            ? LibtiffAlone(page, libtiffPath, alone, error) && host.Scan(page, i == 0, scan, error)
                            : host.Scan(page, i == 0, scan, error) && LibtiffAlone(page, libtiffPath, alone, error);
                    if (!ok) throw std::runtime_error(error);
                    if (i == 0) continue;  // the warm-up pair, checked row by row
                    ours.push_back(scan.callToWritten);
                    peer.push_back(alone.openMs);
                }
                const std::string work = "scan pipeline, TWTransferData -> file written / libtiff alone (SleepTime " +
                                         std::to_string(sleep) + ")";
                bench::PrintCompareRow(work, std::to_string(kWidth) + "x" + std::to_string(height),
                                       bench::StatsOfPairs(ours, peer), "ms", kTargetRatio);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "scan pipeline %d: %s\n", height, e.what());
                ++failures;
            }
        }
    }
    ScanHost::Close();
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--pairs") == 0) return RunPairs(bench::PairCount(5));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintTable();
    ScanHost::Close();
    benchmark::Shutdown();
    return 0;
}
