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

// One page in the engine's hands, from the choice of its slot to its end.
struct PageTransfer {
    PageTransfer(HWND window, int compressionCode, int dpi, int type, bool fixedMode, int slotIndex)
        : hwnd(window),
          compression(compressionCode),
          resolution(dpi),
          fileType(type),
          fixed(fixedMode),
          slot(slotIndex),
          p(g_TwainParam[slotIndex]) {}

    const HWND hwnd;
    const int compression;
    int resolution;  // the source's own on a panel scan
    const int fileType;
    const bool fixed;
    const int slot;
    TwainParam& p;
    std::string tempPath;
    TW_IMAGEINFO info{};
    TW_SETUPMEMXFER setup{};
    TW_IMAGEMEMXFER xfer{};
    int keepLength = 0;
    std::unique_ptr<std::uint8_t[]> buffer;  // the transfer buffer, Preferred bytes
    TW_UINT32 bufferSize = 0;
    int firstBpr = 0;  // BytesPerRow of the first block with rows
    long totalBytesPerRow = 0;
    TransferError errflg = TransferError::None;
    int nxt = kXferScanOver;
};

namespace {

// Chocolate rows (0 = black) turned into the page's 1 = black; the bits past
// the width stay 0.
void ToVanilla(std::uint8_t* rows, TW_UINT32 bytesPerRow, TW_UINT32 count, TW_INT32 width) {
    const std::size_t used = (static_cast<std::size_t>(width > 0 ? width : 0) + 7) / 8;
    const auto tail = static_cast<std::uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8));
    for (TW_UINT32 r = 0; r < count; ++r) {
        std::uint8_t* row = rows + static_cast<std::size_t>(r) * bytesPerRow;
        for (std::size_t b = 0; b < used; ++b) row[b] = static_cast<std::uint8_t>(~row[b]);
        if (used > 0) row[used - 1] &= tail;
        std::fill(row + used, row + bytesPerRow, std::uint8_t{0});
    }
}

// The page was not started: a dynamic slot is given back for the next page.
int NotStarted(PageTransfer& t) {
    // No rows follow: the writer of the page before must not keep pausing.
    g_bSleepOn.store(0);
    if (!t.fixed) g_nMemPos.store(PreviousSlot(t.slot));
    t.p.bMemFilling.store(0);
    return kXferNotStarted;
}

}  // namespace

int CVyrTw::DoMemTransferTiff(HWND hwnd, int compression, int resolution, const char* path, int fileType) {
    const bool fixed = IsFixedMemoryMode() != 0;
    const int previous = g_nMemPos.load();
    const int slot = fixed || previous == -1 ? 0 : NextSlot(previous);
    g_nMemPos.store(slot);
    PageTransfer t(hwnd, compression, resolution, fileType, fixed, slot);

    while (SlotBusy(t.p)) {
        IdleProc(hwnd);
        WaitForSentMessages(static_cast<DWORD>(g_nSleepTime > 0 ? g_nSleepTime : 1));
    }
    StartPage(t, path);
    if (!NegotiatePage(t)) return NotStarted(t);
    SetPageGeometry(t);
    if (!CreateImageFile(hwnd, t.tempPath.c_str(), t.info.ImageWidth, t.keepLength, t.resolution, fileType, compression,
                         &t.setup)) {
        VYR_LOG("DoMemTransferTiff : File Open Error\n");
        return NotStarted(t);
    }
    ReceivePage(t);
    return EndTransfer(t);
}

void CVyrTw::StartPage(PageTransfer& t, const char* path) {
    // A block the host never released is freed here rather than leaked.
    if (!t.fixed && t.p.hMem.load() != nullptr) DoMemTranDestroy(t.slot);
    DoMemTranInitData(t.slot);
    t.p.bMemFilling.store(1);
    g_bSleepOn.store(1);
    strFileName = path != nullptr ? path : "";
    t.tempPath = SlotTempPath(strAppDir, t.slot);
}

// The image information and the source's buffer sizes; false (with the
// message shown) when the source refuses either.
bool CVyrTw::NegotiatePage(PageTransfer& t) {
    TW_UINT16 rc = CallDSMEntry(&AppID, &SourceID, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &t.info);
    if (rc != TWRC_SUCCESS) {
        TwainMsg(t.hwnd, kIdsImageInfoFailed, kBoxOk, kIconStop, "DG_IMAGE / DAT_IMAGEINFO / MSG_GET");
        VYR_LOG("DoMemTransferTiff : DAT_IMAGEINFO error = %d\n", rc);
        return false;
    }
    // Unzoomed, the file takes the resolution the source scans at, also
    // when it refused the one asked for.
    if (!ScanInfo.bPanelOperation && !ScanInfo.bZoomSelect) {
        const int scanned = static_cast<int>(FIX32ToFloat(t.info.XResolution));
        if (scanned > 0 && scanned != t.resolution) {
            VYR_LOG("DoMemTransferTiff : resolution %d instead of %d\n", scanned, t.resolution);
            t.resolution = scanned;
        }
    }
    if (ScanInfo.bPanelOperation) {
        int zoomSelect = 0;
        if (ICAP_ZOOMSELECT_MsgGet(t.hwnd, &zoomSelect)) ScanInfo.bZoomSelect = zoomSelect;
        t.resolution = static_cast<int>(FIX32ToFloat(t.info.XResolution));
        if (!ScanInfo.bZoomSelect) ScanInfo.nResolution = t.resolution;
    }
    rc = CallDSMEntry(&AppID, &SourceID, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &t.setup);
    if (rc != TWRC_SUCCESS) {
        TwainMsg(t.hwnd, kIdsSetupMemXferFailed, kBoxOk, kIconStop, "DG_CONTROL / DAT_SETUPMEMXFER / MSG_GET");
        VYR_LOG("DoMemTransferTiff : DAT_SETUPMEMXFER error = %d\n", rc);
        return false;
    }
    return true;
}

// The edges in rows, the length mode and the length the file is made with.
void CVyrTw::SetPageGeometry(PageTransfer& t) {
    TwainParam& p = t.p;
    p.nMemOffsetDotTop = OffsetRows(t.resolution, nOffsetTop);
    p.nMemOffsetDotBottom = OffsetRows(t.resolution, nOffsetBottom);
    p.bMemSynchro.store(ScanInfo.nLengthControl == 1 ? 1 : 0);
    t.keepLength = t.info.ImageLength;
    p.nAnnouncedLength.store(t.info.ImageLength < -1 ? -1 : t.info.ImageLength);
    if (t.keepLength == -1) {
        p.nMemHeight.store(-1);
    } else if (t.keepLength < 1) {
        t.keepLength = 1;
    }
    VYR_LOG("DoMemTransferTiff : KeepLength = %d\n", t.keepLength);
    p.tiffWriter.ResetRowCount();
    p.nImageWidth = t.info.ImageWidth;
}

void CVyrTw::ReceivePage(PageTransfer& t) {
    t.bufferSize = t.setup.Preferred;
    // The page is not handed over yet: a cancel from here on gives its slot back.
    g_bFirstBlock.store(1);
    if (t.bufferSize > 0) t.buffer.reset(new (std::nothrow) std::uint8_t[t.bufferSize]());
    VYR_LOG("DoMemTransferTiff : Scan preferred memory size = %d\n", static_cast<int>(t.bufferSize));
    if (!t.buffer) {
        // Without a transfer buffer the page can't be received at all.
        VYR_LOG("DoMemTransferTiff : Can't allocate a memory for scan.\n");
        t.errflg = TransferError::NoMemory;
        CancelScan(t.hwnd, t.fileType, t.errflg);
        return;
    }
    t.xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, t.bufferSize, t.buffer.get()};
    TW_UINT16 rc = TWRC_FAILURE;
    if (!ReceiveBlocks(t, rc) || rc != TWRC_XFERDONE) {
        CancelScan(t.hwnd, t.fileType, t.errflg);
        return;
    }
    VYR_LOG("DoMemTransferTiff : Transfer Done %d\n", t.slot);
    t.nxt = EndOfPage(t.hwnd, t.fileType, t.keepLength, t.info, t.errflg);
}

// The block loop, until the source ends the page (rc is its last answer);
// false when a block could not be stored.
bool CVyrTw::ReceiveBlocks(PageTransfer& t, TW_UINT16& rc) {
    for (;;) {
        std::memset(t.buffer.get(), 0, t.bufferSize);
        t.xfer.Memory.Length = t.bufferSize;
        rc = CallDSMEntry(&AppID, &SourceID, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &t.xfer);
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) return true;
        t.totalBytesPerRow += static_cast<long>(t.xfer.BytesPerRow);
        if (t.firstBpr == 0 && t.xfer.Rows != 0) t.firstBpr = static_cast<int>(t.xfer.BytesPerRow);
        if (!StoreTransferBlock(t, rc == TWRC_XFERDONE)) return false;
        // The writer starts after the first block, even one that held no
        // storable row, or the only block of the page.
        if (g_bFirstBlock.load()) {
            if (t.firstBpr == 0) t.firstBpr = static_cast<int>(t.xfer.BytesPerRow);
            HandOverSlot(t);
        }
        // Also a page that came in one block, or whose last block has just
        // come, is dropped when the host asked for it meanwhile.
        if (g_bCancelTransfer.exchange(0) != 0) {
            // The host dropped the page: the source lets go of it first.
            TW_PENDINGXFERS pending{};
            CallDSMEntry(&AppID, &SourceID, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
            VYR_LOG("DoMemTransferTiff : Cancelled by the host\n");
            t.errflg = TransferError::Abandoned;
            return false;
        }
        if (rc == TWRC_XFERDONE) return true;
    }
}

// A block that is not whole rows of the page is refused like a failed
// transfer; its sizes come from the source.
bool CVyrTw::StoreTransferBlock(PageTransfer& t, bool lastBlock) {
    const TW_IMAGEMEMXFER& x = t.xfer;
    if (!BlockFits(x, t.bufferSize, t.info.ImageWidth) ||
        (t.firstBpr != 0 && x.Rows != 0 && static_cast<int>(x.BytesPerRow) != t.firstBpr)) {
        t.errflg = TransferError::Abandoned;
        return false;
    }
    if (m_pixelFlavor == TWPF_CHOCOLATE) ToVanilla(t.buffer.get(), x.BytesPerRow, x.Rows, t.info.ImageWidth);
    if (!StoreBlock(t.buffer.get(), static_cast<int>(x.BytesPerRow), static_cast<int>(x.Rows), lastBlock ? 1 : 0)) {
        t.errflg = TransferError::NoMemory;
        return false;
    }
    return true;
}

void CVyrTw::HandOverSlot(PageTransfer& t) {
    TwainParam& p = t.p;
    SlotHandOver& h = p.handOver;
    h.bSynchroMode = p.bMemSynchro.load();
    h.nOffsetTop = nOffsetTop;
    h.nOffsetBottom = nOffsetBottom;
    h.nBytesPerRow = t.firstBpr;
    h.nFileType = t.fileType;
    h.hWndNotify = t.hwnd;
    h.nCompression = t.compression;
    h.nResolution = t.resolution;
    h.bFixedName = bFixedName;
    std::snprintf(h.szNextName, sizeof h.szNextName, "%s", strFileName.c_str());
    std::snprintf(h.szTempName, sizeof h.szTempName, "%s", t.tempPath.c_str());
    // In fixed form the end of the page blanks its last rows: the writer
    // keeps that far behind until the page is complete.
    p.nHoldBackRows.store(!p.bMemSynchro.load() ? p.nMemOffsetDotBottom : 0);
    p.nMemThreadActive.store(1, std::memory_order_release);
    NotifyWriter();
    g_bFirstBlock.store(0);
}

// The end of every started page: the log, the announcement or the box.
int CVyrTw::EndTransfer(PageTransfer& t) {
    g_bSleepOn.store(0);
    VyrLogResource(11000, "d", static_cast<int>(t.totalBytesPerRow));
    VYR_LOG("DoMemTrasnferTiff : errflg = %d\n", static_cast<int>(t.errflg));
    if (t.errflg == TransferError::None) {
        const bool jpegAsTiff = t.p.nMemHeight.load() >= kJpegMaxRows && t.fileType == kFileJpeg;
        const std::string announced = jpegAsTiff ? MakeTifName(strFileName) : strFileName;
        std::snprintf(g_szLastFile, sizeof g_szLastFile, "%s", announced.c_str());
        SendMessage(t.hwnd, MSG_PAGE_STORED, 0, reinterpret_cast<LPARAM>(g_szLastFile));
    }
    if (t.errflg == TransferError::NoMemory)
        TwainMsg(t.hwnd, kIdsNoMemoryForPage, kBoxOk, kIconStop, LoadResourceText(kIdsAppTitle).c_str());
    t.p.bMemFilling.store(0);
    VYR_LOG("DoMemTransferTiff : End nxt = %d\n", t.nxt);
    return t.nxt;
}

// The page's length at its end: known from the start, else asked again.
int CVyrTw::FinalPageLength(const TwainParam& p, int keepLength) {
    if (keepLength != -1) return keepLength;
    VYR_LOG("DoMemTransferTiff : KeepLength = -1\n");
    const int cut = p.bMemSynchro.load() != 0 ? p.nMemOffsetDotTop : 0;
    TW_IMAGEINFO again{};
    // A source that still can't tell the length is taken at its rows.
    if (CallDSMEntry(&AppID, &SourceID, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &again) == TWRC_SUCCESS &&
        again.ImageLength >= 0) {
        VYR_LOG("DoMemTransferTiff : DAT_IMAGEINFO Success\n");
        return again.ImageLength - cut;
    }
    return p.nMemRowCount.load() - cut;
}

// Fixed form: the page keeps its length len, its content moved up by the top
// edge, white rows after it and the last bottom-edge rows whitened. False
// when the white rows don't fit the block.
bool CVyrTw::PlaceFixedFormEdges(TwainParam& p, int len) {
    const int top = p.nMemOffsetDotTop;
    const int bottom = p.nMemOffsetDotBottom;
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
    if (data == nullptr) return true;
    // The freed rows at the end must fit the block like stored rows.
    const std::int64_t capacity = p.nMemNext;
    if (index + topBytes > capacity) return false;
    if (topBytes > 0) std::memset(data + index, 0, static_cast<std::size_t>(topBytes));
    if (bottom > 0) {
        const std::int64_t n = bottom * bpr;
        const std::int64_t from = index > n ? index - n : 0;
        std::memset(data + from, 0, static_cast<std::size_t>(std::min(n, capacity - from)));
        VYR_LOG("DoMemTransferTiff : Bottom removable size = %d\n", static_cast<int>(n));
    }
    p.nMemIndex.store(static_cast<int>(index + topBytes), std::memory_order_release);
    NotifyRows();
    return true;
}

// After MSG_ENDXFER: whether the source is disabled for a next page.
int CVyrTw::NextAfterPage(HWND hwnd) {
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
    return nxt;
}

int CVyrTw::EndOfPage(HWND hwnd, int fileType, int keepLength, const TW_IMAGEINFO& info, TransferError& errflg) {
    const int slot = g_nMemPos.load();
    TwainParam& p = g_TwainParam[slot];
    const int top = p.nMemOffsetDotTop;
    const int bottom = p.nMemOffsetDotBottom;
    const int len = FinalPageLength(p, keepLength);
    p.nMemWidth.store(info.ImageWidth);
    if (p.bMemSynchro.load() != 0) {
        VYR_LOG("DoMemTransferTiff : Synchro Mode\n");
        // Edges longer than the page leave no rows, not a negative height.
        p.nMemHeight.store(std::max(0, bOwnScanner ? len - bottom : len - bottom - top));
    } else {
        VYR_LOG("DoMemTransferTiff : Fixed Form Mode\n");
        p.nMemHeight.store(len);
        if (!PlaceFixedFormEdges(p, len)) {
            errflg = TransferError::NoMemory;
            CancelScan(hwnd, fileType, errflg);
            return kXferScanOver;
        }
    }
    VYR_LOG("DoMemTransferTiff : Offset Top[%d] = %d\n", slot, top);
    VYR_LOG("DoMemTransferTiff : Offset Bottom[%d] = %d\n", slot, bottom);
    VYR_LOG("DoMemTransferTiff : Width[%d] = %d\n", slot, p.nMemWidth.load());
    VYR_LOG("DoMemTransferTiff : Height[%d] = %d\n", slot, p.nMemHeight.load());
    VYR_LOG("DoMemTransferTiff : Index[%d] = %d\n", slot, p.nMemIndex.load());

    if (!IsFixedMemoryMode() && !DoMemResize()) {
        CancelScan(hwnd, fileType, errflg);
        VYR_LOG("DoMemTransferTiff : Memory resize error\n");
        return kXferScanOver;
    }
    const int nxt = NextAfterPage(hwnd);
    p.bMemTranDone.store(1, std::memory_order_release);
    NotifyRows();
    return nxt;
}
