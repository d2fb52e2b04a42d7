// VyrTwain: the scanning library. A host constructs one CVyrTw, gives it its
// application directory, and drives the scan through its exported
// operations; CCommonFunc offers the shared helpers.
//
// A host starts the library with LoadVyrTwain() from its application
// directory (the current directory at that moment): it loads the language
// resource module and fails, after a message box, when there is none.
//
// The library is built with hidden symbols: what this header and the ones
// it includes mark VYRTWAIN_API is all a host can call.
#pragma once

#include <string>

#include "platform/base/win_types.h"
#include "scanlib/acquire/batch_file_ctrl.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/vyrtwain_api.h"

// The library's own module handle after a successful start, or null.
VYRTWAIN_API HMODULE LoadVyrTwain();
VYRTWAIN_API void UnloadVyrTwain(HMODULE library);

// What the library took from Pref.ini (or its defaults) when the CVyrTw
// object was constructed, as a copy: a host shows it but cannot change it.
struct VyrTwainSettings {
    std::string prefIni;     // the settings file (it may be absent)
    int allocSizeBytes = 0;  // smallest page block
    int sleepTimeMs = 0;
    bool debug = false;
    int memoryMode = 0;
    bool fixedMemory = false;  // memory mode 2: one fixed pool
    int memorySizeMb = 0;
    int fixedPoolBytes = 0;
    bool poolReserved = false;
    int jpegQuality = 0;
};
VYRTWAIN_API VyrTwainSettings GetVyrTwainSettings();
