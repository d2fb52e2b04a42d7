// The progress bar of the page being scanned. The library's page transfer
// holds the host thread for the whole page, so a small thread of our own
// polls the slot's row counts and redraws the line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "hosts/vyrscan/console.h"

// "page 2  1234 rows scanned  1200 written  [#########-]"
std::string FormatProgress(int page, int rowsReceived, int rowsWritten);

class ProgressDisplay {
public:
    using Query = std::function<void(int slot, int* rowsReceived, int* rowsWritten)>;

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
    bool m_stop = false;
    std::thread m_thread;
};
