// Generating the big pages that the scanner simulation and the codec
// benchmarks use: layout alone, and layout plus rendering in scanner-sized
// blocks of rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "drawgen/drawgen.h"

namespace {

drawgen::PageSpec Spec(const benchmark::State& state) {
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), 7};
}

void BM_Layout(benchmark::State& state) {
    const drawgen::PageSpec spec = Spec(state);
    for (auto _ : state) {
        drawgen::DrawingGenerator generator(spec);
        benchmark::DoNotOptimize(generator);
    }
}

void BM_RenderPage(benchmark::State& state) {
    const drawgen::PageSpec spec = Spec(state);
    const int block = static_cast<int>(state.range(3));
    std::vector<std::uint8_t> rows;
    for (auto _ : state) {
        const drawgen::DrawingGenerator generator(spec);
        rows.resize(generator.Stride() * static_cast<std::size_t>(block));
        for (int y = 0; y < spec.height; y += block) {
            const int n = std::min(block, spec.height - y);
            generator.RenderRows(y, n, rows.data(), generator.Stride());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>((spec.width + 7) / 8) * spec.height);
}

BENCHMARK(BM_Layout)
    ->Args({14400, 10800, 400})
    ->Args({14400, 40000, 400})
    ->Args({14400, 40000, 200})
    ->Unit(benchmark::kMillisecond);
// Whole page at once, and the blocks of rows a scanner would stream.
BENCHMARK(BM_RenderPage)
    ->Args({14400, 10800, 400, 10800})
    ->Args({14400, 40000, 400, 40000})
    ->Args({14400, 40000, 400, 64})
    ->Args({14400, 40000, 200, 64})
    ->Args({14400, 40000, 200, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
