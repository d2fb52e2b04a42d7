/*
 * One background thread sleeps until a wait is armed, then until its deadline, and reports it if
 * it is still armed. Arm, Disarm and the destructor only change flags under m_mutex; Run does the
 * timing and printing.
 */
#include "hosts/vyrscan/wait_notice.h"

WaitNotice::WaitNotice(ReportSink& sink, std::chrono::milliseconds after)
    : m_sink(sink), m_after(after), m_thread([this] { Run(); }) {}

WaitNotice::~WaitNotice() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void WaitNotice::Arm(std::string what) {
    {
        std::lock_guard lock(m_mutex);
        m_what = std::move(what);
        m_since = std::chrono::steady_clock::now();
        m_armed = true;
    }
    m_wake.notify_all();
}

// No wake-up is needed: the thread wakes at the old deadline, finds nothing armed and sleeps
// again.
void WaitNotice::Disarm() {
    std::lock_guard lock(m_mutex);
    m_armed = false;
}

void WaitNotice::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!m_armed) {
            m_wake.wait(lock);
            continue;
        }
        // Worked out afresh on each pass, so arming again during a wait moves the deadline, and an
        // early wake-up just waits on.
        const auto due = m_since + m_after;
        if (std::chrono::steady_clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue;
        }
        // Once per wait; the line goes out without the lock held.
        m_armed = false;
        const std::string line = "vyrscan: " + m_what;
        lock.unlock();
        m_sink.Err(line);
        lock.lock();
    }
}
