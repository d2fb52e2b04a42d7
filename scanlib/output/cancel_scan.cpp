// Abandons the current page: stops its writer, finishes and removes its
// file, releases its slot and closes the session.
#include <unistd.h>

#include <string>

#include "platform/win/message_queue.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/settings.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/output/file_types.h"
#include "scanlib/output/page_slots.h"

void CVyrTw::CancelScan(HWND hwnd, int fileType, int* errorFlag) {
    if (errorFlag != nullptr && *errorFlag == 0) *errorFlag = 1;
    const int slot = g_nMemPos.load();
    VYR_LOG("CancelScan : Cancel Proc %d\n", slot);
    if (slot >= 0 && slot < kPageSlots) {
        TwainParam& p = g_TwainParam[slot];
        // The flag goes first: a writer that starts on the slot after this
        // sees it before it touches the file.
        p.nMemCancel.store(1);
        NotifyRows();
        if (p.bMemWriting.load() || (p.nMemThreadActive.load() && g_bWriterRunning.load())) {
            VYR_LOG("CancelScan : Writing own file. %d\n", slot);
            // A slot handed over but not yet reached: the writer comes to it
            // in turn and leaves it at once.
            while (p.bMemWriting.load() || (p.nMemThreadActive.load() && g_bWriterRunning.load()))
                WaitForSentMessages(50);
            DoMemThreadClose(slot);
        } else {
            p.nMemThreadActive.store(0);
            VYR_LOG("CancelScan : There is no writing file.\n");
        }
        VYR_LOG("CancelScan : File write cancel = %d\n", p.nMemCancel.load());

        const FileTypeRoute* route = FindFileType(fileType);
        if (route != nullptr && route->rowWriter != nullptr) {
            // A page that got no row is not coded at all: the writer may be
            // coding an earlier page with the one encoder meanwhile.
            if (p.nHeight > 1) {
                route->rowWriter->Close(slot);
            } else {
                route->rowWriter->Discard(slot);
            }
        } else if (p.tiffWriter.IsOpen()) {
            p.tiffWriter.Close(0);
        }
    }
    // A file the page created goes (with a fixed name its empty file stays);
    // a file that was there is kept whole.
    if (slot >= 0 && slot < kPageSlots) g_TwainParam[slot].target.Abandon(/*keepCreated=*/bFixedName != 0);
    strFileName.clear();
    // The temporary file of an abandoned page is of no use, unless the
    // debug setting keeps temporary files.
    if (slot >= 0 && slot < kPageSlots && !g_bDebug) ::unlink(SlotTempPath(strAppDir, slot).c_str());

    // The source stays marked enabled, so that closing the connection
    // disables it first: a source mid-transfer can't be closed directly.
    SetMemFreeFlag(slot, kReleaseAll);
    CloseConnection(hwnd);
    if (!IsFixedMemoryMode() && g_bFirstBlock.load()) g_nMemPos.store(PreviousSlot(g_nMemPos.load()));
}

void CVyrTw::CancelScan(HWND hwnd, int fileType, TransferError& errflg) {
    int flag = static_cast<int>(errflg);
    CancelScan(hwnd, fileType, &flag);
    errflg = static_cast<TransferError>(flag);
}
