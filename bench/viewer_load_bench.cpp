// Loading a wide-format Group 4 scan and showing it: LoadPage plus the first
// render at the fit-to-700 zoom, and the render alone, with the time per
// page megapixel. The peer in the same run is libtiff decoding the same
// rows and nothing else: the floor under any loader that goes through it.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_dir.h"
#include "bench/bench_main.h"
#include "bench/fresh_buffer.h"
#include "bench/g4_page.h"
#include "drawgen/drawgen.h"
#include "platform/base/parallel.h"
#include "platform/win/message_box.h"
#include "viewer/io/load_page.h"

namespace {

struct PageSize {
    int width;
    int height;
};
constexpr PageSize kPages[] = {{14400, 10800}, {14400, 40000}};

// A 400 dpi drawing as a Group 4 TIFF, written once per size and strip
// height (0: one strip), band by band.
const std::string& G4Page(const PageSize& size, int rowsPerStrip = 0) {
    static BenchDir dir("viewer_load_bench");
    static std::map<std::tuple<int, int, int>, std::string> made;
    auto& path = made[{size.width, size.height, rowsPerStrip}];
    if (!path.empty()) return path;
    path = dir.path() + "/page_" + std::to_string(size.width) + "x" + std::to_string(size.height) + "_" +
           std::to_string(rowsPerStrip) + ".tif";
    WriteG4Drawing(path, size.width, size.height, 400, 1, rowsPerStrip);
    return path;
}

double PageMegapixels(const PageSize& size) { return static_cast<double>(size.width) * size.height / 1e6; }

void SetPageCounters(benchmark::State& state, const PageSize& size) {
    state.counters["page_Mpx"] = PageMegapixels(size);
    // Seconds per page megapixel, shown as a time.
    state.counters["time_per_Mpx"] = benchmark::Counter(
        PageMegapixels(size), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The view the window takes after loading: the whole reduced page.
bool ShowLoadedPage(const PageImage& page, ViewState& view, ViewHost& host) {
    view.viewWidth = view.scaledWidth;
    view.viewHeight = view.scaledHeight;
    view.scrollX = view.scrollY = 0;
    view.displayStride = DisplayStride(view.viewWidth);
    if (!AllocateDisplay(view)) return false;
    return RenderView(page, view, host, 0, 0, view.viewWidth, view.viewHeight);
}

void BM_LoadPageAndFirstRender(benchmark::State& state) {
    const PageSize size = kPages[state.range(0)];
    const std::string& path = G4Page(size);
    SetHeadlessMessageBoxEcho(false);
    for (auto _ : state) {
        LoadPageHost host;
        PageImage page;
        ViewState view;
        if (!LoadPage(host, page, view, path.c_str()) || !ShowLoadedPage(page, view, host)) {
            state.SkipWithError("the page did not load");
            return;
        }
        benchmark::DoNotOptimize(view.display.data());
    }
    SetPageCounters(state, size);
}

void BM_RenderAtFitZoom(benchmark::State& state) {
    const PageSize size = kPages[state.range(0)];
    LoadPageHost host;
    PageImage page;
    ViewState view;
    if (!LoadPage(host, page, view, G4Page(size).c_str()) || !ShowLoadedPage(page, view, host)) {
        state.SkipWithError("the page did not load");
        return;
    }
    for (auto _ : state) {
        RenderView(page, view, host, 0, 0, view.viewWidth, view.viewHeight);
        benchmark::DoNotOptimize(view.display.data());
    }
    SetPageCounters(state, size);
    state.counters["view_px"] = static_cast<double>(view.viewWidth) * view.viewHeight;
}

// The peer: libtiff's own decoding of every row into one scanline buffer.
void BM_LibtiffScanlinesOnly(benchmark::State& state) {
    const PageSize size = kPages[state.range(0)];
    const std::string& path = G4Page(size);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
        for (int y = 0; y < size.height; ++y) TIFFReadScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
        TIFFClose(tif);
        benchmark::DoNotOptimize(row.data());
    }
    SetPageCounters(state, size);
}

BENCHMARK(BM_LoadPageAndFirstRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibtiffScanlinesOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderAtFitZoom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// libtiff's bare decode of the same file: TIFFReadEncodedStrip of every
// strip into out (bytes, mapped like the page buffer: fresh, huge pages).
bool DecodeStrips(const std::string& path, std::uint8_t* out, std::size_t bytes) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    bool ok = true;
    std::size_t at = 0;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif) && ok; ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(tif, s, out + at, static_cast<tmsize_t>(bytes - at));
        ok = n > 0;
        at += static_cast<std::size_t>(n > 0 ? n : 0);
    }
    TIFFClose(tif);
    return ok;
}

bool LibtiffBareDecode(const std::string& path, std::size_t bytes) {
    bench::FreshBuffer out(bytes, bench::PageHint::Huge);
    const bool ok = DecodeStrips(path, out.data(), bytes);
    benchmark::DoNotOptimize(out.data());
    return ok;
}

// The floor under a first fit render: the bare decode, then a box
// reduction of the page to the fit size (each output pixel the share of
// black in its block, taken a byte at a time), into a buffer of that size.
bool LibtiffDecodeAndReduce(const std::string& path, const PageSize& size, std::size_t bytes) {
    bench::FreshBuffer out(bytes, bench::PageHint::Huge);
    const bool ok = DecodeStrips(path, out.data(), bytes);
    const double scale = 700.0 / std::max(size.width, size.height);
    const int ow = std::max(1, static_cast<int>(size.width * scale));
    const int oh = std::max(1, static_cast<int>(size.height * scale));
    const std::size_t stride = static_cast<std::size_t>(size.width + 7) / 8;
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(ow));
    std::vector<std::uint16_t> byteSums(stride);
    // A table: the build targets no particular processor, so no popcount instruction.
    std::uint8_t bitsIn[256];
    for (int v = 0; v < 256; ++v) bitsIn[v] = static_cast<std::uint8_t>(__builtin_popcount(static_cast<unsigned>(v)));
    std::vector<int> columnOf(stride);
    for (std::size_t b = 0; b < stride; ++b)
        columnOf[b] = std::min(ow - 1, static_cast<int>(static_cast<double>(b * 8) * ow / size.width));
    std::vector<std::uint8_t> view(static_cast<std::size_t>(ow) * static_cast<std::size_t>(oh));
    int row = 0;
    for (int oy = 0; oy < oh; ++oy) {
        const int end = std::min(size.height, static_cast<int>(static_cast<double>(oy + 1) * size.height / oh));
        // Down the rows a byte column at a time, then across into the output
        // columns.
        std::fill(byteSums.begin(), byteSums.end(), 0);
        const int first = row;
        for (; row < end; ++row) {
            const std::uint8_t* r = out.data() + static_cast<std::size_t>(row) * stride;
            for (std::size_t b = 0; b < stride; ++b)
                byteSums[b] = static_cast<std::uint16_t>(byteSums[b] + bitsIn[r[b]]);
        }
        std::fill(sums.begin(), sums.end(), 0);
        for (std::size_t b = 0; b < stride; ++b) sums[static_cast<std::size_t>(columnOf[b])] += byteSums[b];
        const double cell = static_cast<double>(row - first) * size.width / ow;
        for (int ox = 0; ox < ow; ++ox)
            view[static_cast<std::size_t>(oy) * static_cast<std::size_t>(ow) + static_cast<std::size_t>(ox)] =
                static_cast<std::uint8_t>(255 - std::min(255.0, sums[static_cast<std::size_t>(ox)] * 255.0 / cell));
    }
    benchmark::DoNotOptimize(view.data());
    return ok;
}

constexpr int kLeastPairs = 11;
constexpr int kWarmUps = 3;

// LoadPage of a Group 4 TIFF against libtiff's bare decode of it, as
// interleaved pairs; and the first fit render on top of the load. A page of
// one strip, as vyrscan writes it, is decoded and painted by one thread (a
// painter or a thread faulting the page in beside it was slower here), a
// page of many strips on all the pinned cores, and the render is shared out
// in bands; libtiff has no threads to give.
int RunPairs(int pairs) {
    SetHeadlessMessageBoxEcho(false);
    // A pair takes tens of milliseconds, and on a virtual machine the first
    // touch of a fresh page buffer is now and then several times as slow
    // (memory the host took back): more pairs, and a few loads of both
    // sides first, keep one slow pair from moving a median.
    pairs = std::max(pairs, kLeastPairs);
    int failures = 0;
    for (const PageSize& size : kPages) {
        if (bench::QuickMode() && size.height > 10800) continue;
        for (const int rowsPerStrip : {0, 256}) {
            const std::string& path = G4Page(size, rowsPerStrip);
            const std::string pageName = std::to_string(size.width) + "x" + std::to_string(size.height) +
                                         (rowsPerStrip == 0 ? ", 1 strip" : ", 256-row strips");
            const std::size_t bytes =
                static_cast<std::size_t>((size.width + 7) / 8) * static_cast<std::size_t>(size.height);
            auto load = [&](bool render) {
                LoadPageHost host;
                PageImage page;
                ViewState view;
                if (!LoadPage(host, page, view, path.c_str()) || (render && !ShowLoadedPage(page, view, host)))
                    ++failures;
                benchmark::DoNotOptimize(page.bits.get());
            };
            auto bare = [&] {
                if (!LibtiffBareDecode(path, bytes)) ++failures;
            };
            auto floor = [&] {
                if (!LibtiffDecodeAndReduce(path, size, bytes)) ++failures;
            };
            for (int i = 0; i < kWarmUps; ++i) {
                load(false);
                bare();
            }
            bench::PrintCompareRow("LoadPage of a Group 4 TIFF / libtiff TIFFReadEncodedStrip", pageName,
                                   bench::TimePairs(
                                       pairs, [&] { load(false); }, bare),
                                   "ms", 0.5);
            bench::PrintCompareRow("LoadPage + first fit render / libtiff decode + box reduction", pageName,
                                   bench::TimePairs(
                                       pairs, [&] { load(true); }, floor),
                                   "ms", rowsPerStrip == 0 ? 0.4 : 0);
            // The same on one thread: the lines decoded and painted by the caller.
            SetParallelWorkersForTest(1);
            bench::PrintCompareRow("LoadPage, one thread / libtiff TIFFReadEncodedStrip (reported)", pageName,
                                   bench::TimePairs(
                                       pairs, [&] { load(false); }, bare),
                                   "ms", 0);
            SetParallelWorkersForTest(0);
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, RunPairs, 7); }
