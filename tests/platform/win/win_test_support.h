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
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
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
        std::lock_guard lock(mutex_);
        log_.push_back(r);
    }
    std::vector<Received> Of(UINT message) const {
        std::lock_guard lock(mutex_);
        std::vector<Received> out;
        for (const auto& r : log_)
            if (r.message == message) out.push_back(r);
        return out;
    }
    std::vector<UINT> Messages() const {
        std::lock_guard lock(mutex_);
        std::vector<UINT> out;
        for (const auto& r : log_) out.push_back(r.message);
        return out;
    }
    std::vector<std::pair<HWND, UINT>> Sequence() const {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<HWND, UINT>> out;
        for (const auto& r : log_) out.emplace_back(r.hwnd, r.message);
        return out;
    }
    std::size_t Count(UINT message) const { return Of(message).size(); }
    void Clear() {
        std::lock_guard lock(mutex_);
        log_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Received> log_;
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
    ScopedClass() : name_("VyrTestWindow" + std::to_string(next_++)) {
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.cbWndExtra = kWindowExtra;
        wc.lpszClassName = name_.c_str();
        atom_ = RegisterClass(&wc);
        EXPECT_NE(atom_, 0);
    }
    ~ScopedClass() { UnregisterClass(name_.c_str(), nullptr); }
    ScopedClass(const ScopedClass&) = delete;
    ScopedClass& operator=(const ScopedClass&) = delete;

    const char* name() const { return name_.c_str(); }
    ATOM atom() const { return atom_; }

    HWND Create(Recorder& recorder, HWND parent = nullptr, DWORD style = WS_OVERLAPPEDWINDOW,
                const char* title = "") const {
        return CreateWindowEx(0, name_.c_str(), title, style, 10, 20, 300, 200, parent, nullptr, nullptr,
                              &recorder);
    }

private:
    static inline std::atomic<int> next_{1};
    std::string name_;
    ATOM atom_ = 0;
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
