// platform/win: the headless window and message layer of the Windows design —
// window classes and handles, one message queue per thread with
// Post/Send/Peek/Get/DispatchMessage and timers, registered messages,
// message boxes through a replaceable presenter, and cursors. The previewer's
// window system (platform/ui) and the scanning library build on it. Calls only
// platform/base and the C++ library.
#pragma once

#include "platform/win/cursor.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "platform/win/window_system.h"
