// The previewer's editing operations and its PDF save against leptonica
// (and libtiff for the save) on drawgen pages of 14400 x 10800 and
// 14400 x 40000 pixels at 400 dpi (the small page only in bench/compare's
// quick mode). Ours and the peer run back to back on the same page, in
// alternating order, each timed on its own; the ratio is the median over
// the pairs of our time / the peer's time. Compared:
//   RotateRight90            pixRotate90 (clockwise)
//   Rotate180                pixRotate180 into a fresh pix
//   RotateByAngle(2 deg)     pixRotateBySampling about the centre, white brought in
//   Despeckle(6, whole page) pixSelectBySize(6, 6, 8-connected, both <= 6) then pixXor
//   SavePage as PDF          libtiff's Group 4 encoder, one TIFFWriteEncodedStrip
//                            of the whole page (its fastest way), both into a file
//                            in the same temporary folder
// Ours takes the undo copy (a page-sized copy) inside its time, as the
// operation does. Leptonica writes into a pix made before the pairs where
// its call takes one (pixRotate180, pixXor) and allocates its result inside
// its time where it has no such call; its source pix gets the huge-page
// hint that our page buffers have, and so do the pixes leptonica makes
// (through its pix allocator). After each pair the page is put back
// untimed. The peak resident memory of each edit is measured in a child
// process and compared with the page and its undo copy (2 page buffers).
//
//   cmake --build build --target edit_vs_leptonica_bench
//   taskset -c 12-15 build/bin/edit_vs_leptonica_bench --pairs     # the compare rows (VYR_BENCH_PAIRS pairs)
//   build/bin/edit_vs_leptonica_bench                              # the Google Benchmark functions
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "bench/bench_main.h"
#include "bench/compare_row.h"
#include "drawgen/drawgen.h"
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

// The hint our page buffers get (AllocatePageBits), on the whole pages inside.
void HintHugePages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    const auto start = (reinterpret_cast<std::uintptr_t>(p) + 4095) & ~std::uintptr_t{4095};
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~std::uintptr_t{4095};
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Leptonica's pix data with the same hint, for the results it makes inside
// its time.
void* HintedPixAlloc(std::size_t bytes) {
    void* p = std::malloc(bytes);
    if (p != nullptr && bytes >= (std::size_t{4} << 20)) HintHugePages(p, bytes);
    return p;
}

// The page and the same pixels as a leptonica pix (32-bit words, pixel 0
// in the top bit of the first word).
struct Sample {
    explicit Sample(int h) : height(h) {
        FillPage(page, h);
        pix = pixCreate(kWidth, h, 1);
        std::memcpy(pixGetData(pix), page.bits.get(), static_cast<std::size_t>(page.stride) * h);
        pixEndianByteSwap(pix);
        HintHugePages(pixGetData(pix), static_cast<std::size_t>(page.stride) * h);
        rotated = pixCreate(kWidth, h, 1);
        xored = pixCreate(kWidth, h, 1);
    }
    ~Sample() {
        pixDestroy(&pix);
        pixDestroy(&rotated);
        pixDestroy(&xored);
    }
    int height;
    PageImage page;
    UndoCopy undo;
    PIX* pix = nullptr;
    PIX* rotated = nullptr;  // reused by pixRotate180
    PIX* xored = nullptr;    // reused by pixXor
};

Sample& GetSample(int height) {
    static std::map<int, Sample> cache;
    return cache.try_emplace(height, height).first->second;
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
    state.SetLabel(name);
    state.counters["ours_ms"] = bench::Median(o) * 1e3;
    state.counters["peer_ms"] = bench::Median(p) * 1e3;
    state.counters["ratio"] = bench::Median(r);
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
            if (out != s.rotated) pixDestroy(&out);
            out = nullptr;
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
        [](Sample& s) { return pixRotate180(s.rotated, s.pix); });
}

void BM_RotateByAngle(benchmark::State& state) {
    PixPairs(
        state, "RotateByAngle 2 deg / pixRotateBySampling",
        [](Sample& s) { return RotateByAngle(s.page, s.undo, kAngle); },
        [](Sample& s) {
            return pixRotateBySampling(s.pix, kWidth / 2, s.height / 2, static_cast<float>(kAngle), L_BRING_IN_WHITE);
        });
}

bool LeptonicaDespeckle(Sample& s, PIX*& specks) {
    l_int32 changed = 0;
    specks = pixSelectBySize(s.pix, 6, 6, 8, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, &changed);
    return specks != nullptr && pixXor(s.xored, s.pix, specks) == s.xored;
}

// libtiff's Group 4 encoder on the page rows, one strip, into path.
bool LibtiffG4(const Sample& s, const std::vector<std::uint8_t>& rows, const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.height);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    const bool ok =
        TIFFWriteEncodedStrip(t, 0, const_cast<std::uint8_t*>(rows.data()), static_cast<tmsize_t>(rows.size())) >= 0;
    TIFFClose(t);
    return ok;
}

// The rows packed to (width + 7) / 8 bytes, as libtiff takes them.
std::vector<std::uint8_t> PackedRows(const Sample& s) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(kWidth / 8) * s.height);
    for (int y = 0; y < s.height; ++y)
        std::memcpy(rows.data() + static_cast<std::size_t>(y) * (kWidth / 8),
                    s.page.bits.get() + static_cast<std::size_t>(y) * s.page.stride, kWidth / 8);
    return rows;
}

void BM_Despeckle(benchmark::State& state) {
    Sample& s = GetSample(static_cast<int>(state.range(0)));
    PIX* specks = nullptr;
    Pairs(
        state, "Despeckle 6 / pixSelectBySize + pixXor",
        [&] { return Despeckle(s.page, s.undo, 6, 0, 0, kWidth, s.height); },
        [&] { return LeptonicaDespeckle(s, specks); },
        [&] {
            PutBack(s);
            pixDestroy(&specks);
        });
}

void BM_SavePdf(benchmark::State& state) {
    Sample& s = GetSample(static_cast<int>(state.range(0)));
    BenchDir dir("vyr-edit-bench");
    const std::string pdf = dir.path() + "/page.pdf";
    const std::string tif = dir.path() + "/page.tif";
    const std::vector<std::uint8_t> rows = PackedRows(s);
    Pairs(
        state, "SavePage PDF / libtiff Group 4", [&] { return SavePage(nullptr, s.page, pdf.c_str()) == 0; },
        [&] { return LibtiffG4(s, rows, tif); }, [] {});
}

void Heights(benchmark::internal::Benchmark* b) {
    b->Arg(10800)->Arg(40000)->Unit(benchmark::kMillisecond)->UseManualTime();
}
BENCHMARK(BM_RotateRight90)->Apply(Heights);
BENCHMARK(BM_Rotate180)->Apply(Heights);
BENCHMARK(BM_RotateByAngle)->Apply(Heights);
BENCHMARK(BM_Despeckle)->Apply(Heights);
BENCHMARK(BM_SavePdf)->Apply(Heights);

constexpr double kTurnTarget = 0.5;
constexpr double kAngleTarget = 0.25;
constexpr double kDespeckleTarget = 0.5;
// Peak memory of an edit over the page and its undo copy.
constexpr double kMemoryTarget = 1.1;

// Peak resident memory of one edit, in a child so that nothing else of this
// process counts: kilobytes above what the child held before the page.
long PeakKiB(int height, const std::function<bool(PageImage&, UndoCopy&)>& op) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        PageImage page;
        FillPage(page, height);
        UndoCopy undo;
        rusage after{};
        long grown = -1;
        if (op(page, undo) && ::getrusage(RUSAGE_SELF, &after) == 0) grown = after.ru_maxrss - before.ru_maxrss;
        (void)!::write(fds[1], &grown, sizeof grown);
        ::_exit(0);
    }
    ::close(fds[1]);
    long grown = -1;
    if (::read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return grown;
}

void MemoryRows(int height) {
    const std::string page = "14400x" + std::to_string(height);
    const double pageMiB = static_cast<double>(*PageBufferBytes(kWidth, height)) / (1 << 20);
    const std::pair<const char*, std::function<bool(PageImage&, UndoCopy&)>> ops[] = {
        {"RotateRight90", [](PageImage& p, UndoCopy& u) { return RotateRight90(p, u); }},
        {"RotateByAngle", [](PageImage& p, UndoCopy& u) { return RotateByAngle(p, u, kAngle); }},
        {"Despeckle 6", [](PageImage& p, UndoCopy& u) { return Despeckle(p, u, 6, 0, 0, p.width, p.height); }},
    };
    for (const auto& [name, op] : ops) {
        const long kib = PeakKiB(height, op);
        bench::PairStats m;
        m.ours = static_cast<double>(kib) / 1024;
        m.peer = 2 * pageMiB;
        m.ratio = kib >= 0 ? m.ours / m.peer : 0;
        m.ratioLow = m.ratioHigh = m.ratio;
        m.pairs = 1;
        bench::PrintCompareRow(std::string("peak memory of ") + name + " (vs page + undo copy)", page, m, "MiB",
                               kMemoryTarget);
    }
}

void PairRows(int height, int pairs) {
    Sample& s = GetSample(height);
    const std::string page = "14400x" + std::to_string(height);
    // Pairs in turn first, after a warm-up of each; the page put back
    // untimed after each run of ours.
    auto row = [&](const char* work, double target, auto&& ours, auto&& peer) {
        ours();
        PutBack(s);
        peer();
        std::vector<double> a, b;
        for (int i = 0; i < pairs; ++i) {
            if (i % 2 == 1) b.push_back(bench::TimeMs(peer));
            a.push_back(bench::TimeMs(ours));
            PutBack(s);
            if (i % 2 == 0) b.push_back(bench::TimeMs(peer));
        }
        bench::PrintCompareRow(work, page, bench::StatsOfPairs(a, b), "ms", target);
    };
    PIX* made = nullptr;
    row(
        "RotateRight90 vs pixRotate90", kTurnTarget, [&] { RotateRight90(s.page, s.undo); },
        [&] {
            made = pixRotate90(s.pix, 1);
            pixDestroy(&made);
        });
    row(
        "Rotate180 vs pixRotate180", kTurnTarget, [&] { Rotate180(s.page, s.undo); },
        [&] { pixRotate180(s.rotated, s.pix); });
    row(
        "RotateByAngle 2 deg vs pixRotateBySampling", kAngleTarget, [&] { RotateByAngle(s.page, s.undo, kAngle); },
        [&] {
            made = pixRotateBySampling(s.pix, kWidth / 2, height / 2, static_cast<float>(kAngle), L_BRING_IN_WHITE);
            pixDestroy(&made);
        });
    row(
        "Despeckle 6 vs pixSelectBySize + pixXor", kDespeckleTarget,
        [&] { Despeckle(s.page, s.undo, 6, 0, 0, kWidth, height); },
        [&] {
            LeptonicaDespeckle(s, made);
            pixDestroy(&made);
        });
    BenchDir dir("vyr-edit-bench");
    const std::string pdf = dir.path() + "/page.pdf";
    const std::string tif = dir.path() + "/page.tif";
    const std::vector<std::uint8_t> rows = PackedRows(s);
    const bench::PairStats save = bench::TimePairs(
        pairs, [&] { SavePage(nullptr, s.page, pdf.c_str()); }, [&] { LibtiffG4(s, rows, tif); });
    bench::PrintCompareRow("SavePage PDF vs libtiff Group 4 strip", page, save, "ms", 0);
    // The same page saved as a Group 4 TIFF: our encoder's strip in libtiff's container.
    const std::string ours = dir.path() + "/ours.tif";
    const SourceFormat format = s.page.format;
    const std::uint16_t compression = s.page.tiffCompression;
    s.page.format = SourceFormat::Tiff;
    s.page.tiffCompression = COMPRESSION_CCITTFAX4;
    const bench::PairStats saveTiff = bench::TimePairs(
        pairs, [&] { SavePage(nullptr, s.page, ours.c_str()); }, [&] { LibtiffG4(s, rows, tif); });
    s.page.format = format;
    s.page.tiffCompression = compression;
    bench::PrintCompareRow("SavePage TIFF Group 4 / libtiff Group 4 strip", page, saveTiff, "ms", 0.5);
}

int RunPairs(int pairs) {
    std::vector<int> heights = {10800};
    if (!bench::QuickMode()) heights.push_back(40000);
    for (int h : heights) MemoryRows(h);
    for (int h : heights) PairRows(h, pairs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    TIFFSetWarningHandler(nullptr);
    setPixMemoryManager(HintedPixAlloc, std::free);
    return bench::Main(argc, argv, RunPairs, 5);
}
