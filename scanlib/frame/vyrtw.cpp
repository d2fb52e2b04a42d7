/*
 * Sets up and tears down the session object together with the process-wide settings. The
 * constructor fills the TWAIN identity, derives the settings path from the current directory,
 * reads the settings and, in the fixed memory mode, reserves the pool. That order is needed: each
 * read uses the path, and the pool size depends on the values read. The destructor closes the page
 * transfer first, writes two limited settings back and frees the pool last.
 */
#include "scanlib/frame/vyrtw.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/memory.h"
#include "platform/base/paths.h"
#include "platform/base/profile.h"
#include "platform/win/message_box.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/resource_ids.h"
#include "scanlib/frame/settings.h"

std::string g_strPrefIni;
int g_nAllocSize = 36 * kMegabyte;
int g_nSleepTime = 100;
int g_bDebug = 0;
int g_nMemoryMode = 1;
int g_nMemorySize = 36;
int g_nJpegQuality = 75;
void* g_pFixedPool = nullptr;
int g_nFixedPoolSize = 0;
int g_bPoolReady = 0;

namespace {

constexpr std::int64_t kWindows9xPoolLimit = 268330598;
constexpr int kMaxSleepTime = 1000;

int ReadPrefInt(const char* section, const char* key, int def) {
    return static_cast<int>(GetPrivateProfileInt(section, key, def, g_strPrefIni.c_str()));
}

// dst is a reference to the array, so sizeof gives its full size; longer text is cut and still
// ends in a null.
void CopyStr32(TW_STR32& dst, const char* src) { std::snprintf(dst, sizeof dst, "%s", src); }

// Sizes in bytes that the int settings hold; a huge value must not wrap.
int ClampToInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, INT_MAX)); }

}  // namespace

CVyrTw::CVyrTw() {
    const std::string cwd = GetCurrentDirectory();
    char oem[256] = "";
    CCommonFunc::GetOEMStr(oem, sizeof oem, cwd.c_str());
    FillIdentity(oem);

    g_strPrefIni = CCommonFunc::PrefIniPath(cwd.c_str());
    ReadSettings();
    if (g_nMemoryMode == kMemoryModeFixed) ReserveFixedPool();
}

void CVyrTw::FillIdentity(const char* oem) {
    const bool standard = oem[0] == '\0';
    AppID.Id = 1240;
    AppID.Version.MajorNum = 0;
    AppID.Version.MinorNum = 0;
    AppID.Version.Language = TWLG_USA;
    AppID.Version.Country = TWCY_USA;
    CopyStr32(AppID.Version.Info, "Oct.26.1999");
    AppID.ProtocolMajor = 1;
    AppID.ProtocolMinor = 7;
    AppID.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyStr32(AppID.Manufacturer, standard ? "VYR CORPORATION" : "KELVORA CORPORATION");
    CopyStr32(AppID.ProductFamily, standard ? "VYR W-10 Scanner" : "Kelvora");
    CopyStr32(AppID.ProductName, AppID.ProductFamily);
}

void CVyrTw::ReadSettings() {
    // Multiplied in 64 bits before the clamp: 4096 would wrap to 0 as an int but becomes INT_MAX
    // here; a negative value becomes 0.
    g_nAllocSize = ClampToInt(static_cast<std::int64_t>(ReadPrefInt("THREAD_INI", "AllocSize", 36)) * kMegabyte);
    // A longer pause would stall the writer for as long after every row;
    // shorter ones stay, the write-back raises them.
    g_nSleepTime = std::min(ReadPrefInt("THREAD_INI", "SleepTime", 100), kMaxSleepTime);
    g_bDebug = ReadPrefInt("DEBUG", "Debug", 0) != 0 ? 1 : 0;
    g_nMemoryMode = ReadPrefInt("MEMORY", "MemoryMode", 1);
    g_nMemorySize = ReadPrefInt("MEMORY", "MemorySize", 36);
    g_nJpegQuality = ReadPrefInt("JPEG", "Quality", 75);
}

void CVyrTw::ReserveFixedPool() {
    // Rounded down to whole megabytes by clearing the low 20 bits; the cap at INT64_MAX keeps the
    // cast from going negative.
    const std::int64_t freeMemory =
        static_cast<std::int64_t>(std::min<std::uint64_t>(GetAvailablePhysicalMemory(), INT64_MAX) & ~0xFFFFFull);
    std::int64_t size = std::min<std::int64_t>(static_cast<std::int64_t>(g_nMemorySize) * kMegabyte, freeMemory);
    if (size > kWindows9xPoolLimit && CCommonFunc::IsWindows9x() == 1) size = kWindows9xPoolLimit;
    // The pool holds at least one smallest block, even beyond the free memory: MemorySize 16 with
    // AllocSize 36 asks for 36 MB.
    if (g_nAllocSize >= size) size = g_nAllocSize;
    // The pool size is an int; a larger pool is cut to whole megabytes below 2 GB.
    g_nFixedPoolSize = size > INT_MAX ? (INT_MAX & ~0xFFFFF) : ClampToInt(size);

    g_pFixedPool = g_nFixedPoolSize > 0
                       ? VirtualAlloc(nullptr, static_cast<SIZE_T>(g_nFixedPoolSize), MEM_COMMIT, PAGE_READWRITE)
                       : nullptr;
    if (g_pFixedPool != nullptr) {
        g_bPoolReady = 1;
    } else {
        // g_nFixedPoolSize keeps the computed size after a failure, so test this flag or the
        // pointer, not the size.
        g_bPoolReady = 0;
        CCommonFunc::VyrMessageBox(nullptr, kIdsFixedPoolFailed, 0, MB_OK | MB_ICONEXCLAMATION);
    }
}

CVyrTw::~CVyrTw() {
    // A host that did not stop the worker threads: the reclaimer holds this
    // object and the writer may read the fixed pool.
    DoMemTranClose();
    // AllocSize is in megabytes in the file but in bytes after reading: 37748736 is written as 36,
    // and 0 as 1.
    const int allocMb = std::clamp(g_nAllocSize / kMegabyte, 1, 128);
    g_nAllocSize = allocMb;
    WritePrivateProfileString("THREAD_INI", "AllocSize", std::to_string(allocMb).c_str(), g_strPrefIni.c_str());

    // A pause of 20 ms was used as read during this run; it is stored as 100 for the next one.
    g_nSleepTime = std::clamp(g_nSleepTime, 100, kMaxSleepTime);
    WritePrivateProfileString("THREAD_INI", "SleepTime", std::to_string(g_nSleepTime).c_str(),
                              g_strPrefIni.c_str());

    BatchList.BatchListClear();

    if (g_nMemoryMode == kMemoryModeFixed && g_pFixedPool != nullptr) {
        VirtualFree(g_pFixedPool, 0, MEM_RELEASE);
        g_pFixedPool = nullptr;
        g_bPoolReady = 0;
    }
}

// Tells the configured mode only; it is 1 even when reserving the pool failed.
int CVyrTw::IsFixedMemoryMode() { return g_nMemoryMode == kMemoryModeFixed ? 1 : 0; }

void CVyrTw::SetCurrentDirectoryA(const char* dir) { strAppDir = dir != nullptr ? dir : ""; }
