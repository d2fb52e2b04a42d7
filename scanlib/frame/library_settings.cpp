// The settings as a host may see them.
#include "scanlib/frame/settings.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/vyrtwain.h"

// The values are read at the time of the call. fixedMemory comes from the same test that
// StoreBlock uses, so it shows the mode in effect beside the raw memoryMode.
VyrTwainSettings GetVyrTwainSettings() {
    VyrTwainSettings s;
    s.prefIni = g_strPrefIni;
    s.allocSizeBytes = g_nAllocSize;
    s.sleepTimeMs = g_nSleepTime;
    s.debug = g_bDebug != 0;
    s.memoryMode = g_nMemoryMode;
    s.fixedMemory = CVyrTw::IsFixedMemoryMode() != 0;
    s.memorySizeMb = g_nMemorySize;
    s.fixedPoolBytes = g_nFixedPoolSize;
    s.poolReserved = g_bPoolReady != 0;
    s.jpegQuality = g_nJpegQuality;
    return s;
}
