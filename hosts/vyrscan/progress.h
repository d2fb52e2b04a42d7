// The progress line of the page being scanned. The library's page transfer
// holds the host thread for the whole page, so a small thread of our own
// polls the slot's figures and redraws the line, ten times a second at most.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "hosts/vyrscan/console.h"

// What the library tells of the page in a slot.
struct PageProgress {
    int rowsReceived = 0;
    int announcedRows = 0;  // -1: the length is open until the page ends; 0: not told yet
    int bytesPerRow = 0;
};

// A page of known length: "page 2  52%  [############------------]  1234 of 2339 rows";
// of open length: "page 2  1234 rows  0.25 MB  410 rows/s" (the rate once
// the page has taken a moment).
std::string FormatProgress(int page, const PageProgress& figures, std::chrono::milliseconds elapsed);

class ProgressDisplay {
public:
    using Query = std::function<PageProgress(int slot)>;

    // Draws only when the console has a status line.
    ProgressDisplay(Console& console, Query query);
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // Follow page (counted from 1) in slot; page 0 stops following.
    void Track(int page, int slot);
    int TrackedPage() const { return m_page.load(); }

private:
    void Run();

    Console& m_console;
    Query m_query;
    std::atomic<int> m_page{0};
    std::atomic<int> m_slot{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::chrono::steady_clock::time_point m_since;  // under m_mutex
    bool m_stop = false;
    std::thread m_thread;
};
