// Ctrl-C (SIGINT) and SIGTERM during a scan. The first ends the scan after
// the page in transfer and still completes the files of the pages scanned.
// A repeat within kSignalGrace counts as the same request: timeout(1) and
// process-group kills deliver one signal twice. A second one after that
// drops the page in transfer (dropPage asks the library to cancel it at its
// next block, or as its last block comes, which removes its file unless
// its name is fixed); a third ends vyrscan at once with kExitSignalled,
// after the clean-up set for it has taken away what is half-done, and any
// signal after that while it runs ends vyrscan without it.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

inline constexpr int kSignalGraceMs = 1000;
inline constexpr int kExitSignalled = 130;

enum SignalStop : int {
    kRunOn = 0,
    kStopAfterPage = 1,
    kDropPage = 2,
    kEndNow = 3,
};

class SignalScope {
public:
    // dropPage runs inside the signal handler: it must be async-signal-safe.
    explicit SignalScope(void (*dropPage)());
    ~SignalScope();
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;

    // A SignalStop value; set from the handler.
    static const std::atomic<int>& Stop();

    // What the third signal runs before vyrscan ends: on a thread of its
    // own, while the scan's threads go on, so it need not be signal-safe.
    void SetLastCleanUp(std::function<void()> cleanUp);
    std::function<void()> LastCleanUp();

private:
    void WaitForTheEnd();

    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    std::mutex m_mutex;
    std::function<void()> m_cleanUp;
    std::thread m_ender;
};

// Adds to what the third signal takes away while it lives: the parts of a
// scan that end before the scope does.
class CleanUpScope {
public:
    CleanUpScope(SignalScope& signals, std::function<void()> cleanUp)
        : m_signals(signals), m_outer(signals.LastCleanUp()) {
        m_signals.SetLastCleanUp([cleanUp = std::move(cleanUp), outer = m_outer] {
            cleanUp();
            if (outer) outer();
        });
    }
    ~CleanUpScope() { m_signals.SetLastCleanUp(m_outer); }
    CleanUpScope(const CleanUpScope&) = delete;
    CleanUpScope& operator=(const CleanUpScope&) = delete;

private:
    SignalScope& m_signals;
    std::function<void()> m_outer;
};
