#include "hosts/vyrscan/progress.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 24;

}  // namespace

std::string FormatProgress(int page, int rowsReceived, int rowsWritten) {
    const int received = std::max(rowsReceived, 0);
    const int written = std::clamp(rowsWritten, 0, received);
    // The bar is the share of the rows received that are in the file already.
    const int filled = received == 0 ? 0 : static_cast<int>(static_cast<long long>(written) * kBarWidth / received);
    return "page " + std::to_string(page) + "  " + std::to_string(received) + " rows scanned  " +
           std::to_string(written) + " written  [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') +
           "]";
}

ProgressDisplay::ProgressDisplay(Console& console, Query query) : console_(console), query_(std::move(query)) {
    if (console_.HasStatusLine()) thread_ = std::thread([this] { Run(); });
}

ProgressDisplay::~ProgressDisplay() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    console_.Status("");
}

void ProgressDisplay::Track(int page, int slot) {
    // Under the drawing thread's lock, so that a line of the old page is not
    // drawn after it was cleared.
    std::lock_guard lock(mutex_);
    slot_.store(slot);
    page_.store(page);
    if (page == 0) console_.Status("");
}

void ProgressDisplay::Run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, kInterval, [this] { return stop_; })) {
        const int page = page_.load();
        if (page == 0) continue;
        int received = 0, written = 0;
        query_(slot_.load(), &received, &written);
        console_.Status(FormatProgress(page, received, written));
    }
}
