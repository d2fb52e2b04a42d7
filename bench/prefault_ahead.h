// A fresh buffer faulted in by threads of its own, 2 MiB at a time from the
// start, while the caller fills it from the start too: the kernel's zeroing
// (and any compaction for huge pages) is then paid beside the caller's work.
// The bytes are not written (MADV_POPULATE_WRITE). page_hint_bench weighs it
// against the caller faulting the buffer in alone, which LoadPage does.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

class PrefaultAhead {
public:
    PrefaultAhead(std::uint8_t* p, std::size_t bytes, int helpers) {
        const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto start = reinterpret_cast<std::uintptr_t>(p);
        m_begin = (start + pageSize - 1) & ~(pageSize - 1);
        m_end = std::max(m_begin, (start + bytes) & ~(pageSize - 1));
        for (int i = 0; i < helpers; ++i) m_threads.emplace_back([this] { Run(); });
    }
    ~PrefaultAhead() {
        m_stop = true;
        for (std::thread& t : m_threads) t.join();
    }
    PrefaultAhead(const PrefaultAhead&) = delete;
    PrefaultAhead& operator=(const PrefaultAhead&) = delete;

private:
    static constexpr std::uintptr_t kPiece = std::uintptr_t{2} << 20;

    void Run() {
        const std::uintptr_t first = m_begin & ~(kPiece - 1);
        while (!m_stop.load(std::memory_order_relaxed)) {
            const std::uintptr_t at = first + m_next.fetch_add(1, std::memory_order_relaxed) * kPiece;
            if (at >= m_end) return;
            const std::uintptr_t from = std::max(at, m_begin);
            if (::madvise(reinterpret_cast<void*>(from), std::min(at + kPiece, m_end) - from, MADV_POPULATE_WRITE) != 0)
                return;
        }
    }

    std::uintptr_t m_begin = 0;
    std::uintptr_t m_end = 0;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

}  // namespace bench
