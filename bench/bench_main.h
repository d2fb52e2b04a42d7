// main() of a benchmark program that bench/compare runs: "--pairs" runs
// its interleaved pairs and prints the compare rows, anything else runs
// the Google Benchmark functions.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "bench/compare_row.h"

namespace bench {

template <class Pairs>
int Main(int argc, char** argv, Pairs&& runPairs, int defaultPairs) {
    if (argc > 1 && std::string(argv[1]) == "--pairs") return runPairs(PairCount(defaultPairs));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
