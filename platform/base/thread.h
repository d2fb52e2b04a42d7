// Threads and critical sections. Worker threads are std::thread; a critical
// section is a recursive mutex, as the system expects of it (the owner may
// enter again).
#pragma once

#include <mutex>

#include "platform/base/win_types.h"

// Small, stable numbers for threads: the first thread that asks gets 1.
DWORD GetCurrentThreadId();

void Sleep(DWORD milliseconds);

class CriticalSection {
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    // BasicLockable, so std::lock_guard and std::unique_lock work on it.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex m_mutex;
};

// The Win32 shape, for code written against it.
using CRITICAL_SECTION = CriticalSection;
inline void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->Enter(); }
inline void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->Leave(); }
inline BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->TryEnter() ? 1 : 0; }

// Holds a critical section for a scope.
using CriticalSectionLock = std::lock_guard<CriticalSection>;
