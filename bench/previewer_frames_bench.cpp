// The previewer on its Qt backend (offscreen) with a 14400 x 40000 Group 4
// drawing, from the message to the frame Qt painted: one scroll step at
// actual size in a 1920 x 1080 client area (a line, a page, a wheel notch),
// and one zoom step at fit (the command, Ctrl+wheel at the pointer). And
// the peak resident memory with the page loaded and one edit made, set
// against what has to be there: the page, the undo copy and the display
// buffer. There is no peer for these: the aim is one frame at 60 Hz
// (16.7 ms) or better, and nothing else page-sized in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench_dir.h"
#include "bench/g4_page.h"
#include "tests/support/qt/qt_driver.h"
#include "viewer/app/app.h"
#include "viewer/app/app_state.h"

namespace {

constexpr int kWidth = 14400;
constexpr int kHeight = 40000;

// A /proc/self/status figure in bytes (VmRSS, VmHWM).
double StatusBytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1) * 1024.0;
    return 0;
}

// The peak so far starts again from the current figure.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Hands the posted messages to the window procedure, then lets Qt paint
// until the client widget shows a new frame.
void Frame() {
    HWND hwnd = PreviewMainWindow();
    const int before = QtClientPaintCount(hwnd);
    PumpPelorinMessages();
    for (int i = 0; i < 100 && QtClientPaintCount(hwnd) == before; ++i) QtProcessEvents();
}

void Command(WORD id) {
    PostMessage(PreviewMainWindow(), WM_COMMAND, id, 0);
    Frame();
}

struct Session {
    BenchDir dir{"previewer_frames_bench"};
    std::string page = dir.path() + "/page.tif";
    double rssBeforeLoad = 0;
    double loadPeak = 0;

    Session() {
        // A screen that holds the full-HD client area with its menu bar and
        // scroll bars: the window keeps within the screen.
        const std::string screens = dir.path() + "/screens.json";
        std::ofstream(screens) << R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 2560,)"
                               << R"( "height": 1600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
        WriteG4Drawing(page, kWidth, kHeight, 400, 1);
        static char name[] = "previewer_frames_bench";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        if (!StartQtBackend(argc, argv)) std::abort();
        Frame();
        ResetPeak();
        rssBeforeLoad = StatusBytes("VmRSS");
        const std::string line = "-d \"" VYR_BENCH_MODULES "\" \"" + page + "\"";
        if (!StartPelorin(line.c_str(), SW_SHOW)) std::abort();
        Frame();
        loadPeak = StatusBytes("VmHWM");
        // The client area of a full-HD screen.
        DeliverClientResize(PreviewMainWindow(), 1920, 1080);
        Frame();
    }
    ~Session() {
        EndPelorin();
        StopQtBackend();
    }
};

Session& TheSession() {
    static Session session;
    return session;
}

void ScrollStepAtActualSize(benchmark::State& state) {
    TheSession();
    Command(kCmdActualSize);
    HWND hwnd = PreviewMainWindow();
    int step = 0;
    for (auto _ : state) {
        // Down and up in turn, so the view stays where there is page.
        PostMessage(hwnd, WM_VSCROLL, (step++ % 2 == 0) ? SB_LINEDOWN : SB_LINEUP, 0);
        Frame();
    }
    state.counters["view_px"] = static_cast<double>(g_previewer.view.viewWidth) * g_previewer.view.viewHeight;
}
BENCHMARK(ScrollStepAtActualSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void PageScrollStepAtActualSize(benchmark::State& state) {
    TheSession();
    Command(kCmdActualSize);
    HWND hwnd = PreviewMainWindow();
    int step = 0;
    for (auto _ : state) {
        PostMessage(hwnd, WM_HSCROLL, (step++ % 2 == 0) ? SB_PAGEDOWN : SB_PAGEUP, 0);
        Frame();
    }
}
BENCHMARK(PageScrollStepAtActualSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void ZoomStepAtFit(benchmark::State& state) {
    TheSession();
    Command(kCmdFit);
    state.counters["zoom_at_fit"] = g_previewer.view.zoom;
    int step = 0;
    for (auto _ : state) Command((step++ % 2 == 0) ? kCmdZoomIn : kCmdFit);
}
BENCHMARK(ZoomStepAtFit)->Unit(benchmark::kMillisecond)->UseRealTime();

// A notch of the wheel: 48 reduced rows, down and up in turn.
void WheelStepAtActualSize(benchmark::State& state) {
    TheSession();
    Command(kCmdActualSize);
    HWND hwnd = PreviewMainWindow();
    int step = 0;
    for (auto _ : state) {
        DeliverWheel(hwnd, 960, 540, (step++ % 2 == 0) ? -120 : 120, false);
        Frame();
    }
}
BENCHMARK(WheelStepAtActualSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ctrl+wheel at the pointer: one zoom step in from fit and one out again.
void CtrlWheelZoomStepAtFit(benchmark::State& state) {
    TheSession();
    Command(kCmdFit);
    HWND hwnd = PreviewMainWindow();
    int step = 0;
    for (auto _ : state) {
        DeliverModifiers(false, true, false);
        DeliverWheel(hwnd, 300, 400, (step++ % 2 == 0) ? 120 : -120, false);
        Frame();
    }
    DeliverModifiers(false, false, false);
}
BENCHMARK(CtrlWheelZoomStepAtFit)->Unit(benchmark::kMillisecond)->UseRealTime();

// One run: the peak of loading, then the peak of one edit (a half turn
// touches the whole page and takes the undo copy).
void PeakMemoryPageLoadedAndOneEdit(benchmark::State& state) {
    Session& s = TheSession();
    double editPeak = 0;
    for (auto _ : state) {
        ResetPeak();
        Command(kCmdRotate180);
        editPeak = StatusBytes("VmHWM");
    }
    const PreviewerState& p = g_previewer;
    const double page = static_cast<double>(*PageBufferBytes(p.page.width, p.page.height));
    const double undo = static_cast<double>(p.undo.capacity);
    const double display = static_cast<double>(p.view.display.size());
    constexpr double kMiB = 1024.0 * 1024.0;
    state.counters["page_MiB"] = page / kMiB;
    state.counters["undo_MiB"] = undo / kMiB;
    state.counters["display_MiB"] = display / kMiB;
    // The window's own pixels (and as many again in Qt's backing store).
    const Framebuffer* fb = GetWindowFramebuffer(PreviewMainWindow());
    state.counters["framebuffer_MiB"] = fb != nullptr ? static_cast<double>(fb->pixels.size()) * 4 / kMiB : 0;
    // Over the resident size before the page: while loading (no undo copy
    // yet), and with the page loaded and one edit made.
    state.counters["load_peak_MiB"] = (s.loadPeak - s.rssBeforeLoad) / kMiB;
    state.counters["edit_peak_MiB"] = (editPeak - s.rssBeforeLoad) / kMiB;
    state.counters["edit_other_MiB"] = (editPeak - s.rssBeforeLoad - page - undo - display) / kMiB;
}
BENCHMARK(PeakMemoryPageLoadedAndOneEdit)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
