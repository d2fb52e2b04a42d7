#include "hosts/vyrscan/progress.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 24;
// Before this a rate would say more about the device's start than its speed.
constexpr auto kRateAfter = std::chrono::milliseconds(500);

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::string FormatProgress(int page, const PageProgress& figures, std::chrono::milliseconds elapsed) {
    const long long rows = std::max(figures.rowsReceived, 0);
    std::string line = "page " + std::to_string(page) + "  ";
    if (figures.announcedRows > 0) {
        const long long total = figures.announcedRows;
        const long long done = std::min(rows, total);
        const int filled = static_cast<int>(done * kBarWidth / total);
        return line + std::to_string(done * 100 / total) + "%  [" + std::string(filled, '#') +
               std::string(kBarWidth - filled, '-') + "]  " + std::to_string(done) + " of " + std::to_string(total) +
               " rows";
    }
    const double megabytes = static_cast<double>(rows) * std::max(figures.bytesPerRow, 0) / 1e6;
    line += std::to_string(rows) + " rows  " + Fixed(megabytes, 2) + " MB";
    if (elapsed >= kRateAfter && rows > 0) line += "  " + std::to_string(rows * 1000 / elapsed.count()) + " rows/s";
    return line;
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
    m_since = std::chrono::steady_clock::now();
    if (page == 0) m_console.Status("");
}

void ProgressDisplay::Run() {
    std::unique_lock lock(m_mutex);
    std::string drawn;
    while (!m_wake.wait_for(lock, kInterval, [this] { return m_stop; })) {
        const int page = m_page.load();
        if (page == 0) {
            drawn.clear();
            continue;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_since);
        std::string line = FormatProgress(page, m_query(m_slot.load()), elapsed);
        if (line == drawn) continue;
        m_console.Status(line);
        drawn = std::move(line);
    }
}
