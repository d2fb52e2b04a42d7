/*
 * Splits indexed work over threads that live for one call. ParallelFor hands out indexes from a
 * shared atomic counter, with the calling thread taking part, and WorkerGroup holds the helpers
 * until they are joined. The worker count is a test override if set, else a figure worked out once
 * from the environment or the CPU affinity mask.
 */
#include "platform/base/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>

namespace {

constexpr int kMaxDefaultWorkers = 8;
constexpr int kMaxWorkers = 64;

std::atomic<int> g_testWorkers{0};

int WorkersOfThisMachine() {
    if (const char* text = std::getenv("VYR_THREADS"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        // The whole text must be a number in range: 12 is taken, though above the default cap of
        // 8, while 12x or 100 falls through to the CPU count.
        if (*end == '\0' && n >= 1 && n <= kMaxWorkers) return static_cast<int>(n);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = 1;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
    return std::clamp(cpus, 1, kMaxDefaultWorkers);
}

}  // namespace

int ParallelWorkers() {
    if (const int n = g_testWorkers.load(std::memory_order_relaxed); n > 0) return n;
    static const int workers = WorkersOfThisMachine();
    return workers;
}

void SetParallelWorkersForTest(int n) { g_testWorkers.store(std::max(n, 0), std::memory_order_relaxed); }

bool WorkerGroup::Start(std::function<void()> work) {
    try {
        m_threads.emplace_back(std::move(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void WorkerGroup::Join() {
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
    m_threads.clear();
}

void ParallelFor(std::size_t count, int workers, const std::function<void(std::size_t, int)>& task) {
    std::atomic<std::size_t> next{0};
    const auto run = [&](int worker) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i, worker);
    };
    // The caller works too, so 3 items with 8 workers start min(2, 7) = 2 helpers.
    const std::size_t helpers = std::min(count > 0 ? count - 1 : 0, static_cast<std::size_t>(std::max(workers, 1) - 1));
    // Declared after next and run, which the helpers use by reference, so its destructor joins
    // them before those go.
    WorkerGroup group;
    for (std::size_t k = 0; k < helpers; ++k)
        if (!group.Start([&run, k] { run(static_cast<int>(k) + 1); })) break;
    run(0);
    group.Join();
}
