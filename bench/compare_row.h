// Interleaved pairs and the rows that bench/compare collects. A benchmark
// times ours and the peer back to back, alternating which goes first, takes
// the ratio pair by pair and prints one "compare-row" line per comparison
// (format in bench/README.md).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

struct PairStats {
    double ours = 0;   // median, in the unit of the samples
    double peer = 0;   // median
    double ratio = 0;  // median of ours / peer, pair by pair
    double ratioLow = 0;
    double ratioHigh = 0;
    std::size_t pairs = 0;
};

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pairs from samples taken in turn: ours[i] and peer[i] ran back to back.
inline PairStats StatsOfPairs(const std::vector<double>& ours, const std::vector<double>& peer) {
    PairStats s;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < peer.size(); ++i)
        if (peer[i] > 0) ratios.push_back(ours[i] / peer[i]);
    if (ratios.empty()) return s;
    s.ours = Median(ours);
    s.peer = Median(peer);
    s.ratio = Median(ratios);
    s.ratioLow = *std::min_element(ratios.begin(), ratios.end());
    s.ratioHigh = *std::max_element(ratios.begin(), ratios.end());
    s.pairs = ratios.size();
    return s;
}

// Milliseconds of one call of work.
template <class Work>
double TimeMs(Work&& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// pairs runs of ours and peer, in turn first, after one warm-up run each.
template <class Ours, class Peer>
PairStats TimePairs(int pairs, Ours&& ours, Peer&& peer) {
    ours();
    peer();
    std::vector<double> a, b;
    for (int i = 0; i < pairs; ++i) {
        if (i % 2 == 0) {
            a.push_back(TimeMs(ours));
            b.push_back(TimeMs(peer));
        } else {
            b.push_back(TimeMs(peer));
            a.push_back(TimeMs(ours));
        }
    }
    return StatsOfPairs(a, b);
}

// One row of bench/compare's table; target <= 0 means reported only.
inline void PrintCompareRow(const std::string& work, const std::string& page, const PairStats& s, const char* unit,
                            double target) {
    char targetText[32] = "-";
    if (target > 0) std::snprintf(targetText, sizeof targetText, "%.2f", target);
    std::printf("compare-row\t%s\t%s\t%.1f %s\t%.1f %s\t%.3f\t%s\t%.2f..%.2f\n", work.c_str(), page.c_str(), s.ours,
                unit, s.peer, unit, s.ratio, targetText, s.ratioLow, s.ratioHigh);
    std::printf("  %s, %s: ours %.1f %s, peer %.1f %s, ratio %.3f (median of %zu pairs, %.3f .. %.3f)\n", work.c_str(),
                page.c_str(), s.ours, unit, s.peer, unit, s.ratio, s.pairs, s.ratioLow, s.ratioHigh);
    std::fflush(stdout);
}

// The number of pairs: VYR_BENCH_PAIRS, else the given default.
inline int PairCount(int fallback) {
    const char* v = std::getenv("VYR_BENCH_PAIRS");
    const int n = v != nullptr ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

// bench/compare's quick mode (VYR_BENCH_QUICK=1): the small pages only,
// where a row's larger page would take long.
inline bool QuickMode() {
    const char* v = std::getenv("VYR_BENCH_QUICK");
    return v != nullptr && v[0] == '1';
}

}  // namespace bench
