// Process-wide settings of the library, read from Pref.ini when the CVyrTw
// object is constructed. Written on the host's thread before the worker
// threads start; the workers only read them.
#pragma once

#include <string>

extern std::string g_strPrefIni;  // path of the settings file
extern int g_nAllocSize;          // smallest page block in bytes
extern int g_nSleepTime;          // milliseconds between polls and retries
extern int g_bDebug;              // debug log on
extern int g_nMemoryMode;         // 2 = fixed memory mode
extern int g_nMemorySize;         // fixed pool size in megabytes
extern int g_nJpegQuality;        // quality of the JPEG output
extern void* g_pFixedPool;        // the fixed memory pool, or null
extern int g_nFixedPoolSize;      // its size in bytes (computed even when it failed)
extern int g_bPoolReady;          // 1 once the pool exists

inline constexpr int kMemoryModeFixed = 2;
inline constexpr int kMegabyte = 1048576;

// Debug log call that is made only while the log is on.
#define VYR_LOG(...)                                      \
    do {                                                  \
        if (g_bDebug) CCommonFunc::WriteLog(__VA_ARGS__); \
    } while (0)
