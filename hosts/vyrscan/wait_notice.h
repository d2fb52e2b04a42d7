// A line on standard error when a wait of vyrscan lasts past a few seconds,
// so that a scan that seems to hang says what it is waiting for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "hosts/vyrscan/console.h"

class WaitNotice {
public:
    // sink must be safe from another thread (Console is).
    explicit WaitNotice(ReportSink& sink, std::chrono::milliseconds after = std::chrono::seconds(3));
    ~WaitNotice();
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;

    // From now on: "vyrscan: <what>" once the wait has lasted `after`.
    void Arm(std::string what);
    void Disarm();

private:
    void Run();

    ReportSink& m_sink;
    const std::chrono::milliseconds m_after;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_what;
    std::chrono::steady_clock::time_point m_since;
    bool m_armed = false;
    bool m_quit = false;
    std::thread m_thread;
};

// Arms a notice for one scope.
class WaitNoticeScope {
public:
    WaitNoticeScope(WaitNotice& notice, std::string what) : m_notice(notice) { m_notice.Arm(std::move(what)); }
    ~WaitNoticeScope() { m_notice.Disarm(); }
    WaitNoticeScope(const WaitNoticeScope&) = delete;
    WaitNoticeScope& operator=(const WaitNoticeScope&) = delete;

private:
    WaitNotice& m_notice;
};
