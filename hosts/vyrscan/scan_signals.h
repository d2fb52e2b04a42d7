// Ctrl-C (SIGINT) and SIGTERM during a scan. The first ends the scan after
// the page in transfer and still completes the files of the pages scanned.
// A repeat within kSignalGrace counts as the same request: timeout(1) and
// process-group kills deliver one signal twice. A second one after that
// drops the page in transfer (dropPage asks the library to cancel it at its
// next block, which removes its file unless its name is fixed); a third
// ends vyrscan at once.
#pragma once

#include <atomic>
#include <csignal>

inline constexpr int kSignalGraceMs = 1000;

enum SignalStop : int {
    kRunOn = 0,
    kStopAfterPage = 1,
    kDropPage = 2,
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

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};
