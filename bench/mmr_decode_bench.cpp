// The previewer's MMR codec against libtiff's Group 4 codec on drawgen pages
// of 14400 x 10800 and 14400 x 40000 pixels (400 dpi). Each page is generated
// and coded by libtiff once per process; the decoders read the same data
// (libtiff from a one-strip TIFF held in memory, through TIFFReadScanline),
// the encoders code the same rows (libtiff into a TIFF in memory). Printed at
// the end, as libtiff's time / ours, best of all runs:
//   - the whole page into a new buffer: our one call, libtiff into a new page
//     buffer. Above 32 MB the allocator maps fresh memory each time, and both
//     then pay a page fault for every 4 KB they write;
//   - into a page buffer already mapped: ours row by row (as the previewer's
//     readers call it), libtiff into the same buffer each time;
//   - encoding.
//
//   From the top of the tree, in an optimised build (`make build` makes one in build/):
//   cmake --build build --target mmr_decode_bench
//   build/bin/mmr_decode_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/compare_row.h"
#include "bench/fresh_buffer.h"
#include "tests/support/libtiff_g4.h"
#include "drawgen/drawgen.h"
#include "viewer/codec/mmr_codec.h"

namespace {

constexpr int kWidth = 14400;
constexpr int kDpi = 400;

struct Sample {
    int height;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> g4;  // libtiff's coding of rows
    g4ref::MemoryTiff tiff;        // the same data as a one-strip TIFF
    std::size_t Stride() const { return (kWidth + 7) / 8; }
};

const Sample& GetSample(int height) {
    static std::map<int, std::unique_ptr<Sample>> cache;
    std::unique_ptr<Sample>& s = cache[height];
    if (!s) {
        s = std::make_unique<Sample>();
        s->height = height;
        s->rows = drawgen::GeneratePage({kWidth, height, kDpi, 7});
        s->tiff = g4ref::EncodeTiff(s->rows.data(), kWidth, height, s->Stride());
        s->g4 = g4ref::RawStrip(s->tiff);
    }
    return *s;
}

// Seconds per page of each benchmark, for the ratios at the end.
std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

// Runs the benchmark loop, timing each page, and records the mean.
template <class Work>
void Measure(benchmark::State& state, const std::string& key, const Sample& sample, Work&& work) {
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // The best mean of all runs (repetitions too): the least disturbed.
    const double mean = total / static_cast<double>(state.iterations());
    const auto [it, fresh] = Seconds().emplace(key + "/" + std::to_string(sample.height), mean);
    if (!fresh) it->second = std::min(it->second, mean);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sample.rows.size()));
    state.counters["coded_MB"] = static_cast<double>(sample.g4.size()) / 1e6;
}

// Like a page reader, each decoder delivers the page in a new buffer (ours
// must: its interface hands out a new buffer per call). For libtiff the
// buffer is left uninitialised, as TIFFReadScanline writes every byte.
void BM_DecodeLibtiff(benchmark::State& state) {
    const Sample& s = GetSample(static_cast<int>(state.range(0)));
    g4ref::MemoryTiff tiff = s.tiff;
    std::unique_ptr<std::uint8_t[]> page;
    Measure(state, "decode libtiff", s, [&] {
        page.reset(new std::uint8_t[s.rows.size()]);
        if (!g4ref::ReadRows(tiff, page.get(), s.Stride())) state.SkipWithError("libtiff decode failed");
        benchmark::DoNotOptimize(page.get());
    });
    if (!std::equal(s.rows.begin(), s.rows.end(), page.get())) state.SkipWithError("libtiff decoded other rows");
}

// libtiff decoding again and again into the same page buffer, whose memory
// is then already mapped.
void BM_DecodeLibtiffSameBuffer(benchmark::State& state) {
    const Sample& s = GetSample(static_cast<int>(state.range(0)));
    g4ref::MemoryTiff tiff = s.tiff;
    std::vector<std::uint8_t> page(s.rows.size());
    Measure(state, "decode libtiff, same buffer", s, [&] {
        if (!g4ref::ReadRows(tiff, page.data(), s.Stride())) state.SkipWithError("libtiff decode failed");
        benchmark::DoNotOptimize(page.data());
    });
}

void BM_DecodeOurs(benchmark::State& state) {
    const Sample& s = GetSample(static_cast<int>(state.range(0)));
    std::int32_t lines = 0;
    MmrBuffer page;
    Measure(state, "decode ours", s, [&] {
        MmrDecodeStart(s.g4.data(), kWidth, s.height, s.g4.size());
        page = DecodeMMR_and_Rotate(s.height, lines);
        MmrDecodeEnd();
        benchmark::DoNotOptimize(page.get());
    });
    if (!page || lines != s.height || !std::equal(s.rows.begin(), s.rows.end(), page.get()))
        state.SkipWithError("our decoder gave other rows");
}

// Row by row, as the previewer's readers call it, each row copied into a
// page buffer that is used again: the peer of libtiff with the same buffer.
void BM_DecodeOursByRow(benchmark::State& state) {
    const Sample& s = GetSample(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> page(s.rows.size());
    bool ok = true;
    Measure(state, "decode ours, row by row", s, [&] {
        MmrDecodeStart(s.g4.data(), kWidth, s.height, s.g4.size());
        for (int y = 0; y < s.height; ++y) {
            std::int32_t lines = 0;
            MmrBuffer row = DecodeMMR_and_Rotate(1, lines);
            ok = ok && row && lines == 1;
            if (row) std::memcpy(page.data() + static_cast<std::size_t>(y) * s.Stride(), row.get(), s.Stride());
        }
        MmrDecodeEnd();
        benchmark::DoNotOptimize(page.data());
    });
    if (!ok || page != s.rows) state.SkipWithError("our decoder gave other rows");
}

void BM_EncodeLibtiff(benchmark::State& state) {
    const Sample& s = GetSample(static_cast<int>(state.range(0)));
    Measure(state, "encode libtiff", s, [&] {
        g4ref::MemoryTiff tiff = g4ref::EncodeTiff(s.rows.data(), kWidth, s.height, s.Stride());
        benchmark::DoNotOptimize(tiff.Bytes().data());
    });
}

void BM_EncodeOurs(benchmark::State& state) {
    const Sample& s = GetSample(static_cast<int>(state.range(0)));
    std::size_t coded = 0;
    Measure(state, "encode ours", s, [&] {
        MmrEncodeStart(kWidth);
        std::int32_t lines = 0;
        MmrBuffer body = EncodeMMR(s.rows.data(), s.rows.size(), lines, coded);
        std::size_t tail = 0;
        MmrBuffer finish = MmrEncodeFinish(tail);
        benchmark::DoNotOptimize(body.get());
        benchmark::DoNotOptimize(finish.get());
    });
    // Our stream is libtiff's with at most one more zero byte of fill.
    if (coded + 4 < s.g4.size() || coded + 3 > s.g4.size()) state.SkipWithError("our encoder coded other bits");
}

BENCHMARK(BM_DecodeLibtiff)->Arg(10800)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibtiffSameBuffer)->Arg(10800)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOurs)->Arg(10800)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOursByRow)->Arg(10800)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLibtiff)->Arg(10800)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOurs)->Arg(10800)->Arg(40000)->Unit(benchmark::kMillisecond);

void PrintRatios() {
    const auto& t = Seconds();
    const std::pair<const char*, const char*> pairs[] = {
        {"decode libtiff", "decode ours"},
        {"decode libtiff, same buffer", "decode ours, row by row"},
        {"encode libtiff", "encode ours"},
    };
    for (const auto& [peer, mine] : pairs) {
        for (int height : {10800, 40000}) {
            const std::string h = "/" + std::to_string(height);
            const auto theirs = t.find(peer + h);
            const auto ours = t.find(mine + h);
            if (theirs == t.end() || ours == t.end()) continue;
            std::printf("%dx%d: %s %.1f ms, %s %.1f ms: ours is %.2f times as fast\n", kWidth, height, peer,
                        theirs->second * 1e3, mine, ours->second * 1e3, theirs->second / ours->second);
        }
    }
}

// libtiff's whole strip in one call (TIFFReadEncodedStrip), its fastest
// path for a one-strip page here.
bool LibtiffStrip(g4ref::MemoryTiff& tiff, std::uint8_t* out, std::size_t bytes) {
    TIFF* tif = tiff.Open("r");
    if (tif == nullptr) return false;
    const bool ok = TIFFReadEncodedStrip(tif, 0, out, static_cast<tmsize_t>(bytes)) == static_cast<tmsize_t>(bytes);
    TIFFClose(tif);
    return ok;
}

bool OursWhole(const Sample& s, std::uint8_t* out) {
    if (!MmrDecodeStart(s.g4.data(), kWidth, s.height, s.g4.size())) return false;
    const std::int32_t done = MmrDecodeRows(out, s.height, {s.Stride(), MmrPolarity::BlackIsOne, MmrRowStart::Zeroed});
    MmrDecodeEnd();
    return done == s.height;
}

// Row by row, as a reader pulls rows, into a page buffer already mapped.
bool OursByRow(const Sample& s, std::uint8_t* page) {
    if (!MmrDecodeStart(s.g4.data(), kWidth, s.height, s.g4.size())) return false;
    bool ok = true;
    for (int y = 0; y < s.height && ok; ++y)
        ok = MmrDecodeRows(page + static_cast<std::size_t>(y) * s.Stride(), 1,
                           {s.Stride(), MmrPolarity::BlackIsOne, MmrRowStart::Any}) == 1;
    MmrDecodeEnd();
    return ok;
}

// The fair forms, as interleaved pairs (bench/README.md): the whole page
// into a freshly mapped buffer with the same huge-page hint on both sides,
// libtiff on its faster path (whole strip, which beat TIFFReadScanline here
// by the figures printed first); and row by row into one page buffer
// mapped before, libtiff through TIFFReadScanline.
int RunPairs(int pairs) {
    int failures = 0;
    for (int height : {10800, 40000}) {
        const Sample& s = GetSample(height);
        g4ref::MemoryTiff tiff = s.tiff;
        const std::size_t bytes = s.rows.size();
        const std::string page = std::to_string(kWidth) + "x" + std::to_string(height);
        auto check = [&](bool ok, const char* what) {
            if (!ok) {
                std::fprintf(stderr, "%s failed on %s\n", what, page.c_str());
                ++failures;
            }
        };
        // libtiff's two paths, to say which one is its fastest.
        const bench::PairStats paths = bench::TimePairs(
            pairs,
            [&] {
                bench::FreshBuffer out(bytes, bench::PageHint::Huge);
                check(LibtiffStrip(tiff, out.data(), bytes), "libtiff strip");
            },
            [&] {
                bench::FreshBuffer out(bytes, bench::PageHint::Huge);
                check(g4ref::ReadRows(tiff, out.data(), s.Stride()), "libtiff scanlines");
            });
        std::printf("  libtiff on %s: whole strip %.1f ms, scanlines %.1f ms\n", page.c_str(), paths.ours, paths.peer);
        for (const bench::PageHint hint : {bench::PageHint::Huge, bench::PageHint::None}) {
            const char* name = hint == bench::PageHint::Huge ? "huge pages" : "no hint";
            const bench::PairStats whole = bench::TimePairs(
                pairs,
                [&] {
                    bench::FreshBuffer out(bytes, hint);
                    check(OursWhole(s, out.data()), "our decoder");
                },
                [&] {
                    bench::FreshBuffer out(bytes, hint);
                    if (paths.ours <= paths.peer)
                        check(LibtiffStrip(tiff, out.data(), bytes), "libtiff strip");
                    else
                        check(g4ref::ReadRows(tiff, out.data(), s.Stride()), "libtiff scanlines");
                });
            // Without the hint both pay a fault per 4 KiB written, which
            // bounds the ratio whatever the decoders do: reported only.
            bench::PrintCompareRow(std::string("MMR decode, whole page, fresh buffer (") + name + ")", page, whole,
                                   "ms", hint == bench::PageHint::Huge ? 1 / 1.5 : 0);
        }
        bench::FreshBuffer mapped(bytes, bench::PageHint::Huge);
        std::memset(mapped.data(), 0, bytes);
        const bench::PairStats byRow = bench::TimePairs(
            pairs, [&] { check(OursByRow(s, mapped.data()), "our decoder"); },
            [&] { check(g4ref::ReadRows(tiff, mapped.data(), s.Stride()), "libtiff scanlines"); });
        check(std::memcmp(mapped.data(), s.rows.data(), bytes) == 0, "row by row");
        bench::PrintCompareRow("MMR decode, row by row into the page", page, byRow, "ms", 1 / 1.5);
        {
            bench::FreshBuffer out(bytes, bench::PageHint::None);
            check(OursWhole(s, out.data()) && std::memcmp(out.data(), s.rows.data(), bytes) == 0, "whole page");
        }
        const bench::PairStats encode = bench::TimePairs(
            pairs,
            [&] {
                MmrEncodeStart(kWidth);
                std::int32_t lines = 0;
                std::size_t coded = 0, tail = 0;
                MmrBuffer body = EncodeMMR(s.rows.data(), s.rows.size(), lines, coded);
                MmrBuffer finish = MmrEncodeFinish(tail);
                benchmark::DoNotOptimize(body.get());
                benchmark::DoNotOptimize(finish.get());
            },
            [&] {
                g4ref::MemoryTiff coded = g4ref::EncodeTiff(s.rows.data(), kWidth, s.height, s.Stride());
                benchmark::DoNotOptimize(coded.Bytes().data());
            });
        bench::PrintCompareRow("MMR encode (previewer), into memory", page, encode, "ms", 0);
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    TIFFSetWarningHandler(nullptr);
    if (argc > 1 && std::strcmp(argv[1], "--pairs") == 0) return RunPairs(bench::PairCount(7));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios();
    benchmark::Shutdown();
    return 0;
}
