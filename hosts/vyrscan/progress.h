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
    int TrackedPage() const { return page_.load(); }

private:
    void Run();

    Console& console_;
    Query query_;
    std::atomic<int> page_{0};
    std::atomic<int> slot_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};
