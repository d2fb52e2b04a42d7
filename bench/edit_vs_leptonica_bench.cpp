// The previewer's editing operations and its PDF save against leptonica
// (and libtiff for the save) on drawgen pages of 14400 x 10800 and
// 14400 x 40000 pixels at 400 dpi. Each benchmark iteration runs ours and
// the peer once each on the same page, in alternating order, each timed
// on its own; the ratio printed is the median over the pairs of our time
// / the peer's time. Compared:
//   RotateRight90            pixRotate90 (clockwise)
//   Rotate180                pixRotate180 into a fresh pix
//   RotateByAngle(2 deg)     pixRotateBySampling about the centre, white brought in
//   Despeckle(6, whole page) pixSelectBySize(6, 6, 8-connected, both <= 6) then pixXor
//   SavePage as PDF          libtiff's Group 4 encoder, one TIFFWriteEncodedStrip
//                            of the whole page (its fastest way), both into a file
//                            in the same temporary folder
// Ours takes the undo copy (a page-sized copy) inside its time, as the
// operation does; leptonica allocates its result inside its time. After
// each pair the page is put back untimed. Then, in a child process per
// operation, the peak resident memory of an edit is printed in page sizes
// (page + undo copy = 2).
//
//   cmake --build build --target edit_vs_leptonica_bench
//   build/bin/edit_vs_leptonica_bench --benchmark_min_time=1x --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "tools/drawgen/drawgen.h"
#include "viewer/edit/edit.h"
#include "viewer/io/save_page.h"

namespace {

constexpr int kWidth = 14400;
constexpr int kDpi = 400;
constexpr double kAngle = 2 * kRadiansPerDegree;

void FillPage(PageImage& page, int height) {
    page.width = kWidth;
    page.height = height;
    page.stride = PageStride(kWidth);
    page.resolution = kDpi;
    page.format = SourceFormat::Pdf;
    page.bits = AllocatePageBits(kWidth, height);
    page.loaded = page.bits != nullptr;
    const drawgen::DrawingGenerator gen({kWidth, height, kDpi, 7});
    for (int y = 0; y < height; y += 256)
        gen.RenderRows(y, std::min(256, height - y), page.bits.get() + static_cast<std::size_t>(y) * page.stride,
                       static_cast<std::size_t>(page.stride));
}

// The page and the same pixels as a leptonica pix (32-bit words, pixel 0
// in the top bit of the first word).
struct Sample {
    explicit Sample(int h) : height(h) {
        FillPage(page, h);
        pix = pixCreate(kWidth, h, 1);
        std::memcpy(pixGetData(pix), page.bits.get(), static_cast<std::size_t>(page.stride) * h);
        pixEndianByteSwap(pix);
    }
    ~Sample() { pixDestroy(&pix); }
    int height;
    PageImage page;
    UndoCopy undo;
    PIX* pix = nullptr;
};

Sample& GetSample(int height) {
    static std::map<int, Sample> cache;
    return cache.try_emplace(height, height).first->second;
}

struct Ratio {
    double ours = 0, peer = 0, ratio = 0;
};
std::map<std::string, Ratio> g_ratios;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ours() and peer() in alternating order; after() untimed.
void Pairs(benchmark::State& state, const std::string& name, const std::function<bool()>& ours,
           const std::function<bool()>& peer, const std::function<void()>& after) {
    std::vector<double> o, p, r;
    bool ok = true;
    bool oursFirst = true;
    for (auto _ : state) {
        double to = 0, tp = 0;
        if (oursFirst) {
            to = Seconds([&] { ok = ours() && ok; });
            tp = Seconds([&] { ok = peer() && ok; });
        } else {
            tp = Seconds([&] { ok = peer() && ok; });
            to = Seconds([&] { ok = ours() && ok; });
        }
        oursFirst = !oursFirst;
        after();
        state.SetIterationTime(to + tp);
        o.push_back(to);
        p.push_back(tp);
        r.push_back(to / tp);
    }
    if (!ok) state.SkipWithError("an operation failed");
    const std::string key = name + "/" + std::to_string(state.range(0));
    g_ratios[key] = {Median(o), Median(p), Median(r)};
    state.counters["ours_ms"] = Median(o) * 1e3;
    state.counters["peer_ms"] = Median(p) * 1e3;
    state.counters["ratio"] = Median(r);
}

void PutBack(Sample& s) { RestoreUndoCopy(s.page, s.undo); }

// Ours against a leptonica call that makes a new pix, freed after each pair.
void PixPairs(benchmark::State& state, const std::string& name, const std::function<bool(Sample&)>& ours,
              const std::function<PIX*(Sample&)>& peer) {
    Sample& s = GetSample(static_cast<int>(state.range(0)));
    PIX* out = nullptr;
    Pairs(
        state, name, [&] { return ours(s); }, [&] { return (out = peer(s)) != nullptr; },
        [&] {
            PutBack(s);
            pixDestroy(&out);
        });
}

void BM_RotateRight90(benchmark::State& state) {
    PixPairs(
        state, "RotateRight90 / pixRotate90", [](Sample& s) { return RotateRight90(s.page, s.undo); },
        [](Sample& s) { return pixRotate90(s.pix, 1); });
}

void BM_Rotate180(benchmark::State& state) {
    PixPairs(
        state, "Rotate180 / pixRotate180", [](Sample& s) { return Rotate180(s.page, s.undo); },
        [](Sample& s) { return pixRotate180(nullptr, s.pix); });
}

void BM_RotateByAngle(benchmark::State& state) {
    PixPairs(
        state, "RotateByAngle 2 deg / pixRotateBySampling", [](Sample& s) { return RotateByAngle(s.page, s.undo, kAngle); },
        [](Sample& s) {
            return pixRotateBySampling(s.pix, kWidth / 2, s.height / 2, static_cast<float>(kAngle), L_BRING_IN_WHITE);
        });
}

void BM_Despeckle(benchmark::State& state) {
    Sample& s = GetSample(static_cast<int>(state.range(0)));
    PIX* specks = nullptr;
    PIX* out = nullptr;
    Pairs(
        state, "Despeckle 6 / pixSelectBySize + pixXor",
        [&] { return Despeckle(s.page, s.undo, 6, 0, 0, kWidth, s.height); },
        [&] {
            l_int32 changed = 0;
            specks = pixSelectBySize(s.pix, 6, 6, 8, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, &changed);
            return specks != nullptr && (out = pixXor(nullptr, s.pix, specks)) != nullptr;
        },
        [&] {
            PutBack(s);
            pixDestroy(&specks);
            pixDestroy(&out);
        });
}

void BM_SavePdf(benchmark::State& state) {
    Sample& s = GetSample(static_cast<int>(state.range(0)));
    BenchDir dir("vyr-edit-bench");
    const std::string pdf = dir.path() + "/page.pdf";
    const std::string tif = dir.path() + "/page.tif";
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(kWidth / 8) * s.height);
    for (int y = 0; y < s.height; ++y)
        std::memcpy(rows.data() + static_cast<std::size_t>(y) * (kWidth / 8),
                    s.page.bits.get() + static_cast<std::size_t>(y) * s.page.stride, kWidth / 8);
    Pairs(
        state, "SavePage PDF / libtiff Group 4", [&] { return SavePage(nullptr, s.page, pdf.c_str()) == 0; },
        [&] {
            TIFF* t = TIFFOpen(tif.c_str(), "w");
            if (t == nullptr) return false;
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.height);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            const bool ok = TIFFWriteEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size())) >= 0;
            TIFFClose(t);
            return ok;
        },
        [] {});
}

void Heights(benchmark::internal::Benchmark* b) {
    b->Arg(10800)->Arg(40000)->Unit(benchmark::kMillisecond)->UseManualTime();
}
BENCHMARK(BM_RotateRight90)->Apply(Heights);
BENCHMARK(BM_Rotate180)->Apply(Heights);
BENCHMARK(BM_RotateByAngle)->Apply(Heights);
BENCHMARK(BM_Despeckle)->Apply(Heights);
BENCHMARK(BM_SavePdf)->Apply(Heights);

const std::map<std::string, double> kTargets = {
    {"RotateRight90 / pixRotate90", 0.5},
    {"Rotate180 / pixRotate180", 0.5},
    {"RotateByAngle 2 deg / pixRotateBySampling", 0.25},
    {"Despeckle 6 / pixSelectBySize + pixXor", 0.5},
};

void PrintRatios() {
    std::printf("\nour time / the peer's (median of interleaved pairs):\n");
    for (const auto& [key, r] : g_ratios) {
        const std::string name = key.substr(0, key.rfind('/'));
        const auto target = kTargets.find(name);
        std::printf("  %-48s 14400x%-6s ours %8.1f ms  peer %8.1f ms  ratio %.3f", name.c_str(),
                    key.substr(key.rfind('/') + 1).c_str(), r.ours * 1e3, r.peer * 1e3, r.ratio);
        if (target != kTargets.end())
            std::printf("  (target <= %.2f: %s)", target->second, r.ratio <= target->second ? "met" : "NOT MET");
        std::printf("\n");
    }
}

// Peak resident memory of one edit, in a child so that nothing else of this
// process counts; in page buffers above what the process held before.
void PrintPeakMemory(int height) {
    const std::pair<const char*, std::function<bool(PageImage&, UndoCopy&)>> ops[] = {
        {"RotateRight90", [](PageImage& p, UndoCopy& u) { return RotateRight90(p, u); }},
        {"Rotate180", [](PageImage& p, UndoCopy& u) { return Rotate180(p, u); }},
        {"RotateByAngle", [](PageImage& p, UndoCopy& u) { return RotateByAngle(p, u, kAngle); }},
        {"Despeckle 6", [](PageImage& p, UndoCopy& u) { return Despeckle(p, u, 6, 0, 0, p.width, p.height); }},
        {"SavePage PDF",
         [](PageImage& p, UndoCopy&) {
             BenchDir dir("vyr-edit-mem");
             return SavePage(nullptr, p, (dir.path() + "/page.pdf").c_str()) == 0;
         }},
    };
    for (const auto& [name, op] : ops) {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            rusage before{};
            ::getrusage(RUSAGE_SELF, &before);
            PageImage page;
            FillPage(page, height);
            UndoCopy undo;
            const bool ok = op(page, undo);
            rusage after{};
            ::getrusage(RUSAGE_SELF, &after);
            const double pageKiB = static_cast<double>(*PageBufferBytes(kWidth, height)) / 1024;
            std::printf("  %-14s 14400x%-6d peak resident %.2f page buffers above the start%s\n", name, height,
                        static_cast<double>(after.ru_maxrss - before.ru_maxrss) / pageKiB, ok ? "" : " (failed)");
            std::fflush(stdout);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    TIFFSetWarningHandler(nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Memory first, before this process's own pages raise the high-water mark.
    std::printf("peak resident memory of an edit (page + undo copy = 2.00):\n");
    for (int h : {10800, 40000}) PrintPeakMemory(h);
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios();
    benchmark::Shutdown();
    return 0;
}
