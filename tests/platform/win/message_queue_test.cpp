// Message queues: sent messages across threads, posted messages, quit,
// registered messages and timers.
#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "win_test_support.h"

namespace {

constexpr UINT kAsk = WM_APP + 1;
constexpr UINT kDone = WM_APP + 2;

// Puts both parameters into the result, so a caller can tell which message was answered: 4 and 2
// give 402. For other messages it gives no answer.
std::optional<LRESULT> Answer(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kAsk) return static_cast<LRESULT>(wParam * 100) + lParam;
    return std::nullopt;
}

class MessageQueueTest : public WinTest {};

// The calls through which a thread can get messages sent to it from another thread run.
enum class Pump { Get, PeekKeep, PeekRemove, Wait, WaitForSent };

TEST_F(MessageQueueTest, CrossThreadSendRunsOnTheOwnerWhenItTakesMessages) {
    // Every kind of pump goes through the same scenario with a fresh class, recorder and pair of
    // threads.
    const std::pair<const char*, Pump> pumps[] = {
        {"GetMessage", Pump::Get},   {"PeekMessage PM_NOREMOVE", Pump::PeekKeep},
        {"PeekMessage PM_REMOVE", Pump::PeekRemove}, {"WaitMessage", Pump::Wait},
        {"WaitForSentMessages", Pump::WaitForSent},
    };
    for (const auto& [name, pump] : pumps) {
        SCOPED_TRACE(name);
        ScopedClass cls;
        Recorder rec;
        rec.handler = Answer;
        Event created;
        HWND hwnd = nullptr;
        DWORD ownerId = 0;
        // A value the count cannot have here, so the later check for 0 proves that the owner
        // thread wrote it.
        std::size_t ranBeforePump = 99;
        // The pump is copied by name because C++17 does not let a lambda capture a structured
        // binding directly.
        std::thread owner([&, pump = pump] {
            ownerId = GetCurrentThreadId();
            hwnd = cls.Create(rec);
            created.Set();
            // The message is waiting for us, and nothing has run it.
            EXPECT_EQ(MsgWaitForMessages(INFINITE, QS_SENDMESSAGE), WAIT_OBJECT_0);
            // Read between the wait and the pump: waiting for a sent message must not run it.
            ranBeforePump = rec.Count(kAsk);
            MSG m{};
            switch (pump) {
            case Pump::Get:
                // The sent message is run inside this call, which goes on waiting until kDone is
                // posted and returns that.
                EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
                EXPECT_EQ(m.message, kDone) << "a sent message is never returned as a posted one";
                break;
            // Peeking does not block, yet it runs pending sent messages first, with or without
            // removal. Its result is left unchecked, since kDone may or may not have been posted
            // by then.
            case Pump::PeekKeep: PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE); break;
            case Pump::PeekRemove: PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); break;
            case Pump::Wait: EXPECT_TRUE(WaitMessage()); break;
            // Returns how many sent messages it ran.
            case Pump::WaitForSent: EXPECT_EQ(WaitForSentMessages(INFINITE), 1u); break;
            }
            EXPECT_EQ(rec.Count(kAsk), 1u);
            DestroyWindow(hwnd);
        });
        // The handle is a plain variable written by the owner thread; this wait makes sure it is
        // set before the sender reads it.
        created.Wait();
        LRESULT result = 0;
        std::thread sender([&] {
            // Blocks until the owner's pump has run the procedure, so kDone cannot be posted
            // before the answer is back.
            result = SendMessage(hwnd, kAsk, 4, 2);
            PostMessage(hwnd, kDone, 0, 0);  // ends the waits that want a posted message
        });
        sender.join();
        owner.join();
        EXPECT_EQ(result, 402);
        EXPECT_EQ(ranBeforePump, 0u);
        const auto asks = rec.Of(kAsk);
        ASSERT_EQ(asks.size(), 1u);
        // The procedure ran on the thread that made the window, not on the sender's.
        EXPECT_EQ(asks[0].thread, ownerId);
        EXPECT_TRUE(asks[0].inSend);
        EXPECT_EQ(asks[0].wParam, 4u);
    }
}

TEST_F(MessageQueueTest, SameThreadSendRunsAtOnceAndQueuesNothing) {
    ScopedClass cls;
    Recorder rec;
    rec.handler = Answer;
    HWND hwnd = cls.Create(rec);
    // The window belongs to the calling thread, so its procedure is called directly, without any
    // pump: 3 * 100 + 9 = 309.
    EXPECT_EQ(SendMessage(hwnd, kAsk, 3, 9), 309);
    const auto asks = rec.Of(kAsk);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].thread, GetCurrentThreadId());
    // The flag is set only for messages that come from another thread.
    EXPECT_FALSE(asks[0].inSend);
    MSG m{};
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(hwnd);
}

// The writer sends to the host window while the host's thread is itself
// waiting in a send to the writer's window.
TEST_F(MessageQueueTest, ASenderDeliversWhatIsSentToItWhileItWaits) {
    ScopedClass cls;
    Recorder mainRec, otherRec;
    HWND mainWindow = cls.Create(mainRec);
    mainRec.handler = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == kAsk) return static_cast<LRESULT>(wParam * 2);
        return std::nullopt;
    };
    // Runs on the other thread and sends back to the main window, whose thread is at that moment
    // blocked in its own send.
    otherRec.handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == kAsk) return SendMessage(mainWindow, kAsk, wParam, 0) + 1;
        return std::nullopt;
    };
    Event created;
    HWND otherWindow = nullptr;
    DWORD otherId = 0;
    std::thread other([&] {
        otherId = GetCurrentThreadId();
        otherWindow = cls.Create(otherRec);
        created.Set();
        MSG m{};
        while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
        DestroyWindow(otherWindow);
    });
    created.Wait();
    // The main thread must run the nested message during this wait, or both threads would wait
    // forever. 5 goes over, comes back doubled as 10, and 1 is added.
    EXPECT_EQ(SendMessage(otherWindow, kAsk, 5, 0), 11);
    const auto nested = mainRec.Of(kAsk);
    ASSERT_EQ(nested.size(), 1u);
    // The nested message ran on the main thread, inside its waiting send, and counts as sent from
    // another thread.
    EXPECT_EQ(nested[0].thread, GetCurrentThreadId());
    EXPECT_TRUE(nested[0].inSend);
    // Makes GetMessage return 0 in the other thread, which ends its loop and lets the join below
    // return.
    EXPECT_TRUE(PostThreadMessage(otherId, WM_QUIT, 0, 0));
    other.join();
    DestroyWindow(mainWindow);
}

TEST_F(MessageQueueTest, TwoThreadsSendingToEachOtherAtOnceDoNotDeadlock) {
    constexpr int kRounds = 300;
    ScopedClass cls;
    Recorder rec[2];
    HWND windows[2] = {};
    DWORD ids[2] = {};
    // The peer and the main thread both wait for created, and both workers wait for start, so one
    // Set has to release every waiter.
    Event created[2], finished[2], start;
    for (auto& r : rec) r.handler = Answer;
    auto run = [&](int self) {
        const int peer = 1 - self;
        ids[self] = GetCurrentThreadId();
        windows[self] = cls.Create(rec[self]);
        created[self].Set();
        // A send needs the peer's window, so neither thread goes on before both windows exist;
        // start then lets them begin together.
        created[peer].Wait();
        start.Wait();
        for (int k = 0; k < kRounds; ++k)
            EXPECT_EQ(SendMessage(windows[peer], kAsk, static_cast<WPARAM>(self), k), self * 100 + k);
        finished[self].Set();
        // A thread that is done must keep taking messages, because the peer may still be sending
        // to it; if it left, those sends would get 0. The loop body is empty because sent messages
        // are run inside GetMessage.
        MSG m{};
        while (GetMessage(&m, nullptr, 0, 0) > 0) {
        }
        DestroyWindow(windows[self]);
    };
    std::thread a(run, 0), b(run, 1);
    created[0].Wait();
    created[1].Wait();
    start.Set();
    // Quit is posted only after both have finished, so neither loop ends while sends are still
    // under way.
    finished[0].Wait();
    finished[1].Wait();
    for (DWORD id : ids) EXPECT_TRUE(PostThreadMessage(id, WM_QUIT, 0, 0));
    a.join();
    b.join();
    for (int self = 0; self < 2; ++self) {
        const auto asks = rec[self].Of(kAsk);
        // All 300 messages arrived, none lost or run twice, and each ran on the thread owning the
        // window.
        EXPECT_EQ(asks.size(), static_cast<std::size_t>(kRounds));
        for (const auto& r : asks) EXPECT_EQ(r.thread, ids[self]);
    }
}

TEST_F(MessageQueueTest, AWaitingSendGetsZeroWhenTheWindowOrItsThreadGoes) {
    // The owner never pumps: in one case it destroys the window with the message pending, in the
    // other it simply returns.
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "window destroyed" : "thread exits");
        ScopedClass cls;
        Recorder rec;
        rec.handler = Answer;
        Event created, sendReturned;
        HWND hwnd = nullptr;
        DWORD ownerId = 0;
        std::thread owner([&] {
            ownerId = GetCurrentThreadId();
            hwnd = cls.Create(rec);
            created.Set();
            // Returns once the message is pending, but does not run it, so the sender is certainly
            // waiting when the window goes.
            EXPECT_EQ(MsgWaitForMessages(INFINITE, QS_SENDMESSAGE), WAIT_OBJECT_0);
            if (destroy) {
                EXPECT_TRUE(DestroyWindow(hwnd));
                sendReturned.Wait();  // the destroy released the sender, not our exit
            }
        });
        created.Wait();
        // Zero and not 101, which Answer would have returned had the procedure been called.
        EXPECT_EQ(SendMessage(hwnd, kAsk, 1, 1), 0);
        sendReturned.Set();
        owner.join();
        EXPECT_EQ(rec.Count(kAsk), 0u);
        // From here on the handle is dead, and posting or sending to it fails at once instead of
        // blocking.
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_FALSE(PostMessage(hwnd, kAsk, 0, 0));
        EXPECT_EQ(SendMessage(hwnd, kAsk, 1, 1), 0);
        EXPECT_FALSE(PostThreadMessage(ownerId, kAsk, 0, 0)) << "its queue went with the thread";
        EXPECT_EQ(rec.Count(WM_DESTROY), destroy ? 1u : 0u) << "an exiting thread's windows get no messages";
    }
}

// (hwnd, message, wParam) of what a filter takes, oldest first.
using Taken = std::vector<std::tuple<HWND, UINT, WPARAM>>;

// Removes matching messages until none is left and keeps the others queued. Both ends of the range
// are included, and 0, 0 means no range at all.
Taken TakeAll(HWND filter, UINT filterMin, UINT filterMax) {
    Taken taken;
    MSG m{};
    while (PeekMessage(&m, filter, filterMin, filterMax, PM_REMOVE))
        taken.emplace_back(m.hwnd, m.message, m.wParam);
    return taken;
}

TEST_F(MessageQueueTest, PostedMessagesComeInOrderThroughTheirFilters) {
    ScopedClass cls;
    Recorder rec;
    HWND a = cls.Create(rec), b = cls.Create(rec);
    EXPECT_TRUE(PostMessage(a, WM_USER + 1, 1, 0));
    EXPECT_TRUE(PostMessage(b, WM_USER + 2, 2, 0));
    EXPECT_TRUE(PostMessage(nullptr, WM_USER + 3, 3, 0));  // a thread message
    EXPECT_TRUE(PostMessage(a, WM_APP + 4, 4, 0));
    EXPECT_TRUE(PostMessage(b, WM_USER + 5, 5, 0));
    EXPECT_TRUE(PostMessage(a, WM_USER + 6, 6, 0));

    // Message 4 also belongs to a, but WM_APP + 4 lies above this range and stays queued.
    EXPECT_EQ(TakeAll(a, WM_USER, WM_USER + 0xFF), (Taken{{a, WM_USER + 1, 1}, {a, WM_USER + 6, 6}}))
        << "one window, one range";
    // WM_USER + 5 is inside the range because WM_APP is far above WM_USER, while WM_USER + 2 falls
    // just below its start and is what remains for the last call.
    EXPECT_EQ(TakeAll(nullptr, WM_USER + 3, WM_APP + 4),
              (Taken{{nullptr, WM_USER + 3, 3}, {a, WM_APP + 4, 4}, {b, WM_USER + 5, 5}}))
        << "a range over every window and the thread messages";
    EXPECT_EQ(TakeAll(a, 0, 0), Taken{}) << "a window filter never takes thread messages";
    EXPECT_EQ(TakeAll(nullptr, 0, 0), (Taken{{b, WM_USER + 2, 2}}));
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(MessageQueueTest, PeekWithoutRemovalLeavesTheMessage) {
    ScopedClass cls;
    Recorder rec;
    HWND hwnd = cls.Create(rec);
    PostMessage(hwnd, WM_USER, 7, 70);
    PostMessage(hwnd, WM_USER + 1, 8, 80);
    MSG m{};
    // Both rounds must see the same oldest message, since neither takes it; PM_NOYIELD makes no
    // difference.
    for (UINT flags : {PM_NOREMOVE, PM_NOREMOVE | PM_NOYIELD}) {
        ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, flags));
        EXPECT_EQ(m.hwnd, hwnd);
        EXPECT_EQ(m.message, WM_USER);
        EXPECT_EQ(m.lParam, 70);
    }
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(rec.Count(WM_USER), 0u) << "taking a message does not dispatch it";
    DestroyWindow(hwnd);
}

TEST_F(MessageQueueTest, QuitComesOnceThePostedMessagesAreTaken) {
    ScopedClass cls;
    Recorder rec;
    HWND hwnd = cls.Create(rec);
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    // Quit is remembered as a state of the thread and not as an entry in the queue, so it is
    // reported only when no posted message is left.
    PostQuitMessage(3);
    PostMessage(nullptr, WM_USER + 2, 0, 0);
    MSG m{};
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER + 2) << "posted after the quit, taken before it";

    EXPECT_FALSE(PeekMessage(&m, hwnd, 0, 0, PM_NOREMOVE)) << "a thread message, not the window's";
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE)) << "no range hides it";
    EXPECT_EQ(m.message, WM_QUIT);
    // Returns 0 for WM_QUIT, the value that ends a message loop, with the exit code 3 in wParam.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << "taken once";

    // A WM_QUIT posted like any message keeps its place.
    PostMessage(nullptr, WM_QUIT, 5, 0);
    PostMessage(hwnd, WM_USER + 3, 0, 0);
    // This quit is an ordinary entry and comes before the message posted after it. Taking it does
    // not close the queue, so the next call still returns WM_USER + 3.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER + 3);
    DestroyWindow(hwnd);
}

TEST_F(MessageQueueTest, ThreadMessagesNeedTheThreadsQueue) {
    Event ready, bystanderReady, release;
    DWORD withQueue = 0, withoutQueue = 0;
    MSG got{};
    // Starts at -1 so that the 0 checked later must come from DispatchMessage.
    LRESULT dispatched = -1;
    std::thread receiver([&] {
        withQueue = GetCurrentThreadId();
        MSG m{};
        PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
        // Signalled only after the peek, because a post to this thread would fail until its queue
        // exists.
        ready.Set();
        EXPECT_EQ(GetMessage(&got, nullptr, 0, 0), 1);
        // A thread message has no window, so there is no procedure to call and the result is 0.
        dispatched = DispatchMessage(&got);
        EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    });
    std::thread bystander([&] {
        withoutQueue = GetCurrentThreadId();
        bystanderReady.Set();
        // Keeps the thread alive while the main thread posts to it, so the failure is due to the
        // missing queue and not to an ended thread.
        release.Wait();
    });
    ready.Wait();
    EXPECT_TRUE(PostThreadMessage(withQueue, WM_APP + 9, 9, 90));
    EXPECT_TRUE(PostThreadMessage(withQueue, WM_QUIT, 0, 0));
    receiver.join();
    EXPECT_EQ(got.hwnd, nullptr);
    EXPECT_EQ(got.message, WM_APP + 9);
    EXPECT_EQ(got.lParam, 90);
    EXPECT_EQ(dispatched, 0);
    EXPECT_FALSE(PostThreadMessage(withQueue, WM_APP, 0, 0)) << "the thread has gone";
    bystanderReady.Wait();
    EXPECT_FALSE(PostThreadMessage(withoutQueue, WM_APP, 0, 0)) << "alive, but never asked for a queue";
    release.Set();
    bystander.join();
}

TEST_F(MessageQueueTest, DispatchCallsOnlyTheProcedureOfAWindowOfThisThread) {
    ScopedClass cls;
    Recorder rec;
    rec.handler = Answer;
    HWND mine = cls.Create(rec);
    // Filled by hand and never queued: dispatching needs only the window and the parameters, here
    // 2 * 100 + 5 = 205.
    MSG m{mine, kAsk, 2, 5, 0, {}};
    EXPECT_EQ(DispatchMessage(&m), 205);
    EXPECT_EQ(DispatchMessage(nullptr), 0);
    // False because kAsk is not a key message.
    EXPECT_FALSE(TranslateMessage(&m));

    Event created, done;
    HWND theirs = nullptr;
    std::thread other([&] {
        theirs = cls.Create(rec);
        created.Set();
        // The window stays alive during the foreign dispatch, so the 0 is due to its thread and
        // not to a dead handle.
        done.Wait();
        DestroyWindow(theirs);
    });
    created.Wait();
    MSG foreign{theirs, kAsk, 1, 1, 0, {}};
    EXPECT_EQ(DispatchMessage(&foreign), 0) << "its procedure runs on its own thread only";
    done.Set();
    other.join();
    // Both windows share the recorder, so a count of 1 shows that the foreign dispatch ran
    // nothing.
    EXPECT_EQ(rec.Count(kAsk), 1u);
    DestroyWindow(mine);
}

TEST_F(MessageQueueTest, RegisteredMessagesAreOneNumberPerNameProcessWide) {
    const UINT pageReady = RegisterWindowMessage("VyrTest.PageReady");
    // Registered messages are numbered from 0xC000 to 0xFFFF, above the WM_USER and WM_APP ranges.
    EXPECT_GE(pageReady, 0xC000u);
    EXPECT_LE(pageReady, 0xFFFFu);
    // Upper and lower case make no difference to the name.
    EXPECT_EQ(RegisterWindowMessage("vyrtest.PAGEREADY"), pageReady);
    EXPECT_NE(RegisterWindowMessage("VyrTest.Other"), pageReady);
    // Zero is the failure value, here for a missing or empty name.
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);

    // Threads that register a new name at the same time agree on its number.
    UINT seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes its own element, and the values are read only after the joins.
    for (UINT& s : seen) threads.emplace_back([&s] { s = RegisterWindowMessage("VyrTest.Concurrent"); });
    for (auto& t : threads) t.join();
    for (UINT s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(RegisterWindowMessage("VyrTest.Concurrent"), seen[0]);
}

// A global because a timer procedure is a plain function with no parameter for test data; the test
// that uses it clears it first.
std::vector<std::tuple<HWND, UINT, UINT_PTR>> g_timerCalls;

void RecordTimer(HWND hwnd, UINT message, UINT_PTR id, DWORD) { g_timerCalls.emplace_back(hwnd, message, id); }

TEST_F(MessageQueueTest, WindowTimersArriveAsWmTimerForTheWindow) {
    ScopedClass cls;
    Recorder rec;
    HWND hwnd = cls.Create(rec);
    EXPECT_EQ(SetTimer(hwnd, 7, 10, nullptr), 7u);
    EXPECT_EQ(SetTimer(hwnd, 0, 10, nullptr), 0u) << "a window timer needs an id";
    MSG m{};
    // Blocks until the 10 ms timer is due; the window filter lets its WM_TIMER through.
    ASSERT_EQ(GetMessage(&m, hwnd, 0, 0), 1);
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, hwnd);
    EXPECT_EQ(m.wParam, 7u);
    // lParam carries the timer procedure, so without one it is 0 and dispatching goes to the
    // window's own procedure.
    EXPECT_EQ(m.lParam, 0);
    DispatchMessage(&m);
    const auto ticks = rec.Of(WM_TIMER);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].wParam, 7u);
    EXPECT_TRUE(KillTimer(hwnd, 7));
    // The first call removed the timer, so a second has nothing to remove and reports that.
    EXPECT_FALSE(KillTimer(hwnd, 7));
    DestroyWindow(hwnd);
}

TEST_F(MessageQueueTest, ThreadTimersCallTheirProcedureOnlyWhileTheyLive) {
    g_timerCalls.clear();
    // Without a window the id argument is not used; the call makes up an id and returns it.
    const UINT_PTR id = SetTimer(nullptr, 0, 10, RecordTimer);
    ASSERT_NE(id, 0u);
    // Shows that a second timer gets its own id. Its period is a hundred times longer, so that the
    // first one is due first.
    const UINT_PTR second = SetTimer(nullptr, 0, 1000, nullptr);
    EXPECT_NE(second, id);
    MSG m{};
    ASSERT_EQ(GetMessage(&m, nullptr, WM_TIMER, WM_TIMER), 1);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.wParam, id);
    EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(&RecordTimer));
    DispatchMessage(&m);
    ASSERT_EQ(g_timerCalls.size(), 1u);
    EXPECT_EQ(g_timerCalls[0], std::make_tuple(HWND{}, WM_TIMER, id));

    EXPECT_TRUE(KillTimer(nullptr, id));
    // The message still holds the procedure's address, but its timer is gone. DispatchMessage must
    // therefore look for a live timer and not just call the address it finds in lParam.
    DispatchMessage(&m);
    MSG forged{nullptr, WM_TIMER, 1, reinterpret_cast<LPARAM>(&RecordTimer), 0, {}};
    DispatchMessage(&forged);
    EXPECT_EQ(g_timerCalls.size(), 1u) << "a killed or made-up timer calls nothing";
    EXPECT_TRUE(KillTimer(nullptr, second));
}

TEST_F(MessageQueueTest, AnExpiredTimerWaitsBehindPostedMessages) {
    ScopedClass cls;
    Recorder rec;
    HWND hwnd = cls.Create(rec);
    ASSERT_EQ(SetTimer(hwnd, 1, 10, nullptr), 1u);
    // Waits until the timer is due without taking it, so that the message posted next is certainly
    // the later of the two.
    ASSERT_EQ(MsgWaitForMessages(INFINITE, QS_TIMER), WAIT_OBJECT_0);
    PostMessage(hwnd, WM_USER, 0, 0);
    MSG m{};
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
    // The posted message came first although the timer was due before it; WM_TIMER is reported
    // once no posted message is left.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << "PM_NOREMOVE left it due";
    EXPECT_EQ(m.message, WM_TIMER);
    DestroyWindow(hwnd);
    EXPECT_FALSE(KillTimer(hwnd, 1)) << "the timer went with the window";
}

TEST_F(MessageQueueTest, TimersAndFiltersBelongToTheCallingThread) {
    ScopedClass cls;
    Recorder rec;
    Event created, done;
    HWND theirs = nullptr;
    std::thread other([&] {
        theirs = cls.Create(rec);
        created.Set();
        // Holds the other thread and its window alive, so the refusals below are about ownership
        // and not about a dead handle.
        done.Wait();
        DestroyWindow(theirs);
    });
    created.Wait();
    EXPECT_EQ(SetTimer(theirs, 1, 10, nullptr), 0u);
    EXPECT_FALSE(KillTimer(theirs, 1));
    MSG m{};
    // -1 reports an error and is not zero, which is why a loop has to test for a result above 0.
    EXPECT_EQ(GetMessage(&m, theirs, 0, 0), -1);
    EXPECT_FALSE(PeekMessage(&m, theirs, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
    done.Set();
    other.join();
}

// A loop that waits for one window's messages must not wait forever once a
// sent WM_CLOSE has destroyed that window.
TEST_F(MessageQueueTest, GetMessageForAWindowEndsWhenTheWindowGoes) {
    ScopedClass cls;
    Recorder rec;
    Event created;
    HWND hwnd = nullptr;
    // Starts at a value GetMessage does not return, so the check for -1 proves that the call came
    // back.
    BOOL got = 99;
    std::thread owner([&] {
        hwnd = cls.Create(rec);
        created.Set();
        MSG m{};
        // WM_CLOSE is run inside this wait and its default handling destroys the window, so the
        // filter then names a window that no longer exists.
        got = GetMessage(&m, hwnd, 0, 0);
    });
    created.Wait();
    EXPECT_EQ(SendMessage(hwnd, WM_CLOSE, 0, 0), 0);
    owner.join();
    EXPECT_EQ(got, -1);
    EXPECT_EQ(rec.Count(WM_NCDESTROY), 1u);
}

TEST_F(MessageQueueTest, WaitForSentMessagesReturnsZeroWhenNothingCame) {
    MSG m{};
    PostMessage(nullptr, WM_USER, 0, 0);
    // A timeout of 0 only looks, and the call below waits up to 1 ms; both return 0 because no
    // thread has sent anything.
    EXPECT_EQ(WaitForSentMessages(0), 0u) << "posted messages do not count";
    EXPECT_EQ(WaitForSentMessages(1), 0u);
    // The mask decides what ends the wait: the posted message does not count for QS_SENDMESSAGE,
    // but satisfies QS_POSTMESSAGE at once.
    EXPECT_EQ(MsgWaitForMessages(0, QS_SENDMESSAGE), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMessages(0, QS_POSTMESSAGE), WAIT_OBJECT_0);
    EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) << "and they stay";
}

}  // namespace
