/*
 * Numbers threads from a shared counter, keeping each number in thread-local storage, and sleeps
 * for given milliseconds.
 */
#include "platform/base/thread.h"

#include <atomic>
#include <chrono>
#include <thread>

DWORD GetCurrentThreadId() {
    static std::atomic<DWORD> next{1};
    thread_local const DWORD id = next.fetch_add(1, std::memory_order_relaxed);
    return id;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
