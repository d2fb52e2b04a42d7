// Data-parallel steps of a page: a few worker threads for one piece of work,
// started and joined around it. A page of a wide-format scan is tens of
// milliseconds of work, so a thread start (tens of microseconds) is cheap
// beside it and no pool outlives the step.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

// The threads a step may use: the CPUs this process may run on, at most 8;
// VYR_THREADS (1 .. 64) sets it instead. Read once.
int ParallelWorkers();
// For tests: n > 0 replaces the figure, 0 goes back to it.
void SetParallelWorkersForTest(int n);

// Threads that run one function each and are joined when the group ends.
// A thread that cannot be started is left out: the work must not depend on
// how many run.
class WorkerGroup {
public:
    WorkerGroup() = default;
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;
    ~WorkerGroup() { Join(); }

    // False when the thread could not be started.
    bool Start(std::function<void()> work);
    void Join();
    std::size_t Started() const { return m_threads.size(); }

private:
    std::vector<std::thread> m_threads;
};

// task(i, worker) for every i in [0, count), each index once, on the calling
// thread (worker 0) and up to workers - 1 others (1, 2, ...: for state of
// their own); returns when all are done. Indexes are taken in increasing
// order, so a task that makes later ones useless can tell them by a flag.
void ParallelFor(std::size_t count, int workers, const std::function<void(std::size_t, int)>& task);
