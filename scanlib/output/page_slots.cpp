#include "scanlib/output/page_slots.h"

TwainParam g_TwainParam[kPageSlots];
std::atomic<int> g_nMemPos{-1};
std::atomic<int> g_bSleepOn{0};
std::atomic<int> g_bFirstBlock{0};
std::atomic<int> g_bStopThreads{0};
std::atomic<int> g_bFileWriteError{0};
std::atomic<int> g_bWriterRunning{0};
CriticalSection g_csMemTran;
char g_szLastFile[kLastFileSize];
