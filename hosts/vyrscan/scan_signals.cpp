#include "hosts/vyrscan/scan_signals.h"

#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

std::atomic<int> g_stop{kRunOn};
std::atomic<std::int64_t> g_firstSignalMs{0};
std::atomic<void (*)()> g_dropPage{nullptr};
std::atomic<bool> g_scopeOver{false};
// Posted by the handler (sem_post is async-signal-safe) to wake the thread
// that ends vyrscan.
sem_t g_endNow;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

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
    const int saved = errno;
    const std::int64_t now = NowMs();
    switch (g_stop.load()) {
        case kRunOn:
            g_firstSignalMs.store(now);
            g_stop.store(kStopAfterPage);
            break;
        case kStopAfterPage:
            if (now - g_firstSignalMs.load() < kSignalGraceMs) break;
            g_stop.store(kDropPage);
            if (auto drop = g_dropPage.load()) drop();
            break;
        default:
            g_stop.store(kEndNow);
            ::sem_post(&g_endNow);
            // Should the clean-up itself hang, the next signal ends vyrscan.
            Install(SIG_DFL, 0, nullptr, nullptr);
            break;
    }
    errno = saved;
}

}  // namespace

SignalScope::SignalScope(void (*dropPage)()) {
    g_stop.store(kRunOn);
    g_scopeOver.store(false);
    g_dropPage.store(dropPage);
    ::sem_init(&g_endNow, 0, 0);
    m_ender = std::thread([this] { WaitForTheEnd(); });
    Install(OnSignal, 0, &m_oldInt, &m_oldTerm);
}

SignalScope::~SignalScope() {
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    g_dropPage.store(nullptr);
    g_scopeOver.store(true);
    ::sem_post(&g_endNow);
    m_ender.join();
    ::sem_destroy(&g_endNow);
}

const std::atomic<int>& SignalScope::Stop() { return g_stop; }

void SignalScope::SetLastCleanUp(std::function<void()> cleanUp) {
    const std::lock_guard lock(m_mutex);
    m_cleanUp = std::move(cleanUp);
}

std::function<void()> SignalScope::LastCleanUp() {
    const std::lock_guard lock(m_mutex);
    return m_cleanUp;
}

void SignalScope::WaitForTheEnd() {
    for (;;) {
        while (::sem_wait(&g_endNow) != 0 && errno == EINTR) {
        }
        if (g_stop.load() == kEndNow) break;
        if (g_scopeOver.load()) return;
    }
    {
        const std::lock_guard lock(m_mutex);
        if (m_cleanUp) m_cleanUp();
    }
    ::_exit(kExitSignalled);
}
