// Windows whose procedure records what it receives, a class per test, a
// one-shot event for sequencing threads, and a fixture that leaves the main
// thread's queue empty.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/thread.h"
#include "platform/win/win.h"

class Event {
public:
    void Set() {
        {
            std::lock_guard lock(m_mutex);
            m_set = true;
        }
        m_cv.notify_all();
    }
    void Wait() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
    bool inSend;
};

// What one or more windows received; its address is their creation
// parameter. handler may answer a message instead of DefWindowProc.
class Recorder {
public:
    std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> handler;

    void Add(const Received& r) {
        std::lock_guard lock(m_mutex);
        m_log.push_back(r);
    }
    std::vector<Received> Of(UINT message) const {
        std::lock_guard lock(m_mutex);
        std::vector<Received> out;
        for (const auto& r : m_log)
            if (r.message == message) out.push_back(r);
        return out;
    }
    std::vector<UINT> Messages() const {
        std::lock_guard lock(m_mutex);
        std::vector<UINT> out;
        for (const auto& r : m_log) out.push_back(r.message);
        return out;
    }
    std::vector<std::pair<HWND, UINT>> Sequence() const {
        std::lock_guard lock(m_mutex);
        std::vector<std::pair<HWND, UINT>> out;
        for (const auto& r : m_log) out.emplace_back(r.hwnd, r.message);
        return out;
    }
    std::size_t Count(UINT message) const { return Of(message).size(); }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_log.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Received> m_log;
};

// The recorder lives in the window's extra bytes, so GWLP_USERDATA stays free
// for the tests.
inline constexpr int kRecorderOffset = 0;
inline constexpr int kWindowExtra = 2 * static_cast<int>(sizeof(LONG_PTR));

inline LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        SetWindowLongPtr(hwnd, kRecorderOffset, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongPtr(hwnd, kRecorderOffset));
    if (recorder == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
    recorder->Add({hwnd, message, wParam, lParam, GetCurrentThreadId(), InSendMessage() != 0});
    if (recorder->handler)
        if (auto answer = recorder->handler(hwnd, message, wParam, lParam)) return *answer;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// A window class of its own, so that tests do not meet each other's windows.
class ScopedClass {
public:
    ScopedClass() : m_name("VyrTestWindow" + std::to_string(m_next++)) {
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.cbWndExtra = kWindowExtra;
        wc.lpszClassName = m_name.c_str();
        m_atom = RegisterClass(&wc);
        EXPECT_NE(m_atom, 0);
    }
    ~ScopedClass() { UnregisterClass(m_name.c_str(), nullptr); }
    ScopedClass(const ScopedClass&) = delete;
    ScopedClass& operator=(const ScopedClass&) = delete;

    const char* name() const { return m_name.c_str(); }
    ATOM atom() const { return m_atom; }

    HWND Create(Recorder& recorder, HWND parent = nullptr, DWORD style = WS_OVERLAPPEDWINDOW,
                const char* title = "") const {
        return CreateWindowEx(0, m_name.c_str(), title, style, 10, 20, 300, 200, parent, nullptr, nullptr,
                              &recorder);
    }

private:
    static inline std::atomic<int> m_next{1};
    std::string m_name;
    ATOM m_atom = 0;
};

// Leaves nothing behind in the main thread's queue for the next test.
class WinTest : public ::testing::Test {
protected:
    void TearDown() override {
        MSG m{};
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
};
