// Message queues: one per thread, made the first time the thread creates a
// window or calls a function of this header, and torn down when the thread
// exits (a sender still waiting on it gets 0).
//
// A message sent to a window of another thread waits in the owner's queue
// until the owner takes messages: GetMessage, PeekMessage, WaitMessage,
// WaitForSentMessages, or its own SendMessage to another thread. So a wait
// of the library that may hold up a sender (the UI thread waiting for the
// writer, which sends its notifications to the host window) must wait with
// WaitForSentMessages, never with a plain sleep.
#pragma once

#include "platform/base/win_types.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;  // GetTickCount() when posted
    POINT pt;    // always 0,0: no pointer headless
};

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;  // accepted, means nothing here

// Kinds of waiting input, for MsgWaitForMessages.
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;  // posted messages and a pending quit
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_ALLINPUT = QS_POSTMESSAGE | QS_TIMER | QS_SENDMESSAGE;

// Queues a message for hwnd's thread; hwnd null posts a thread message to
// the calling thread. FALSE for an invalid window or a full queue (10000).
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE when the thread has no queue (yet or any more).
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// Same thread: calls the window procedure at once. Other thread: waits until
// the owner takes the message and returns its procedure's result, delivering
// messages sent to this thread meanwhile (so two threads may send to each
// other). 0 for an invalid window, or when the window is destroyed or its
// thread exits before the message is taken.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// TRUE while the calling thread's procedure handles a message sent from
// another thread.
BOOL InSendMessage();

// Delivers waiting sent messages, then takes the oldest posted message for
// hwnd (null: any window of the thread and thread messages) within
// [filterMin, filterMax] (both 0: all), waiting for one. After the posted
// messages come a PostQuitMessage (for a null hwnd only, whatever the range)
// and then expired timers. Returns 0 for WM_QUIT, -1 for a null msg or an
// hwnd that is not a live window of this thread (also when the window goes
// while GetMessage waits), else 1.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// The same without waiting; TRUE when a message (WM_QUIT included) was
// retrieved. PM_NOREMOVE leaves it where it is.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Delivers waiting sent messages and returns once a posted message, a quit
// or an expired timer is waiting (whether or not it was seen before).
BOOL WaitMessage();

// Calls the procedure of the message's window (a window of this thread) and
// returns its result; thread messages give 0. A WM_TIMER whose lParam is the
// TIMERPROC of one of this thread's timers calls that instead.
LRESULT DispatchMessage(const MSG* msg);
// A WM_KEYDOWN whose lParam carries the character the key produced (above
// bit kKeyCharShift, where a 32-bit lParam has no bits) posts WM_CHAR with
// it and returns TRUE; anything else FALSE.
inline constexpr int kKeyCharShift = 32;
BOOL TranslateMessage(const MSG* msg);

// GetMessage returns 0 with wParam = exitCode once no posted message within
// its filter is left.
void PostQuitMessage(int exitCode);

// 0xC000..0xFFFF, the same for the same name (without regard to case) in
// the whole process; 0 for a null or empty name.
UINT RegisterWindowMessage(const char* name);

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// A window timer (hwnd of this thread, id not 0) is replaced by a second
// SetTimer of the same id and returns id; a thread timer (hwnd null) gets a
// new id unless id names one of this thread's thread timers. WM_TIMER is
// generated when the thread takes messages and none is posted; expiries it
// missed fold into one. elapse is clamped to 10 ms .. 0x7FFFFFFF ms.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// For the library's waits: delivers the sent messages waiting for this
// thread; if there were none, waits up to timeoutMs (INFINITE: no limit) for
// one and delivers it. Returns how many were delivered (0: the time ran out).
// A wait that polls a flag calls it where it would sleep, e.g.
//     while (!slotFree) WaitForSentMessages(10);
DWORD WaitForSentMessages(DWORD timeoutMs);

// Waits up to timeoutMs until input of the kinds in wakeMask (QS_ values) is
// waiting for this thread, without delivering or removing anything.
// WAIT_OBJECT_0 or WAIT_TIMEOUT.
DWORD MsgWaitForMessages(DWORD timeoutMs, DWORD wakeMask);
