// The scanning library's MMR encoder against libtiff's Group 4 encoder on
// drawgen pages of 14400 x 10800 and 14400 x 40000 pixels (400 dpi). The
// rows are rendered once per process; each run codes all of them: ours row
// by row (MmrEncStart, MmrEncRow, MmrEncFinish, as the PDF, CALS and RTL
// writers call it) into one growing buffer, libtiff into a one-strip TIFF in
// memory, both through TIFFWriteScanline and through one TIFFWriteEncodedStrip
// of the whole page. Printed at the end: libtiff's faster way's time / ours,
// best of all runs (or the median of the repetitions when only aggregates
// are reported), and the rate in MB of rows a second.
//
//   From the top of the tree, in an optimised build (`make build` makes one in build/):
//   cmake --build build --target mmr_encode_bench
//   build/bin/mmr_encode_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/compare_row.h"
#include "scanlib/output/mmr_encoder.h"
#include "tests/support/libtiff_g4.h"
#include "drawgen/drawgen.h"

namespace {

constexpr int kWidth = 14400;
constexpr int kDpi = 400;
constexpr std::size_t kStride = (kWidth + 7) / 8;

// A page and libtiff's coding of it, made once per height.
struct Sample {
    explicit Sample(int h)
        : height(h),
          rows(drawgen::GeneratePage({kWidth, h, kDpi, 7})),
          g4(g4ref::Encode(rows.data(), kWidth, h, kStride)) {}

    int height;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> g4;
};

const Sample& GetSample(int height) {
    static std::map<int, Sample> cache;
    return cache.try_emplace(height, height).first->second;
}

void Report(benchmark::State& state, const Sample& sample) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sample.rows.size()));
    state.counters["coded_MB"] = static_cast<double>(sample.g4.size()) / 1e6;
}

void BM_LibtiffScanlines(benchmark::State& state) {
    const Sample& s = GetSample(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        g4ref::MemoryTiff tiff = g4ref::EncodeTiff(s.rows.data(), kWidth, s.height, kStride);
        benchmark::DoNotOptimize(tiff.Bytes().data());
    }
    Report(state, s);
}

// One TIFFWriteEncodedStrip of the whole page, which may code the caller's
// buffer in place.
bool LibtiffStrip(const Sample& s, std::vector<std::uint8_t>& page) {
    g4ref::MemoryTiff tiff;
    TIFF* tif = tiff.Open("w");
    g4ref::SetG4Fields(tif, kWidth, s.height);
    const bool ok = TIFFWriteEncodedStrip(tif, 0, page.data(), static_cast<tmsize_t>(page.size())) >= 0;
    TIFFClose(tif);
    benchmark::DoNotOptimize(tiff.Bytes().data());
    return ok;
}

void BM_LibtiffStrip(benchmark::State& state) {
    const Sample& s = GetSample(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> page = s.rows;
    for (auto _ : state)
        if (!LibtiffStrip(s, page)) state.SkipWithError("libtiff failed");
    Report(state, s);
}

// Row by row, as the PDF, CALS and RTL writers call it, into one buffer.
bool EncodeOurs(const Sample& s, std::vector<std::uint8_t>& out) {
    out.clear();
    bool ok = MmrEncStart(kWidth);
    int size = 0;
    for (int y = 0; y < s.height && ok; ++y) {
        MmrBytes coded = MmrEncRow(s.rows.data() + static_cast<std::size_t>(y) * kStride, size);
        ok = coded != nullptr;
        if (ok) out.insert(out.end(), coded.get(), coded.get() + size);
    }
    MmrBytes tail = MmrEncFinish(size);
    if (tail) out.insert(out.end(), tail.get(), tail.get() + size);
    benchmark::DoNotOptimize(out.data());
    return ok;
}

void BM_Ours(benchmark::State& state) {
    const Sample& s = GetSample(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> out;
    bool ok = true;
    for (auto _ : state) ok = EncodeOurs(s, out);
    Report(state, s);
    // The same bits as libtiff's up to its last 3 bytes (EOFB and fill).
    if (!ok || out.size() < s.g4.size() || !std::equal(s.g4.begin(), s.g4.end() - 3, out.begin()))
        state.SkipWithError("our encoder coded other bits");
}

BENCHMARK(BM_LibtiffScanlines)->Arg(10800)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffStrip)->Arg(10800)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours)->Arg(10800)->Arg(40000)->Unit(benchmark::kMillisecond);

// The console report, and the best time per page of each benchmark and
// height (the median when only aggregates are reported) for the ratios.
// Google Benchmark 1.8 replaced error_occurred by skipped (Debian 13 has it).
template <class R>
bool Failed(const R& run) {
    if constexpr (requires { run.skipped; })
        return run.skipped != 0;
    else
        return run.error_occurred;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const bool each = r.run_type == Run::RT_Iteration;
            if (Failed(r) || r.iterations == 0 || (!each && r.aggregate_name != "median")) continue;
            const double seconds = r.real_accumulated_time / static_cast<double>(r.iterations);
            const auto [it, fresh] = m_best.emplace(r.run_name.function_name + "/" + r.run_name.args, seconds);
            if (!fresh) it->second = std::min(it->second, seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        for (int height : {10800, 40000}) {
            const std::string h = "/" + std::to_string(height);
            const auto ours = m_best.find("BM_Ours" + h);
            if (ours == m_best.end()) continue;
            const char* peer = nullptr;
            double theirs = 0;
            for (const char* name : {"BM_LibtiffScanlines", "BM_LibtiffStrip"}) {
                const auto it = m_best.find(name + h);
                if (it != m_best.end() && (peer == nullptr || it->second < theirs)) peer = name, theirs = it->second;
            }
            if (peer == nullptr) continue;
            const double mb = static_cast<double>(kStride) * height / 1e6;
            std::printf("%dx%d: %s %.1f ms (%.0f MB/s), ours %.1f ms (%.0f MB/s): ours is %.2f times as fast\n", kWidth,
                        height, peer + 3, theirs * 1e3, mb / theirs, ours->second * 1e3, mb / ours->second,
                        theirs / ours->second);
        }
    }

private:
    std::map<std::string, double> m_best;
};

// bench/compare's rows: interleaved pairs against libtiff's faster path
// (scanlines or one strip, both timed first).
int RunPairs(int pairs) {
    int failures = 0;
    for (const int height : {10800, 40000}) {
        const Sample& s = GetSample(height);
        std::vector<std::uint8_t> page = s.rows;
        std::vector<std::uint8_t> out;
        auto scanlines = [&] {
            g4ref::MemoryTiff tiff = g4ref::EncodeTiff(s.rows.data(), kWidth, s.height, kStride);
            benchmark::DoNotOptimize(tiff.Bytes().data());
        };
        auto strip = [&] {
            page = s.rows;
            if (!LibtiffStrip(s, page)) ++failures;
        };
        const bench::PairStats paths = bench::TimePairs(pairs, scanlines, strip);
        const bool stripFaster = paths.peer < paths.ours;
        std::printf("  libtiff on %dx%d: scanlines %.1f ms, one strip %.1f ms\n", kWidth, height, paths.ours,
                    paths.peer);
        const bench::PairStats st = bench::TimePairs(
            pairs, [&] { failures += EncodeOurs(s, out) ? 0 : 1; },
            [&] {
                if (stripFaster)
                    strip();
                else
                    scanlines();
            });
        bench::PrintCompareRow(std::string("MMR encode (scanning library) / libtiff Group 4 (") +
                                   (stripFaster ? "one strip" : "scanlines") + ")",
                               std::to_string(kWidth) + "x" + std::to_string(height), st, "ms", 0.5);
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    TIFFSetWarningHandler(nullptr);
    if (argc > 1 && std::strcmp(argv[1], "--pairs") == 0) return RunPairs(bench::PairCount(7));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
