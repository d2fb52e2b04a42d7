// VyrTwain: the scanning library. A host constructs one CVyrTw, gives it its
// application directory, and drives the scan through its exported
// operations; CCommonFunc offers the shared helpers.
//
// A host starts the library with LoadVyrTwain() from its application
// directory (the current directory at that moment): it loads the language
// resource module and fails, after a message box, when there is none.
#pragma once

#include "platform/base/win_types.h"
#include "scanlib/acquire/batch_file_ctrl.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/vyrtw.h"

// The library's own module handle after a successful start, or null.
HMODULE LoadVyrTwain();
void UnloadVyrTwain(HMODULE library);
