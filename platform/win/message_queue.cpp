#include "platform/win/message_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/local_time.h"
#include "platform/base/thread.h"
#include "platform/win/window_system.h"
#include "platform/win/window_table.h"

using Clock = std::chrono::steady_clock;

namespace win_internal {

// One cross-thread send, shared by the waiting sender and the target's queue, so it stays valid
// whichever lets go first.
struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<ThreadQueue> sender;
    bool done = false;  // guarded by sender->mutex, like result
    LRESULT result = 0;
};

// An expired timer is not queued: NextMessage makes its WM_TIMER when the thread asks and due has
// passed.
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    Clock::duration interval;
    TIMERPROC proc;
    Clock::time_point due;
};

// Locks are never nested: a thread holds at most one queue's mutex, and never
// together with the window table's, so no order between them can deadlock.
struct ThreadQueue {
    explicit ThreadQueue(DWORD id) : threadId(id) {}

    const DWORD threadId;
    std::mutex mutex;
    // Something arrived for this thread, or one of its own sends completed.
    std::condition_variable wake;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;  // waiting for this thread
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimerId = 1;
    bool quitPending = false;
    int quitCode = 0;
    // Once set, under mutex, posts and sends are refused, even from a thread that still holds a
    // pointer to this queue.
    bool closed = false;  // the thread has gone
};

}  // namespace win_internal

namespace {

using win_internal::SentMessage;
using win_internal::ThreadQueue;
using win_internal::Timer;

// A full queue makes Post fail, which bounds the memory of a thread that stops reading its
// messages.
constexpr std::size_t kMaxPosted = 10000;
constexpr UINT kTimerMinimumMs = 10;
constexpr UINT kTimerMaximumMs = 0x7FFFFFFF;

struct Registry {
    std::mutex mutex;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;  // by thread id
    std::unordered_map<std::string, UINT> messages;                  // by lower-case name
    UINT nextMessage = 0xC000;
};

// Never destroyed, like the window table.
Registry& TheRegistry() {
    static auto* registry = new Registry;
    return *registry;
}

std::shared_ptr<ThreadQueue> QueueOf(DWORD threadId) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.queues.find(threadId);
    return it != r.queues.end() ? it->second : nullptr;
}

// Stores the result under the sender's mutex and then wakes the sender. The caller must hold no
// queue mutex, since this takes one.
void Complete(SentMessage& s, LRESULT result) {
    {
        std::lock_guard lock(s.sender->mutex);
        s.result = result;
        s.done = true;
    }
    s.sender->wake.notify_all();
}

// Releases senders whose message will not be delivered; their SendMessage returns 0.
void CompleteAll(std::vector<std::shared_ptr<SentMessage>>& orphans) {
    for (auto& s : orphans) Complete(*s, 0);
}

void TearDown(ThreadQueue& q) {
    std::vector<std::shared_ptr<SentMessage>> orphans;
    {
        std::lock_guard lock(q.mutex);
        // Set in the same locked section that empties the queue, so no message can slip in after
        // the cleanup and leave its sender waiting.
        q.closed = true;
        orphans.assign(q.sent.begin(), q.sent.end());
        q.sent.clear();
        q.posted.clear();
        q.timers.clear();
    }
    // Only after q's mutex is released, because Complete locks the mutex of each sender's queue.
    CompleteAll(orphans);
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.queues.find(q.threadId);
        // Erased only if the entry is still this queue, so another queue registered under the same
        // id would stay.
        if (it != r.queues.end() && it->second.get() == &q) r.queues.erase(it);
    }
    win_internal::ForgetWindowsOfThread(q.threadId);
}

// The thread's queue goes with the thread. t_queueGone is trivially
// destructible, so it can still be asked after the owner was destroyed.
thread_local bool t_queueGone = false;

struct QueueOwner {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueOwner() {
        // Set before the teardown, so that code running during or after it gets null from
        // CurrentQueue instead of a new queue.
        t_queueGone = true;
        if (queue != nullptr) TearDown(*queue);
    }
};
thread_local QueueOwner t_owner;

// True while this thread runs a procedure for another thread's message; InSendMessage reports it.
thread_local bool t_inSend = false;

// Saves and restores the flag, so nested calls work: a procedure handling another thread's message
// sees true, a same-thread send inside it sees false, and true returns afterwards.
class InSendScope {
public:
    explicit InSendScope(bool inSend) : m_saved(t_inSend) { t_inSend = inSend; }
    ~InSendScope() { t_inSend = m_saved; }
    InSendScope(const InSendScope&) = delete;
    InSendScope& operator=(const InSendScope&) = delete;

private:
    bool m_saved;
};

// On the owner's thread. The sender is released even if the procedure throws.
void Deliver(const std::shared_ptr<SentMessage>& s) {
    // Declared before scope and so destroyed after it: the flag is restored first, then the sender
    // wakes. If the procedure throws, result is still 0.
    struct Completion {
        SentMessage& s;
        LRESULT result = 0;
        ~Completion() { Complete(s, result); }
    } completion{*s};
    InSendScope scope(true);
    completion.result = win_internal::CallWindowProcOf(s->hwnd, s->message, s->wParam, s->lParam);
}

// Delivers everything sent to q's thread; called and returns with lock held.
DWORD DeliverSent(ThreadQueue& q, std::unique_lock<std::mutex>& lock) {
    DWORD delivered = 0;
    while (!q.sent.empty()) {
        auto s = std::move(q.sent.front());
        q.sent.pop_front();
        // The procedure may post, send or set timers, which lock this same mutex. The message is
        // already off the queue, so a nested DeliverSent cannot run it twice.
        lock.unlock();
        Deliver(s);
        ++delivered;
        lock.lock();
    }
    return delivered;
}

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    // Both bounds 0 means no filter. Otherwise the range is inclusive at both ends.
    return (filterMin == 0 && filterMax == 0) || (filterMin <= message && message <= filterMax);
}

// Null accepts messages for any window; otherwise the window must belong to the calling thread.
bool FilterIsValid(HWND filter) {
    return filter == nullptr || win_internal::FindOwnWindowRecord(filter) != nullptr;
}

// Under q's lock.
Timer* EarliestTimer(ThreadQueue& q, HWND filter, UINT filterMin, UINT filterMax) {
    if (!InRange(WM_TIMER, filterMin, filterMax)) return nullptr;
    Timer* earliest = nullptr;
    for (Timer& t : q.timers)
        if ((filter == nullptr || t.hwnd == filter) && (earliest == nullptr || t.due < earliest->due))
            earliest = &t;
    return earliest;
}

// Under q's lock: posted messages first, then the quit, then an expired timer.
bool NextMessage(ThreadQueue& q, MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove) {
    auto it = std::find_if(q.posted.begin(), q.posted.end(), [&](const MSG& m) {
        return (filter == nullptr || m.hwnd == filter) && InRange(m.message, filterMin, filterMax);
    });
    if (it != q.posted.end()) {
        *msg = *it;
        if (remove) q.posted.erase(it);
        return true;
    }
    // The quit ignores the message range but is held back while a window filter is set. It is
    // reached only when no posted message matches.
    if (q.quitPending && filter == nullptr) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {}};
        if (remove) q.quitPending = false;
        return true;
    }
    const auto now = Clock::now();
    Timer* t = EarliestTimer(q, filter, filterMin, filterMax);
    if (t != nullptr && t->due <= now) {
        *msg = MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), GetTickCount(), {}};
        // Counted from now, not from the old due time, so missed ticks merge into one. A 100 ms
        // timer due at 100 and read at 350 is next due at 450. Without remove, due stays in the
        // past and the same timer is reported again.
        if (remove) t->due = now + t->interval;
        return true;
    }
    return false;
}

// Under q's lock.
bool HasInput(ThreadQueue& q, DWORD wakeMask) {
    if ((wakeMask & QS_SENDMESSAGE) != 0 && !q.sent.empty()) return true;
    // A pending quit counts as posted input, since NextMessage will return it as a message.
    if ((wakeMask & QS_POSTMESSAGE) != 0 && (!q.posted.empty() || q.quitPending)) return true;
    if ((wakeMask & QS_TIMER) != 0) {
        Timer* t = EarliestTimer(q, nullptr, 0, 0);
        if (t != nullptr && t->due <= Clock::now()) return true;
    }
    return false;
}

// Waits on q's condition until notified or until the earlier of deadline and
// the next expiry of a timer that counts for the caller.
void WaitForChange(ThreadQueue& q, std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> deadline,
                   const Timer* timer) {
    // The due time is copied before waiting, because the wait releases the lock and the timer may
    // be removed meanwhile. Callers loop and check again, as the wait may also end with nothing
    // changed.
    if (timer != nullptr && (!deadline || timer->due < *deadline)) deadline = timer->due;
    if (deadline)
        q.wake.wait_until(lock, *deadline);
    else
        q.wake.wait(lock);
}

// A fixed point in time, so repeated wake-ups do not lengthen the wait. Nothing is returned for
// INFINITE.
std::optional<Clock::time_point> DeadlineAfter(DWORD timeoutMs) {
    if (timeoutMs == INFINITE) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// 1: *msg holds a message; 0: none waiting (only when !wait); -1: bad call.
int Retrieve(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool wait) {
    if (msg == nullptr || !FilterIsValid(filter)) return -1;
    auto q = win_internal::CurrentQueue();
    if (q == nullptr) return -1;
    std::unique_lock lock(q->mutex);
    for (;;) {
        if (DeliverSent(*q, lock) > 0 && filter != nullptr) {
            // A delivered message may have destroyed the filter window.
            lock.unlock();
            if (!FilterIsValid(filter)) return -1;
            lock.lock();
            // The lock was open during the check, so more sent messages may have come in; they are
            // run before looking for others.
            continue;
        }
        if (NextMessage(*q, msg, filter, filterMin, filterMax, remove)) return 1;
        const WindowSystemHooks* hooks = GetWindowSystemHooks();
        // Paint is asked for only when no posted message, quit or due timer matched, so it has the
        // lowest priority.
        if (hooks != nullptr && hooks->nextPaint != nullptr && InRange(WM_PAINT, filterMin, filterMax)) {
            lock.unlock();
            if (hooks->nextPaint(msg, filter)) return 1;
            lock.lock();
            // A message that arrived while the lock was open has already sent its notification.
            // Waiting now without another look could sleep past it.
            if (!q->posted.empty() || !q->sent.empty()) continue;
        }
        if (!wait) return 0;
        // With this hook the backend does the waiting in place of the condition variable, and the
        // loop then looks again.
        if (hooks != nullptr && hooks->waitForInput != nullptr) {
            lock.unlock();
            hooks->waitForInput();
            lock.lock();
            continue;
        }
        // The timer search uses the caller's filter, so a timer it could not receive does not wake
        // it.
        WaitForChange(*q, lock, std::nullopt, EarliestTimer(*q, filter, filterMin, filterMax));
    }
}

// A message from another thread reaches a thread that waits for its window
// system's input only when the window system is told.
void WakeOwner(const ThreadQueue& q) {
    if (q.threadId == GetCurrentThreadId()) return;
    const WindowSystemHooks* hooks = GetWindowSystemHooks();
    if (hooks != nullptr && hooks->wakeForInput != nullptr) hooks->wakeForInput(q.threadId);
}

BOOL Post(ThreadQueue& q, const win_internal::WindowRecord* window, UINT message, WPARAM wParam,
          LPARAM lParam) {
    {
        std::lock_guard lock(q.mutex);
        if (q.closed || (window != nullptr && window->retired) || q.posted.size() >= kMaxPosted)
            return 0;
        q.posted.push_back(MSG{window != nullptr ? window->hwnd : nullptr, message, wParam, lParam,
                               GetTickCount(), {}});
    }
    q.wake.notify_all();
    WakeOwner(q);
    return 1;
}

}  // namespace

namespace win_internal {

std::shared_ptr<ThreadQueue> CurrentQueue() {
    // During thread exit a new queue would have no owner left to tear it down.
    if (t_queueGone) return nullptr;
    if (t_owner.queue == nullptr) {
        auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        r.queues[q->threadId] = q;
        t_owner.queue = std::move(q);
    }
    return t_owner.queue;
}

// Marks the window retired and drops its posted messages, timers and unsent deliveries in one
// locked section. The blocked senders are released after the lock, each with result 0.
void RetireWindow(WindowRecord& window) {
    std::vector<std::shared_ptr<SentMessage>> orphans;
    {
        ThreadQueue& q = *window.queue;
        std::lock_guard lock(q.mutex);
        window.retired = true;
        std::erase_if(q.posted, [&](const MSG& m) { return m.hwnd == window.hwnd; });
        std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == window.hwnd; });
        for (auto it = q.sent.begin(); it != q.sent.end();) {
            if ((*it)->hwnd == window.hwnd) {
                orphans.push_back(std::move(*it));
                it = q.sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    CompleteAll(orphans);
}

}  // namespace win_internal

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == nullptr) {
        // A null window means the calling thread itself; the message goes to its own queue with a
        // null hwnd.
        auto q = win_internal::CurrentQueue();
        return q != nullptr ? Post(*q, nullptr, message, wParam, lParam) : 0;
    }
    auto w = win_internal::FindWindowRecord(hwnd);
    return w != nullptr ? Post(*w->queue, w.get(), message, wParam, lParam) : 0;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    // Fails for a thread that has no queue yet, because a queue appears only when the thread first
    // calls something that needs one.
    auto q = QueueOf(threadId);
    return q != nullptr ? Post(*q, nullptr, message, wParam, lParam) : 0;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto w = win_internal::FindWindowRecord(hwnd);
    if (w == nullptr) return 0;
    if (w->threadId == GetCurrentThreadId()) {
        InSendScope scope(false);
        return win_internal::CallWindowProcOf(hwnd, message, wParam, lParam);
    }
    auto self = win_internal::CurrentQueue();
    if (self == nullptr) return 0;
    auto s = std::make_shared<SentMessage>(SentMessage{hwnd, message, wParam, lParam, self});
    ThreadQueue& target = *w->queue;
    {
        std::lock_guard lock(target.mutex);
        if (target.closed || w->retired) return 0;
        target.sent.push_back(s);
    }
    target.wake.notify_all();
    WakeOwner(target);

    // While we wait, others may send to us; their messages are delivered here.
    std::unique_lock lock(self->mutex);
    while (!s->done) {
        if (DeliverSent(*self, lock) == 0 && !s->done) self->wake.wait(lock);
    }
    return s->result;
}

BOOL InSendMessage() { return t_inSend; }

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    const int r = Retrieve(msg, hwnd, filterMin, filterMax, true, true);
    if (r < 0) return -1;
    // msg is not null here, as Retrieve returns -1 for that. A posted WM_QUIT ends the loop too,
    // just like PostQuitMessage.
    return msg->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    // A bad call gives -1, which is reported like an empty queue.
    return Retrieve(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false) == 1;
}

BOOL WaitMessage() {
    auto q = win_internal::CurrentQueue();
    if (q == nullptr) return 0;
    std::unique_lock lock(q->mutex);
    for (;;) {
        DeliverSent(*q, lock);
        // Sent messages were just delivered and do not end the wait; only posted messages, a quit
        // or an expired timer do.
        if (HasInput(*q, QS_POSTMESSAGE | QS_TIMER)) return 1;
        WaitForChange(*q, lock, std::nullopt, EarliestTimer(*q, nullptr, 0, 0));
    }
}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr) return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only the procedure of a live timer of ours: a posted WM_TIMER must
        // not make us call an arbitrary address.
        auto q = win_internal::CurrentQueue();
        if (q == nullptr) return 0;
        TIMERPROC proc = nullptr;
        {
            std::lock_guard lock(q->mutex);
            for (const Timer& t : q->timers)
                if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
                    proc = t.proc;
        }
        // Called after the lock is released, so the procedure may call SetTimer or KillTimer. If
        // the timer was killed after its message was read, no match is found and nothing is
        // called.
        if (proc != nullptr) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    // A window that was destroyed since retrieval, or that belongs to another thread, is skipped.
    if (msg->hwnd == nullptr || win_internal::FindOwnWindowRecord(msg->hwnd) == nullptr) return 0;
    InSendScope scope(false);
    return win_internal::CallWindowProcOf(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr || msg->message != WM_KEYDOWN) return 0;
    // The character travels in the bits of lParam from kKeyCharShift up; zero there means the key
    // produces none.
    const auto ch = static_cast<WPARAM>(static_cast<std::uint64_t>(msg->lParam) >> kKeyCharShift);
    if (ch == 0) return 0;
    // Only the low 32 bits go on, without the character. WM_CHAR joins the end of the queue,
    // behind messages already posted.
    return PostMessage(msg->hwnd, WM_CHAR, ch, msg->lParam & 0xFFFFFFFF);
}

void PostQuitMessage(int exitCode) {
    auto q = win_internal::CurrentQueue();
    if (q == nullptr) return;
    {
        std::lock_guard lock(q->mutex);
        // A flag rather than a queued message, so it cannot fail on a full queue. A second call
        // before it is read replaces the exit code.
        q->quitPending = true;
        q->quitCode = exitCode;
    }
    q->wake.notify_all();
}

UINT RegisterWindowMessage(const char* name) {
    if (name == nullptr || *name == '\0') return 0;
    std::string key(name);
    // Only ASCII letters are folded, so "Ping" and "PING" share one number whatever the locale.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.messages.find(key);
    if (it != r.messages.end()) return it->second;
    // Numbers run from 0xC000 to 0xFFFF, which allows 16384 names. After that new names get 0,
    // while known ones are still found above.
    if (r.nextMessage > 0xFFFF) return 0;
    r.messages.emplace(std::move(key), r.nextMessage);
    return r.nextMessage++;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    auto q = win_internal::CurrentQueue();
    if (q == nullptr) return 0;
    std::shared_ptr<win_internal::WindowRecord> window;
    if (hwnd != nullptr) {
        window = win_internal::FindOwnWindowRecord(hwnd);
        if (window == nullptr || id == 0) return 0;
    }
    // An elapse of 0 becomes 10 ms, so a timer cannot be due again at once and flood the thread.
    const auto interval = std::chrono::milliseconds(std::clamp(elapseMs, kTimerMinimumMs, kTimerMaximumMs));
    const auto due = Clock::now() + interval;
    std::lock_guard lock(q->mutex);
    // The window may have been retired between the lookup and this lock; a timer added then would
    // not be cleaned up with it.
    if (window != nullptr && window->retired) return 0;
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it != q->timers.end() && id != 0) {
        it->interval = interval;
        it->proc = proc;
        it->due = due;
        return id;
    }
    // Without a window, an id that names no existing timer is ignored and a new one is chosen: the
    // first call with id 7 returns 1. Callers must use the returned id.
    if (hwnd == nullptr) {
        auto inUse = [&](UINT_PTR candidate) {
            return std::any_of(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.hwnd == nullptr && t.id == candidate; });
        };
        do {
            // Skips 0, which means failure, and ids still in use, which can come round again if
            // the counter wraps.
            id = q->nextThreadTimerId++;
        } while (id == 0 || inUse(id));
    }
    q->timers.push_back(Timer{hwnd, id, interval, proc, due});
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto q = win_internal::CurrentQueue();
    if (q == nullptr) return 0;
    if (hwnd != nullptr && win_internal::FindOwnWindowRecord(hwnd) == nullptr) return 0;
    std::lock_guard lock(q->mutex);
    // Since expired timers are not queued as messages, removing the entry is enough to stop later
    // ones.
    return std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

DWORD WaitForSentMessages(DWORD timeoutMs) {
    auto q = win_internal::CurrentQueue();
    if (q == nullptr) return 0;
    const auto deadline = DeadlineAfter(timeoutMs);
    std::unique_lock lock(q->mutex);
    for (;;) {
        if (const DWORD delivered = DeliverSent(*q, lock); delivered > 0) return delivered;
        // Tested after delivery, so a timeout of 0 still runs whatever is already waiting.
        if (deadline && Clock::now() >= *deadline) return 0;
        WaitForChange(*q, lock, deadline, nullptr);
    }
}

// Only reports input and delivers nothing. Sent messages stay queued until the thread retrieves,
// waits or sends to another thread, even when the mask leaves them out.
DWORD MsgWaitForMessages(DWORD timeoutMs, DWORD wakeMask) {
    auto q = win_internal::CurrentQueue();
    if (q == nullptr) return WAIT_TIMEOUT;
    const auto deadline = DeadlineAfter(timeoutMs);
    std::unique_lock lock(q->mutex);
    for (;;) {
        if (HasInput(*q, wakeMask)) return WAIT_OBJECT_0;
        if (deadline && Clock::now() >= *deadline) return WAIT_TIMEOUT;
        WaitForChange(*q, lock, deadline, (wakeMask & QS_TIMER) != 0 ? EarliestTimer(*q, nullptr, 0, 0) : nullptr);
    }
}
