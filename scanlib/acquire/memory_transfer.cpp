// The transfer of one page: image information, the slot, the page's file,
// then the blocks of the buffered memory transfer until the source says the
// page is done, with the edges cut and the end-of-page decision.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/memory.h"
#include "platform/base/thread.h"
#include "platform/win/message_queue.h"
#include "scanlib/acquire/file_naming.h"
#include "scanlib/acquire/scan_set_data.h"
#include "scanlib/frame/box_styles.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/host_messages.h"
#include "scanlib/frame/resource_ids.h"
#include "scanlib/frame/resource_text.h"
#include "scanlib/frame/settings.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/output/file_types.h"
#include "scanlib/output/page_slots.h"
#include "scanlib/twain/twain_status.h"

namespace {

constexpr UINT kIdsImageInfoFailed = 4062;
constexpr UINT kIdsSetupMemXferFailed = 4063;
constexpr UINT kIdsEndXferFailed = 4064;
constexpr UINT kIdsNoMemoryForPage = 4096;
constexpr double kMillimetresToInches = 0.03937007874015748;

int OffsetRows(int resolution, int millimetres) {
    const float dpi = static_cast<float>(resolution);
    return static_cast<int>(static_cast<double>(dpi) * millimetres * kMillimetresToInches);
}

bool SlotBusy(const TwainParam& p) {
    if (p.nMemFreeFlag.load(std::memory_order_acquire) != 0 && g_bWriterRunning.load()) return true;
    // The writer may still be on the slot when the host released it early
    // or never: its rows must not be overwritten.
    return (p.nMemThreadActive.load() || p.bMemWriting.load()) && g_bWriterRunning.load();
}

// Rows of a block as the source described it, checked against the buffer
// it was given and against the page's width.
bool BlockFits(const TW_IMAGEMEMXFER& x, TW_UINT32 bufferSize, int width) {
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width > 0 ? width : 0) + 7) / 8;
    if (x.Rows == 0) return true;
    return x.BytesPerRow >= rowBytes && x.BytesPerRow <= 0x7FFFFFFF &&
           static_cast<std::uint64_t>(x.BytesPerRow) * x.Rows <= bufferSize;
}

}  // namespace

int CVyrTw::DoMemTransferTiff(HWND hwnd, int compression, int resolution, const char* path, int fileType) {
    const bool fixed = IsFixedMemoryMode() != 0;
    const int previous = g_nMemPos.load();
    const int slot = fixed || previous == -1 ? 0 : NextSlot(previous);
    g_nMemPos.store(slot);
    TwainParam& p = g_TwainParam[slot];

    while (SlotBusy(p)) {
        IdleProc(hwnd);
        WaitForSentMessages(static_cast<DWORD>(g_nSleepTime > 0 ? g_nSleepTime : 1));
    }
    // A block the host never released is freed here rather than leaked.
    if (!fixed && p.hMem.load() != nullptr) DoMemTranDestroy(slot);
    DoMemTranInitData(slot);
    p.bMemFilling.store(1);

    TW_IMAGEINFO info{};
    TW_SETUPMEMXFER setup{};
    TW_IMAGEMEMXFER xfer{};
    g_bSleepOn.store(1);
    strFileName = path != nullptr ? path : "";
    const std::string tempPath = SlotTempPath(strAppDir, slot);

    auto notStarted = [&]() {
        if (!fixed) g_nMemPos.store(PreviousSlot(slot));
        p.bMemFilling.store(0);
        return kXferNotStarted;
    };

    TW_UINT16 rc = CallDSMEntry(&AppID, &SourceID, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
    if (rc != TWRC_SUCCESS) {
        TwainMsg(hwnd, kIdsImageInfoFailed, kBoxOk, kIconStop, "DG_IMAGE / DAT_IMAGEINFO / MSG_GET");
        VYR_LOG("DoMemTransferTiff : DAT_IMAGEINFO error = %d\n", rc);
        return notStarted();
    }
    if (ScanInfo.bPanelOperation) {
        int zoomSelect = 0;
        if (ICAP_ZOOMSELECT_MsgGet(hwnd, &zoomSelect)) ScanInfo.bZoomSelect = zoomSelect;
        resolution = static_cast<int>(FIX32ToFloat(info.XResolution));
        if (!ScanInfo.bZoomSelect) ScanInfo.nResolution = resolution;
    }
    rc = CallDSMEntry(&AppID, &SourceID, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
    if (rc != TWRC_SUCCESS) {
        TwainMsg(hwnd, kIdsSetupMemXferFailed, kBoxOk, kIconStop, "DG_CONTROL / DAT_SETUPMEMXFER / MSG_GET");
        VYR_LOG("DoMemTransferTiff : DAT_SETUPMEMXFER error = %d\n", rc);
        return notStarted();
    }

    p.nMemOffsetDotTop = OffsetRows(resolution, nOffsetTop);
    p.nMemOffsetDotBottom = OffsetRows(resolution, nOffsetBottom);
    p.bMemSynchro.store(ScanInfo.nLengthControl == 1 ? 1 : 0);
    int keepLength = info.ImageLength;
    if (keepLength == -1) {
        p.nMemHeight.store(-1);
    } else if (keepLength < 1) {
        keepLength = 1;
    }
    VYR_LOG("DoMemTransferTiff : KeepLength = %d\n", keepLength);
    p.tiffWriter.ResetRowCount();
    p.nImageWidth = info.ImageWidth;

    if (!CreateImageFile(hwnd, tempPath.c_str(), info.ImageWidth, keepLength, resolution, fileType, compression,
                         &setup)) {
        VYR_LOG("DoMemTransferTiff : File Open Error\n");
        return notStarted();
    }

    int errflg = 0;
    int nxt = kXferScanOver;
    long totalBytesPerRow = 0;
    const TW_UINT32 bufferSize = setup.Preferred;
    // The page is not handed over yet: a cancel from here on gives its slot back.
    g_bFirstBlock.store(1);
    std::unique_ptr<std::uint8_t[]> buffer(bufferSize > 0 ? new (std::nothrow) std::uint8_t[bufferSize]() : nullptr);
    VYR_LOG("DoMemTransferTiff : Scan preferred memory size = %d\n", static_cast<int>(bufferSize));
    if (!buffer) {
        // Without a transfer buffer the page can't be received at all.
        VYR_LOG("DoMemTransferTiff : Can't allocate a memory for scan.\n");
        errflg = 3;
        CancelScan(hwnd, fileType, &errflg);
    } else {
        xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, bufferSize, buffer.get()};
        int firstBpr = 0;
        auto handOver = [&]() {
            SlotHandOver& h = p.handOver;
            h.bSynchroMode = p.bMemSynchro.load();
            h.nOffsetTop = nOffsetTop;
            h.nOffsetBottom = nOffsetBottom;
            h.nBytesPerRow = firstBpr;
            h.nFileType = fileType;
            h.hWndNotify = hwnd;
            h.nCompression = compression;
            h.nResolution = resolution;
            h.bFixedName = bFixedName;
            std::snprintf(h.szNextName, sizeof h.szNextName, "%s", strFileName.c_str());
            std::snprintf(h.szTempName, sizeof h.szTempName, "%s", tempPath.c_str());
            // In fixed form the end of the page blanks its last rows: the
            // writer keeps that far behind until the page is complete.
            p.nHoldBackRows.store(!p.bMemSynchro.load() ? p.nMemOffsetDotBottom : 0);
            p.nMemThreadActive.store(1, std::memory_order_release);
            NotifyWriter();
            g_bFirstBlock.store(0);
        };
        // A block that is not whole rows of the page is refused like a
        // failed transfer; its sizes come from the source.
        auto store = [&](int lastBlock) {
            if (!BlockFits(xfer, bufferSize, info.ImageWidth) ||
                (firstBpr != 0 && xfer.Rows != 0 && static_cast<int>(xfer.BytesPerRow) != firstBpr)) {
                errflg = 1;
                return false;
            }
            if (!StoreBlock(buffer.get(), static_cast<int>(xfer.BytesPerRow), static_cast<int>(xfer.Rows), lastBlock)) {
                errflg = 3;
                return false;
            }
            return true;
        };

        bool failed = false;
        for (;;) {
            std::memset(buffer.get(), 0, bufferSize);
            xfer.Memory.Length = bufferSize;
            rc = CallDSMEntry(&AppID, &SourceID, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
            if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) break;
            totalBytesPerRow += static_cast<long>(xfer.BytesPerRow);
            if (firstBpr == 0 && xfer.Rows != 0) firstBpr = static_cast<int>(xfer.BytesPerRow);
            if (!store(rc == TWRC_XFERDONE)) {
                failed = true;
                break;
            }
            // The writer starts after the first block, even one that held
            // no storable row, or the only block of the page.
            if (g_bFirstBlock.load()) {
                if (firstBpr == 0) firstBpr = static_cast<int>(xfer.BytesPerRow);
                handOver();
            }
            if (rc == TWRC_XFERDONE) break;
        }
        if (failed || rc != TWRC_XFERDONE) {
            CancelScan(hwnd, fileType, &errflg);
        } else {
            VYR_LOG("DoMemTransferTiff : Transfer Done %d\n", slot);
            nxt = EndOfPage(hwnd, fileType, keepLength, info, errflg);
        }
    }

    g_bSleepOn.store(0);
    VyrLogResource(11000, "d", static_cast<int>(totalBytesPerRow));
    VYR_LOG("DoMemTrasnferTiff : errflg = %d\n", errflg);
    if (errflg == 0) {
        const bool jpegAsTiff = p.nMemHeight.load() >= kJpegMaxRows && fileType == kFileJpeg;
        const std::string announced = jpegAsTiff ? MakeTifName(strFileName) : strFileName;
        std::snprintf(g_szLastFile, sizeof g_szLastFile, "%s", announced.c_str());
        SendMessage(hwnd, MSG_PAGE_STORED, 0, reinterpret_cast<LPARAM>(g_szLastFile));
    }
    if (errflg == 3) TwainMsg(hwnd, kIdsNoMemoryForPage, kBoxOk, kIconStop, LoadResourceText(kIdsAppTitle).c_str());
    p.bMemFilling.store(0);
    VYR_LOG("DoMemTransferTiff : End nxt = %d\n", nxt);
    return nxt;
}

int CVyrTw::EndOfPage(HWND hwnd, int fileType, int keepLength, const TW_IMAGEINFO& info, int& errflg) {
    const int slot = g_nMemPos.load();
    TwainParam& p = g_TwainParam[slot];
    const bool synchro = p.bMemSynchro.load() != 0;
    const int top = p.nMemOffsetDotTop;
    const int bottom = p.nMemOffsetDotBottom;

    int len = keepLength;
    if (keepLength == -1) {
        VYR_LOG("DoMemTransferTiff : KeepLength = -1\n");
        TW_IMAGEINFO again{};
        // A source that still can't tell the length is taken at its rows.
        if (CallDSMEntry(&AppID, &SourceID, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &again) == TWRC_SUCCESS &&
            again.ImageLength >= 0) {
            len = again.ImageLength - (synchro ? top : 0);
            VYR_LOG("DoMemTransferTiff : DAT_IMAGEINFO Success\n");
        } else {
            len = p.nMemRowCount.load() - (synchro ? top : 0);
        }
    }
    p.nMemWidth.store(info.ImageWidth);
    if (synchro) {
        VYR_LOG("DoMemTransferTiff : Synchro Mode\n");
        // Edges longer than the page leave no rows, not a negative height.
        p.nMemHeight.store(std::max(0, bOwnScanner ? len - bottom : len - bottom - top));
    } else {
        VYR_LOG("DoMemTransferTiff : Fixed Form Mode\n");
        p.nMemHeight.store(len);
        const std::int64_t bpr = p.nMemBytesPerRow.load();
        const std::int64_t index = p.nMemIndex.load();
        // The rows freed by the top edge fill the page up to its length, no
        // further: an edge longer than the page can't make it longer.
        std::int64_t padRows = top;
        if (bpr > 0 && len >= 0 && index / bpr + padRows > len) padRows = std::max<std::int64_t>(0, len - index / bpr);
        const std::int64_t topBytes = padRows * bpr;
        // A page wholly in the top edge stored nothing, but keeps its length.
        std::uint8_t* data = p.pMemData.load();
        if (data == nullptr && topBytes > 0) data = PageBlockForWhiteRows(topBytes);
        if (data != nullptr) {
            // The freed rows at the end must fit the block like stored rows.
            const std::int64_t capacity = p.nMemNext;
            if (index + topBytes > capacity) {
                errflg = 3;
                CancelScan(hwnd, fileType, &errflg);
                return kXferScanOver;
            }
            if (topBytes > 0) std::memset(data + index, 0, static_cast<std::size_t>(topBytes));
            if (bottom > 0) {
                const std::int64_t n = bottom * bpr;
                const std::int64_t from = index > n ? index - n : 0;
                std::memset(data + from, 0, static_cast<std::size_t>(std::min(n, capacity - from)));
                VYR_LOG("DoMemTransferTiff : Bottom removable size = %d\n", static_cast<int>(n));
            }
            p.nMemIndex.store(static_cast<int>(index + topBytes), std::memory_order_release);
        }
    }
    VYR_LOG("DoMemTransferTiff : Offset Top[%d] = %d\n", slot, top);
    VYR_LOG("DoMemTransferTiff : Offset Bottom[%d] = %d\n", slot, bottom);
    VYR_LOG("DoMemTransferTiff : Width[%d] = %d\n", slot, p.nMemWidth.load());
    VYR_LOG("DoMemTransferTiff : Height[%d] = %d\n", slot, p.nMemHeight.load());
    VYR_LOG("DoMemTransferTiff : Index[%d] = %d\n", slot, p.nMemIndex.load());

    if (!IsFixedMemoryMode() && !DoMemResize()) {
        CancelScan(hwnd, fileType, &errflg);
        VYR_LOG("DoMemTransferTiff : Memory resize error\n");
        return kXferScanOver;
    }
    TW_PENDINGXFERS pending{};
    if (CallDSMEntry(&AppID, &SourceID, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) != TWRC_SUCCESS)
        TwainMsg(hwnd, kIdsEndXferFailed, kBoxOk, kIconStop, "DG_CONTROL / DAT_PENDINGXFERS / MSG_ENDXFER");

    int nxt = kXferScanOver;
    if (pending.Count == 0) {
        if (ScanInfo.bPanelOperation && bOwnScanner) GetScanParam(hwnd);
        if (!bFixedName && (bContinuous || bBatchMode) && (nScanRemain > 1 || nScanRemain == -1)) {
            if (TWDisableDS(hwnd)) nxt = kXferNextPage;
            if (nScanRemain != -1) --nScanRemain;
        }
    }
    p.bMemTranDone.store(1, std::memory_order_release);
    return nxt;
}
