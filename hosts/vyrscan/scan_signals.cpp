/*
 * Keeps the stop request in global lock-free atomics, which the handler advances and the scan
 * reads through Stop(). SignalScope resets them before installing the handler, and its destructor
 * restores the old handlers before clearing the callback. The state is shared, so scopes must not
 * overlap.
 */
#include "hosts/vyrscan/scan_signals.h"

#include <time.h>

#include <cstdint>

namespace {

std::atomic<int> g_stop{kRunOn};
std::atomic<std::int64_t> g_firstSignalMs{0};
std::atomic<void (*)()> g_dropPage{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);

std::int64_t NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Install(void (*handler)(int), int flags, struct sigaction* oldInt, struct sigaction* oldTerm) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);  // one handler at a time
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaction(SIGINT, &sa, oldInt);
    sigaction(SIGTERM, &sa, oldTerm);
}

void OnSignal(int) {
    const std::int64_t now = NowMs();
    if (g_stop.load() == kRunOn) {
        // Stored before the state, so that whoever sees kStopAfterPage also finds its time.
        g_firstSignalMs.store(now);
        g_stop.store(kStopAfterPage);
        return;
    }
    // With a first signal at 5000 ms, one at 5999 is ignored and one at 6000 drops the page.
    if (g_stop.load() != kStopAfterPage || now - g_firstSignalMs.load() < kSignalGraceMs) return;
    g_stop.store(kDropPage);
    if (auto drop = g_dropPage.load()) drop();
    // The next one ends vyrscan at once.
    Install(SIG_DFL, 0, nullptr, nullptr);
}

}  // namespace

SignalScope::SignalScope(void (*dropPage)()) {
    g_stop.store(kRunOn);
    g_dropPage.store(dropPage);
    Install(OnSignal, 0, &m_oldInt, &m_oldTerm);
}

SignalScope::~SignalScope() {
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    g_dropPage.store(nullptr);
}

const std::atomic<int>& SignalScope::Stop() { return g_stop; }
