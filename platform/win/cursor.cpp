/*
 * Hands out handles into a fixed table of system cursors and records the current one in an atomic
 * shared by the whole process. SetCursor swaps that value and tells the window-system hook only
 * when it really changed.
 */
#include "platform/win/cursor.h"

#include <atomic>

#include "platform/win/window_system.h"

struct HCURSOR__ {
    UINT id;
};

namespace {

HCURSOR__ g_systemCursors[] = {{32512}, {32514}};
std::atomic<HCURSOR> g_current{nullptr};

// Compares addresses without dereferencing the handle, so a stray pointer is refused unread.
bool IsSystemCursor(HCURSOR cursor) {
    for (auto& c : g_systemCursors)
        if (&c == cursor) return true;
    return false;
}

}  // namespace

HCURSOR LoadCursor(HINSTANCE instance, const char* cursorName) {
    const auto id = reinterpret_cast<std::uintptr_t>(cursorName);
    if (instance != nullptr || id > 0xFFFF) return nullptr;
    for (auto& c : g_systemCursors)
        if (c.id == id) return &c;
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    if (cursor != nullptr && !IsSystemCursor(cursor)) return nullptr;
    HCURSOR previous = g_current.exchange(cursor);
    const WindowSystemHooks* hooks = GetWindowSystemHooks();
    if (previous != cursor && hooks != nullptr && hooks->cursorChanged != nullptr)
        hooks->cursorChanged(GetCursorId(cursor));
    return previous;
}

HCURSOR GetCursor() { return g_current.load(); }

UINT GetCursorId(HCURSOR cursor) { return IsSystemCursor(cursor) ? cursor->id : 0; }
