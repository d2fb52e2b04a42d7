// Loading code modules (shared objects) the Windows way: a module may export
// "DllMain", which is called on the first load and the last free, and whose
// refusal at load makes the load fail; entries are found by name or by
// export ordinal.
#pragma once

#include <string>

#include "platform/base/win_types.h"

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;

// Signature of a module's optional "DllMain".
using DllMainProc = BOOL (*)(HMODULE module, DWORD reason, void* reserved);

// Name of the optional export that lists a module's entries by ordinal: a
// null-terminated array of names, ordinal 1 first.
inline constexpr const char* kExportOrdinalTable = "VyrExportOrdinals";

HMODULE LoadLibrary(const char* path);
BOOL FreeLibrary(HMODULE module);
void* GetProcAddress(HMODULE module, const char* name);
void* GetProcAddress(HMODULE module, WORD ordinal);
// Path the module was loaded from.
std::string GetModuleFileName(HMODULE module);
// Why the last LoadLibrary of this thread failed.
std::string GetLastModuleError();
