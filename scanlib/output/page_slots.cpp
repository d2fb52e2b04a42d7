#include "scanlib/output/page_slots.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

TwainParam g_TwainParam[kPageSlots];
std::atomic<int> g_nMemPos{-1};
std::atomic<int> g_bSleepOn{0};
std::atomic<int> g_bFirstBlock{0};
std::atomic<int> g_bCancelTransfer{0};
std::atomic<int> g_bStopThreads{0};
std::atomic<int> g_bFileWriteError{0};
std::atomic<int> g_bWriterRunning{0};
CriticalSection g_csMemTran;
char g_szLastFile[kLastFileSize];

namespace {

// A count of events and the threads waiting for the next one. Giving costs
// an atomic add when nobody waits: the engine gives one for every block.
class Notice {
public:
    unsigned long Count() const { return m_count.load(); }
    void Give() {
        m_count.fetch_add(1);
        // A waiter counts itself before it looks at the count: it sees the
        // new count, or it is seen here and woken under the lock.
        if (m_waiters.load() > 0) {
            std::lock_guard lock(m_mutex);
            m_changed.notify_all();
        }
    }
    void Wait(unsigned long seen, unsigned ms) {
        std::unique_lock lock(m_mutex);
        m_waiters.fetch_add(1);
        m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_count.load() != seen; });
        m_waiters.fetch_sub(1);
    }

private:
    std::atomic<unsigned long> m_count{0};
    std::atomic<int> m_waiters{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

Notice g_rows;
Notice g_reclaim;

}  // namespace

namespace {

std::mutex g_noticeMutex;
std::condition_variable g_notice;
unsigned long g_notices = 0;      // notifications given
unsigned long g_noticesSeen = 0;  // notifications the writer has taken

}  // namespace

void NotifyWriter() {
    {
        std::lock_guard lock(g_noticeMutex);
        ++g_notices;
    }
    g_notice.notify_all();
    // A stop wakes the threads out of their other waits too.
    if (g_bStopThreads.load() != 0) {
        g_rows.Give();
        g_reclaim.Give();
    }
}

unsigned long RowNotices() { return g_rows.Count(); }
void NotifyRows() { g_rows.Give(); }
void WaitForRows(unsigned long seen, unsigned ms) { g_rows.Wait(seen, ms); }

unsigned long ReclaimNotices() { return g_reclaim.Count(); }
void NotifyReclaimer() { g_reclaim.Give(); }
void WaitForReclaimNotice(unsigned long seen, unsigned ms) { g_reclaim.Wait(seen, ms); }

void WaitForWriterNotice(unsigned ms) {
    std::unique_lock lock(g_noticeMutex);
    // Comparing counters keeps a notification given before the wait began; several given meanwhile
    // are taken as one.
    g_notice.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_notices != g_noticesSeen; });
    g_noticesSeen = g_notices;
}
