// How a data source tells the application of an event: it posts its own
// registered message to the parent window, now or after a delay of real
// time. wParam carries the event (MSG_XFERREADY, MSG_CLOSEDSREQ), lParam a
// number that tells a current post from one the source has since withdrawn.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "twain/twain_protocol.h"
#include "platform/win/message_queue.h"

namespace vyrds {

class EventPoster {
public:
    explicit EventPoster(const char* messageName);
    ~EventPoster();
    EventPoster(const EventPoster&) = delete;
    EventPoster& operator=(const EventPoster&) = delete;

    UINT Message() const { return m_message; }

    // Withdraws any earlier event, then posts `event` to hwnd after delayMs.
    void Schedule(HWND hwnd, TW_UINT16 event, DWORD delayMs);
    // Withdraws the event, posted or not.
    void Cancel();
    // The event that a message of ours stands for, taken once; nothing for
    // a withdrawn or already taken one.
    std::optional<TW_UINT16> Take(const MSG& msg);

private:
    void Post(HWND hwnd, TW_UINT16 event, LPARAM serial);

    UINT m_message;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_timer;
    LPARAM m_serial = 0;
    bool m_armed = false;  // the event of m_serial may still be taken
    TW_UINT16 m_event = MSG_NULL;
};

}  // namespace vyrds
