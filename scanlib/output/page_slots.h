// The three page slots that the transfer engine fills and the writer thread
// empties, and the process-wide state around them.
//
// Fields that one thread writes while another reads them are atomics; the
// engine publishes with release stores (bytes before nMemIndex, the
// hand-over block before nMemThreadActive, the final size before
// bMemTranDone), the readers load with acquire.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/base/thread.h"
#include "platform/base/win_types.h"
#include "scanlib/output/page_target.h"
#include "scanlib/output/pdf_writer.h"
#include "scanlib/output/tiff_writer.h"

inline constexpr int kPageSlots = 3;
inline constexpr int kSlotNameSize = 1024;
inline constexpr int kLastFileSize = 260;
inline constexpr int kReleaseAll = 3;  // release bits that free a slot

// What the writer needs to know of a page, written by the engine before it
// hands the slot over.
struct SlotHandOver {
    int bSynchroMode = 0;
    int nOffsetTop = 0;     // millimetres
    int nOffsetBottom = 0;  // millimetres
    int nBytesPerRow = 0;   // of the first block
    int nFileType = 0;
    HWND hWndNotify = nullptr;
    int nCompression = 0;
    int nResolution = 0;
    int bFixedName = 0;
    char szNextName[kSlotNameSize] = {};
    char szTempName[kSlotNameSize] = {};
};

struct TwainParam {
    std::atomic<HGLOBAL> hMem{nullptr};  // the page's movable block (dynamic mode)
    std::atomic<int> nMemIndex{0};       // page bytes stored so far
    int nMemNext = -1;                   // capacity of the block; -1 = none yet
    std::atomic<int> nMemRowCount{0};    // rows received, skipped top rows included
    std::atomic<int> nMemWidth{0};       // pixels, final at the end of the page
    std::atomic<int> nMemHeight{0};      // rows; -1 while the length is open
    std::atomic<int> nMemBytesPerRow{0};
    std::atomic<int> bMemLocked{0};
    std::atomic<int> bMemTranDone{0};      // the last row is stored
    std::atomic<int> nMemThreadActive{0};  // handed to the writer
    std::atomic<int> nMemCancel{0};        // the writer must abandon the slot
    std::atomic<std::uint8_t*> pMemData{nullptr};
    int nMemOffsetDotTop = 0;          // rows left out at the top
    int nMemOffsetDotBottom = 0;       // rows blanked or cut at the bottom
    std::atomic<int> nMemFreeFlag{0};  // release bits; 3 = free the memory
    std::atomic<int> bMemWriting{0};   // the writer works on the slot
    std::atomic<int> bMemSynchro{0};   // 1 = synchro, 0 = fixed form
    TiffWriter tiffWriter;
    PdfWriter pdfWriter;
    // The page's file: set up by CreateImageFile, committed by the writer,
    // abandoned by the writer's error end, CancelScan or a failed start.
    PageTarget target;
    SlotHandOver handOver;
    int nHeight = 0;                   // rows written by the CALS, RTL and PDF writers
    int nImageWidth = 0;               // width reported by the source
    std::atomic<int> nRowsWritten{0};  // rows the writer has handed to the file
    // The length the source told at the page's start; -1 while it is open.
    std::atomic<int> nAnnouncedLength{0};
    // Rows at the end of the stored data that the writer must not read yet
    // because the end of the page will blank them (fixed form mode).
    std::atomic<int> nHoldBackRows{0};
    // The engine is transferring a page into the slot: its memory must stay.
    std::atomic<int> bMemFilling{0};
};

extern TwainParam g_TwainParam[kPageSlots];
extern std::atomic<int> g_nMemPos;          // slot of the current page; -1 = none yet
extern std::atomic<int> g_bSleepOn;         // a transfer runs: the writer pauses between rows
extern std::atomic<int> g_bFirstBlock;      // the current page is not yet handed over
extern std::atomic<int> g_bCancelTransfer;  // the host asked to drop the page in transfer
extern std::atomic<int> g_bStopThreads;     // the worker threads end
extern std::atomic<int> g_bFileWriteError;  // a file could not be written
extern std::atomic<int> g_bWriterRunning;   // the writer thread is alive
extern CriticalSection g_csMemTran;         // the block may move only outside it
extern char g_szLastFile[kLastFileSize];    // path announced with MSG_PAGE_STORED

// The temporary file of a slot in the application directory.
inline std::string SlotTempPath(const std::string& appDir, int slot) {
    return appDir + "/VyrScan" + std::to_string(slot) + ".tmp";
}

// Bit i set when the writer works on slot i.
inline unsigned WritingSlots() {
    unsigned bits = 0;
    for (int i = 0; i < kPageSlots; ++i)
        if (g_TwainParam[i].bMemWriting.load()) bits |= 1u << i;
    return bits;
}

// The next slot after slot, and the one before it, round robin.
inline int NextSlot(int slot) { return slot + 1 >= kPageSlots ? 0 : slot + 1; }
inline int PreviousSlot(int slot) { return slot <= 0 ? kPageSlots - 1 : slot - 1; }

// The writer thread and the reclaimer thread.
class CVyrTw;
unsigned DoMemThreadWatchProc();
// One page: 0 finished, 1 cancelled, -1 write error.
int DoMemThreadWatch(int slot);
unsigned DoMemFreeWatchProc(CVyrTw* owner);

// The engine wakes the writer thread when it hands a slot over (or the
// threads are to stop), so that the writer starts on a page at once rather
// than at its next poll.
void NotifyWriter();
// Returns after a notification, or after ms at the latest.
void WaitForWriterNotice(unsigned ms);
// The engine stored rows, ended or cancelled a page: the writer that has
// caught up wakes at once. It reads RowNotices before it looks at the slot,
// then waits for a later notice, ms at the longest.
void NotifyRows();
unsigned long RowNotices();
void WaitForRows(unsigned long seen, unsigned ms);
// A slot's release bits or its users changed: the reclaimer looks again.
// As for the rows: read the count, look, wait for a later one.
void NotifyReclaimer();
unsigned long ReclaimNotices();
void WaitForReclaimNotice(unsigned long seen, unsigned ms);
