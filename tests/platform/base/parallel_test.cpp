/*
 * Checks that ParallelFor spreads a range of indexes over numbered workers, and that
 * ParallelWorkers can be overridden. The callback counts runs per index and per worker, and the
 * totals are read after ParallelFor returns.
 */
#include "platform/base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Every index once, each on a worker number below the count asked for, and
// no more threads than indexes.
TEST(ParallelFor, RunsEachIndexOnceOnTheWorkersAsked) {
    struct Case {
        std::size_t count;
        int workers;
    };
    // The pairs cover an empty range, fewer indexes than workers, a single worker, and 0 workers,
    // which counts as one.
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{3, 8}, Case{1000, 1}, Case{1000, 5}, Case{7, 0}}) {
        SCOPED_TRACE(std::to_string(c.count) + " indexes, " + std::to_string(c.workers) + " workers");
        std::vector<std::atomic<int>> runs(c.count);
        // Eight slots match the largest worker count in the cases; raise both together.
        std::vector<std::atomic<int>> byWorker(8);
        ParallelFor(c.count, c.workers, [&](std::size_t i, int worker) {
            ++runs[i];
            ASSERT_GE(worker, 0);
            ASSERT_LT(worker, std::max(c.workers, 1));
            // With 3 indexes and 8 workers the worker numbers must stay within 0 to 2.
            ASSERT_LT(static_cast<std::size_t>(worker), std::max<std::size_t>(c.count, 1));
            ++byWorker[static_cast<std::size_t>(worker)];
        });
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << "index " << i;
        if (c.workers <= 1) {
            EXPECT_EQ(byWorker[0].load(), static_cast<int>(c.count)) << "all on the caller";
        }
    }
}

TEST(ParallelWorkers, ATestFigureReplacesTheMachinesAndGoesBack) {
    const int machine = ParallelWorkers();
    EXPECT_GE(machine, 1);
    SetParallelWorkersForTest(13);
    EXPECT_EQ(ParallelWorkers(), 13);
    // Zero removes the override, so it cannot stand for a worker count.
    SetParallelWorkersForTest(0);
    EXPECT_EQ(ParallelWorkers(), machine);
}

}  // namespace
