/*
 * Defines the state shared by the page slots and the waits of the threads around them. Both waits
 * use one condition variable: a pair of counters releases the writer, the stop flag the other
 * waiter.
 */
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
    // Waking just one thread could pick the waiter whose condition still fails.
    g_notice.notify_all();
}

void WaitForStopNotice(unsigned ms) {
    std::unique_lock lock(g_noticeMutex);
    g_notice.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_bStopThreads.load() != 0; });
}

void WaitForWriterNotice(unsigned ms) {
    std::unique_lock lock(g_noticeMutex);
    // Comparing counters keeps a notification given before the wait began; several given meanwhile
    // are taken as one.
    g_notice.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_notices != g_noticesSeen; });
    g_noticesSeen = g_notices;
}
