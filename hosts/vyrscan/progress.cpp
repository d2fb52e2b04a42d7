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

ProgressDisplay::ProgressDisplay(Console& console, Query query) : m_console(console), m_query(std::move(query)) {
    if (m_console.HasStatusLine()) m_thread = std::thread([this] { Run(); });
}

ProgressDisplay::~ProgressDisplay() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_console.Status("");
}

void ProgressDisplay::Track(int page, int slot) {
    // Under the drawing thread's lock, so that a line of the old page is not
    // drawn after it was cleared.
    std::lock_guard lock(m_mutex);
    m_slot.store(slot);
    m_page.store(page);
    if (page == 0) m_console.Status("");
}

void ProgressDisplay::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, kInterval, [this] { return m_stop; })) {
        const int page = m_page.load();
        if (page == 0) continue;
        int received = 0, written = 0;
        m_query(m_slot.load(), &received, &written);
        m_console.Status(FormatProgress(page, received, written));
    }
}
