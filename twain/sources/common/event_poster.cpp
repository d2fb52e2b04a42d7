#include "twain/sources/common/event_poster.h"

#include <chrono>

namespace vyrds {

EventPoster::EventPoster(const char* messageName) : m_message(RegisterWindowMessage(messageName)) {}

EventPoster::~EventPoster() { Cancel(); }

void EventPoster::Schedule(HWND hwnd, TW_UINT16 event, DWORD delayMs) {
    Cancel();
    LPARAM serial = 0;
    {
        std::lock_guard lock(m_mutex);
        serial = ++m_serial;
        m_armed = true;
        m_event = event;
    }
    if (delayMs == 0) {
        Post(hwnd, event, serial);
        return;
    }
    m_timer = std::thread([this, hwnd, event, serial, delayMs] {
        std::unique_lock lock(m_mutex);
        const bool withdrawn =
            m_wake.wait_for(lock, std::chrono::milliseconds(delayMs), [&] { return m_serial != serial || !m_armed; });
        lock.unlock();
        if (!withdrawn) Post(hwnd, event, serial);
    });
}

void EventPoster::Cancel() {
    {
        std::lock_guard lock(m_mutex);
        m_armed = false;
        ++m_serial;
    }
    m_wake.notify_all();
    if (m_timer.joinable()) m_timer.join();
}

std::optional<TW_UINT16> EventPoster::Take(const MSG& msg) {
    std::lock_guard lock(m_mutex);
    if (msg.message != m_message || !m_armed || msg.lParam != m_serial) return std::nullopt;
    m_armed = false;
    return m_event;
}

void EventPoster::Post(HWND hwnd, TW_UINT16 event, LPARAM serial) { PostMessage(hwnd, m_message, event, serial); }

}  // namespace vyrds
