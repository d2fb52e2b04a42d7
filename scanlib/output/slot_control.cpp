// The small operations around the page slots: reset, release, free, the
// waits of the host thread, and the queries the host makes.
#include <unistd.h>

#include <cstdio>

#include "platform/base/memory.h"
#include "platform/base/thread.h"
#include "platform/win/message_queue.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/settings.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/output/page_slots.h"

namespace {

bool ValidSlot(int slot) { return slot >= 0 && slot < kPageSlots; }

}  // namespace

void CVyrTw::DoMemTranInitData(int slot) {
    if (!ValidSlot(slot)) return;
    TwainParam& p = g_TwainParam[slot];
    p.hMem.store(nullptr);
    p.nMemIndex.store(0);
    p.nMemNext = -1;
    p.nMemRowCount.store(0);
    p.nMemHeight.store(0);
    p.nMemBytesPerRow.store(0);
    p.bMemLocked.store(0);
    p.bMemTranDone.store(0);
    p.pMemData.store(nullptr);
    p.nMemCancel.store(0);
    p.bMemSynchro.store(0);
    p.nRowsWritten.store(0);
    p.nAnnouncedLength.store(0);
    p.nHoldBackRows.store(0);
    // Last, with release: the engine takes a slot once it reads 0 here.
    p.nMemFreeFlag.store(0, std::memory_order_release);
}

// Releases the slot's global memory and then resets the slot. In fixed memory mode no block is
// freed, only the fields are reset. The unlock has to come before the free, while hMem still holds
// the handle.
void CVyrTw::DoMemTranDestroy(int slot) {
    if (!ValidSlot(slot)) return;
    TwainParam& p = g_TwainParam[slot];
    if (!IsFixedMemoryMode()) {
        if (p.bMemLocked.load()) {
            GlobalUnlock(p.hMem.load());
            p.bMemLocked.store(0);
        }
        // The exchange takes the handle out of the slot before it is freed, so a second call finds
        // null and frees nothing.
        if (HGLOBAL h = p.hMem.exchange(nullptr); h != nullptr) GlobalFree(h);
    }
    DoMemTranInitData(slot);
    g_bSleepOn.store(0);
}

void CVyrTw::SetMemFreeFlag(int slot, int bits) {
    if (!ValidSlot(slot)) return;
    TwainParam& p = g_TwainParam[slot];
    const bool holdsMemory = IsFixedMemoryMode() ? p.pMemData.load() != nullptr : p.hMem.load() != nullptr;
    if (holdsMemory) {
        p.nMemFreeFlag.fetch_or(bits);
        NotifyReclaimer();
    }
}

int CVyrTw::GetMemFreeFlag(int slot) { return ValidSlot(slot) ? g_TwainParam[slot].nMemFreeFlag.load() : 0; }

int CVyrTw::IsSynchroMode(int slot) { return ValidSlot(slot) && g_TwainParam[slot].bMemSynchro.load() != 0 ? 1 : 0; }

unsigned CVyrTw::CheckFileWrite() {
    const unsigned bits = WritingSlots();
    VYR_LOG("CheckFileWrite : nRet = 0x%x\n", bits);
    return bits;
}

int CVyrTw::IsFileWriteError() { return g_bFileWriteError.load(); }

// Returns once the writer has cleared bMemWriting, at once for a bad slot. nMemThreadActive may
// still be set then, because the writer clears it only after its end message was handled.
void CVyrTw::DoMemThreadClose(int slot) {
    if (ValidSlot(slot)) {
        // The writer may be sending us a message (a write error) while we
        // wait for it: keep delivering sent messages.
        while (g_TwainParam[slot].bMemWriting.load(std::memory_order_acquire)) WaitForSentMessages(50);
    }
    VYR_LOG("DoMemThreadClose : Finish thread %d\n", slot);
}

// Empties the queue without blocking: the first peek leaves the message in place, the second takes
// it out for dispatch.
void CVyrTw::IdleProc(HWND hwnd) {
    MSG msg;
    while (PeekMessage(&msg, hwnd, 0, 0, PM_NOREMOVE)) {
        if (!PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE)) break;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// Zoom is scaled on a base of 400 and kept within 100 to 1600: 50 gives 200, 20 gives 80 and so
// 100, 500 gives 2000 and so 1600. Exactly 100 returns the default unscaled, and 0 counts as 400.
float CVyrTw::GetResolution(float zoomPercent, int defaultResolution, int /*unused*/) {
    if (zoomPercent == 100.0f) return static_cast<float>(defaultResolution);
    const float x = zoomPercent * 0.01f * 400.0f;
    if (x == 0.0f) return 400.0f;
    if (x < 100.0f) return 100.0f;
    if (x > 1600.0f) return 1600.0f;
    return x;
}

void CVyrTw::DoMemSetSleepOn(int /*unused*/) { g_bSleepOn.store(1); }
void CVyrTw::DoMemSetSleepOff(int /*unused*/) { g_bSleepOn.store(0); }
void CVyrTw::DoMemCancelTransfer() { g_bCancelTransfer.store(1); }

// For a bad slot the outputs keep their old values and null is returned, whereas
// DoMemTranGetProgress sets its outputs to 0. The fields are loaded one by one, so they are no
// common snapshot while a transfer runs.
std::uint8_t* CVyrTw::DoMemTranGetAddr(int slot, int* width, int* bytesPerRow, int* height) {
    if (!ValidSlot(slot)) return nullptr;
    TwainParam& p = g_TwainParam[slot];
    if (width != nullptr) *width = p.nMemWidth.load();
    if (bytesPerRow != nullptr) *bytesPerRow = p.nMemBytesPerRow.load();
    if (height != nullptr) *height = p.nMemHeight.load();
    return p.pMemData.load();
}

void CVyrTw::DoMemTranGetProgress(int slot, int* rowsReceived, int* rowsWritten) {
    const bool valid = ValidSlot(slot);
    if (rowsReceived != nullptr) *rowsReceived = valid ? g_TwainParam[slot].nMemRowCount.load() : 0;
    if (rowsWritten != nullptr) *rowsWritten = valid ? g_TwainParam[slot].nRowsWritten.load() : 0;
}

void CVyrTw::DoMemTranGetExtent(int slot, int* announcedRows, int* bytesPerRow) {
    const bool valid = ValidSlot(slot);
    if (announcedRows != nullptr) *announcedRows = valid ? g_TwainParam[slot].nAnnouncedLength.load() : 0;
    if (bytesPerRow != nullptr) *bytesPerRow = valid ? g_TwainParam[slot].nMemBytesPerRow.load() : 0;
}

void CVyrTw::DoMemRemoveUnfinishedFiles() {
    RemoveUnfinishedPageFiles();
    if (g_bDebug) return;
    for (int slot = 0; slot < kPageSlots; ++slot) ::unlink(SlotTempPath(strAppDir, slot).c_str());
}
