// The Qt 6 Widgets backend of the window system: real top-level windows
// with a menu bar built from the window's menu (the accelerator keys shown
// beside the items and handled as keys), real scroll bars, the framebuffer
// painted as it is, dialogs laid out from their templates (dialog units
// from the template's font), Qt's own file dialogs with the filters, drops
// from the desktop, and message boxes. Also runs on Qt's offscreen
// platform. This header has no Qt type in it: only platform/ui/qt includes
// Qt.
#pragma once

#include "platform/ui/backend.h"

// A display to show windows on: DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM is set.
bool QtDisplayAvailable();

// Makes the application object and installs the backend and its message
// boxes. False (nothing installed) when Qt cannot start. When no platform
// of Qt can start (none connects to its display), says so on standard
// error and ends the process with status 2 (Qt itself would abort).
bool StartQtBackend(int& argc, char** argv);
// Puts the backend that was installed before back and ends Qt.
void StopQtBackend();
// Whether Qt runs on its Wayland platform.
bool QtOnWayland();
