// The exports of a data source module: DS_Entry (export ordinal 1), the
// ordinal table the module loader reads, and DllMain, which tells the
// source where its module lies (its configuration file is beside it).
#pragma once

#include <type_traits>

#include "platform/base/module.h"
#include "twain/sources/common/source_config.h"
#include "twain/twain_protocol.h"

#define VYR_DS_EXPORT __attribute__((visibility("default")))

// source: an expression giving the module's one DataSource object.
#define VYR_DATA_SOURCE_EXPORTS(source)                                                                          \
    extern "C" VYR_DS_EXPORT const char* const VyrExportOrdinals[] = {"DS_Entry", nullptr};                      \
    extern "C" VYR_DS_EXPORT BOOL DllMain(HMODULE module, DWORD reason, void*) {                                 \
        if (reason == DLL_PROCESS_ATTACH) vyrds::RememberOwnModule(GetModuleFileName(module));                   \
        return 1;                                                                                                \
    }                                                                                                            \
    extern "C" VYR_DS_EXPORT TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, \
                                                TW_MEMREF data) {                                                \
        return (source).Entry(origin, dg, dat, msg, data);                                                       \
    }                                                                                                            \
    static_assert(std::is_same_v<decltype(&DS_Entry), DSENTRYPROC>)
