// Texts of the language resource module that is current for the process.
#pragma once

#include <string>

#include "platform/base/win_types.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/settings.h"

// The string id, up to 1024 bytes; empty when the module lacks it.
std::string LoadResourceText(UINT id);

// A printf format of the module whose conversions are exactly the given
// ones in order (e.g. "d lu"), so that the arguments the caller passes fit;
// empty when the text differs.
std::string LoadResourceFormat(UINT id, const char* conversions);

// A debug log entry whose format comes from the module; dropped when the
// module's text has other conversions than the arguments.
template <typename... Args>
void VyrLogResource(UINT id, const char* conversions, Args... args) {
    if (!g_bDebug) return;
    const std::string format = LoadResourceFormat(id, conversions);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    if (!format.empty()) CCommonFunc::WriteLog(format.c_str(), args...);
#pragma GCC diagnostic pop
}
