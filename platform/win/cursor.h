// Cursors. There is no pointer headless: the current cursor is recorded so
// that tests and a window-system backend can read it.
#pragma once

#include <cstdint>

#include "platform/base/win_types.h"

struct HCURSOR__;
using HCURSOR = HCURSOR__*;

// System cursor names, as integer resource names.
inline const char* const IDC_ARROW = reinterpret_cast<const char*>(std::uintptr_t{32512});
inline const char* const IDC_WAIT = reinterpret_cast<const char*>(std::uintptr_t{32514});

// System cursors only (instance null); the same handle every time. Null for
// an unknown name or an application cursor.
HCURSOR LoadCursor(HINSTANCE instance, const char* cursorName);

// Makes cursor current (null: none) and returns the previous one; a handle
// that LoadCursor did not return is refused (null) and changes nothing.
// Process-wide; a window system shows it (window_system.h).
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// The system cursor number of a handle (32512 for IDC_ARROW), 0 for null or
// a handle that is not a cursor. For backends and tests.
UINT GetCursorId(HCURSOR cursor);
