// The writer thread: takes the slots in the order the engine fills them and
// writes each page's rows to its file while the page is still arriving.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/file.h"
#include "platform/base/thread.h"
#include "platform/win/message_queue.h"
#include "scanlib/acquire/file_naming.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/host_messages.h"
#include "scanlib/frame/settings.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/output/file_copy.h"
#include "scanlib/output/file_types.h"
#include "scanlib/output/page_slots.h"

namespace {

constexpr DWORD kPollMs = 50;

// One page in the writer's hands.
class PageWrite {
public:
    explicit PageWrite(int slot)
        : m_slot(slot),
          m_p(g_TwainParam[slot]),
          m_h(m_p.handOver),
          m_route(FindFileType(m_h.nFileType)),
          m_nextName(m_h.szNextName),
          m_tempName(m_h.szTempName),
          m_writePath(m_p.target.WritePath()),
          m_xBpr(m_h.nBytesPerRow),
          m_resolution(static_cast<float>(m_h.nResolution)) {}

    int Run();

private:
    enum class End { Done, Cancel, Error };

    bool Cancelled() const { return m_p.nMemCancel.load(std::memory_order_acquire) != 0; }
    bool ThroughTiff() const { return m_route == nullptr || m_route->rowWriter == nullptr; }
    // The edge is cut or the name fixed: rows went to the temporary file;
    // so do an RTL page's (it is wrapped under the name its data went to).
    bool TemporaryRoute() const {
        return (m_h.nOffsetBottom != 0 && m_h.bSynchroMode != 0) || m_h.bFixedName != 0 || m_h.nFileType == kFileRtl;
    }
    int RowsWritten() const { return ThroughTiff() ? m_p.tiffWriter.RowCount() : m_p.nHeight; }
    int RowsAvailable(bool done) const;
    End WaitForData();
    End WriteRows(int& dwLen);
    bool WriteRow(const std::uint8_t* row);
    void CloseAfterFailedRow();
    End Finish(int dwLen);
    bool FinishJpegAsTiff();
    // A TIFF can't have 0 rows: a page with none left is one white row.
    std::vector<std::uint8_t> WhiteRow() const {
        const int rowBytes = (m_p.nImageWidth + 7) / 8;
        return std::vector<std::uint8_t>(static_cast<std::size_t>(std::max({m_xBpr, rowBytes, 1})), 0);
    }
    int WriteBlankPage(const std::string& path, int width, const char* documentName = nullptr) const;
    int ConversionRows(int rows, int width) const;
    void DeleteTemporary() const {
        if (!g_bDebug) ::unlink(m_tempName.c_str());
    }
    int ErrorEnd();
    int CancelEnd(int result);

    const int m_slot;
    TwainParam& m_p;
    const SlotHandOver& m_h;
    const FileTypeRoute* m_route;
    const std::string m_nextName;
    const std::string m_tempName;
    const std::string m_writePath;  // the file the output goes to (see PageTarget)
    const int m_xBpr;
    const float m_resolution;
    unsigned m_xCnt = 0;   // rows written
    int m_readOffset = 0;  // bytes of the page read so far
};

// Counts whole rows received so far, less those held back while the transfer runs. With 1050
// bytes, 100 per row and 3 held back, 7 rows are ready; once done is set, all 10 are. The result
// is never negative, which the unsigned comparison in WriteRows relies on.
int PageWrite::RowsAvailable(bool done) const {
    if (m_xBpr <= 0) return 0;
    int rows = m_p.nMemIndex.load(std::memory_order_acquire) / m_xBpr;
    if (!done) rows -= m_p.nHoldBackRows.load(std::memory_order_acquire);
    return rows < 0 ? 0 : rows;
}

// The writer has caught up with the transfer: it waits until the engine
// gives notice of more rows (or of the page's end), SleepTime at the
// longest, at least a millisecond so that a SleepTime of 0 does not spin.
void PauseStep(unsigned long seen) { WaitForRows(seen, static_cast<unsigned>(std::max(g_nSleepTime, 1))); }

// Returns Done both when data has arrived and when the transfer ended without any. The cancel flag
// is tested first, so a page that is cancelled and finished at once counts as cancelled.
PageWrite::End PageWrite::WaitForData() {
    // The engine hands a slot over after its first block, so this normally
    // ends at once; a page whose rows all fell into the top offset ends it
    // only when the transfer is done.
    while (m_p.nMemIndex.load(std::memory_order_acquire) == 0) {
        if (Cancelled()) {
            VYR_LOG("DoMemThreadWatch : Scan Cancel 1. nMemCancel[%d] = %d\n", m_slot, m_p.nMemCancel.load());
            return End::Cancel;
        }
        if (m_p.bMemTranDone.load(std::memory_order_acquire)) break;
        VYR_LOG("DoMemThreadWatch : All transfering data size : %ld\n", static_cast<long>(m_p.nMemIndex.load()));
        Sleep(1);
    }
    return End::Done;
}

// Hands one row to the TIFF or to the type's own writer. On failure nHeight stays as it was,
// whereas the TIFF writer's counter advances whatever the result.
bool PageWrite::WriteRow(const std::uint8_t* row) {
    if (ThroughTiff()) {
        VYR_LOG("TIFF Writing file : %d\n", m_p.tiffWriter.RowCount());
        return m_p.tiffWriter.WriteRow(row) == 1;
    }
    if (m_h.nFileType == kFileCals || m_h.nFileType == kFileRtl) {
        VYR_LOG("nHeight : %ld, nMemHeight : %ld\n", static_cast<long>(m_p.nHeight),
                static_cast<long>(m_p.nMemHeight.load()));
        VYR_LOG("%s Writing file : %d\n", m_route->rowWriter->logName, m_p.nHeight);
    }
    // The PDF writer is given the width in pixels, the other row writers the size of the row in
    // bytes.
    const int width = m_h.nFileType == kFilePdf ? m_p.nImageWidth : m_xBpr;
    if (m_route->rowWriter->WriteRow(m_slot, row, width) != 1) return false;
    ++m_p.nHeight;
    return true;
}

void PageWrite::CloseAfterFailedRow() {
    if (ThroughTiff()) {
        m_p.tiffWriter.Close(m_p.tiffWriter.RowCount());
        return;
    }
    m_route->rowWriter->Close(m_slot);
}

PageWrite::End PageWrite::WriteRows(int& dwLen) {
    for (;;) {
        if (Cancelled()) {
            VYR_LOG("DoMemThreadWatch : Scan Cancel 2 nMemCancel[%d] = %d\n", m_slot, m_p.nMemCancel.load());
            return End::Cancel;
        }
        dwLen = RowsWritten() - (m_h.bSynchroMode ? m_p.nMemOffsetDotBottom : 0);
        const unsigned long seen = RowNotices();
        // Read the end flag first: once it is set, the index is final.
        const bool done = m_p.bMemTranDone.load(std::memory_order_acquire) != 0;
        if (m_xCnt >= static_cast<unsigned>(RowsAvailable(done))) {
            if (done) return End::Done;
            PauseStep(seen);
            continue;
        }
        g_csMemTran.Enter();
        const bool readable =
            CVyrTw::IsFixedMemoryMode() ? g_bPoolReady != 0 : m_p.bMemLocked.load(std::memory_order_acquire) != 0;
        if (!readable) {
            g_csMemTran.Leave();
            PauseStep(seen);
            continue;
        }
        const std::uint8_t* row = m_p.pMemData.load(std::memory_order_acquire) + m_readOffset;
        if (!WriteRow(row)) {
            CloseAfterFailedRow();
            g_csMemTran.Leave();
            return End::Error;
        }
        m_readOffset += m_xBpr;
        ++m_xCnt;
        m_p.nRowsWritten.store(static_cast<int>(m_xCnt), std::memory_order_relaxed);
        g_csMemTran.Leave();
    }
}

bool PageWrite::FinishJpegAsTiff() {
    VYR_LOG("DoMemThreadWatch : Jpeg error\n");
    const std::string tifName = MakeTifName(m_nextName);
    // The page is delivered under the ".tif" name: a file the page created
    // goes, an old file of the JPEG name stays as it was.
    m_p.target.Abandon(/*keepCreated=*/false);
    const bool copied = CopyFileInBlocks(m_tempName, tifName, /*replace=*/false);
    PostMessage(m_h.hWndNotify, MSG_FILE_COPY_END, 0, 0);
    return copied;
}

int PageWrite::WriteBlankPage(const std::string& path, int width, const char* documentName) const {
    TiffWriter blank;
    if (blank.Create(path.c_str(), TiffWriter::kKindBilevel, width, 1, 0, m_resolution, m_h.nCompression,
                     documentName) != 1)
        return 0;
    std::vector<std::uint8_t> row(static_cast<std::size_t>((width + 7) / 8 > 0 ? (width + 7) / 8 : 1), 0);
    if (blank.WriteRow(row.data()) != 1) {
        blank.Close(-1);
        return 0;
    }
    return blank.Close(-1);
}

// Neither a bitmap nor a JPEG can hold a page of no rows: such a page is
// converted from a TIFF of one white row. -1 when that can't be written.
int PageWrite::ConversionRows(int rows, int width) const {
    // For a page without rows the temporary TIFF is replaced by the blank one and 1 is returned,
    // the row count to convert. The slot's TIFF writer must have closed that file before.
    if (rows > 0) return rows;
    return WriteBlankPage(m_tempName, width) == 1 ? 1 : -1;
}

PageWrite::End PageWrite::Finish(int dwLen) {
    const int rows = dwLen < 0 ? 0 : dwLen;
    const int width = m_p.nMemWidth.load();
    switch (m_h.nFileType) {
        case kFileTiff:
            if (!TemporaryRoute() && m_p.tiffWriter.RowCount() == 0 && !WriteRow(WhiteRow().data())) return End::Error;
            if (m_p.tiffWriter.Close(m_p.tiffWriter.RowCount()) != 1) return End::Error;
            VYR_LOG("DoMemThreadWatch : TIFF Write End\n");
            if (TemporaryRoute()) {
                VYR_LOG(
                    "DoMemThreadWatch : Tiff Edge Removable NextName = %s, TempName = %s, Width = %d, Length = %d, "
                    "Resolution = %.2f",
                    m_nextName.c_str(), m_tempName.c_str(), width, rows, static_cast<double>(m_resolution));
                const int copied = rows > 0
                                       ? m_p.tiffWriter.CopyRows(m_writePath.c_str(), m_tempName.c_str(), width, rows,
                                                                 m_resolution, m_h.nCompression, m_nextName.c_str())
                                       : WriteBlankPage(m_writePath, width, m_nextName.c_str());
                if (copied != 1) return End::Error;
                DeleteTemporary();
            }
            return End::Done;
        case kFileBmp:
            if (m_p.tiffWriter.Close(m_p.tiffWriter.RowCount()) != 1) return End::Error;
            VYR_LOG("DoMemThreadWatch : Convert to BMP %s\n", m_nextName.c_str());
            if (const int converted = ConversionRows(rows, width);
                converted < 0 ||
                m_route->convert(m_writePath.c_str(), m_tempName.c_str(), width, converted, m_resolution, 0) != 1)
                return End::Error;
            DeleteTemporary();
            return End::Done;
        case kFileJpeg: {
            if (m_p.tiffWriter.Close(m_p.tiffWriter.RowCount()) != 1) return End::Error;
            VYR_LOG("DoMemThreadWatch : Convert to JPEG %s\n", m_nextName.c_str());
            const int convertRows = ConversionRows(rows, width);
            if (convertRows < 0) return End::Error;
            const bool converted = m_p.tiffWriter.RowCount() < kJpegMaxRows &&
                                   m_route->convert(m_writePath.c_str(), m_tempName.c_str(), width, convertRows,
                                                    m_resolution, g_nJpegQuality) == 1;
            if (!converted && !FinishJpegAsTiff()) return End::Error;
            DeleteTemporary();
            return End::Done;
        }
        case kFileCals:
        case kFileRtl:
            // A file that could not be finished is not delivered.
            if (m_route->rowWriter->Close(m_slot) != 1) return End::Error;
            VYR_LOG("DoMemThreadWatch : %s Write End\n", m_route->rowWriter->logName);
            VYR_LOG(
                "DoMemThreadWatch : dwLen = %d, nOffsetBottom = %d, bSynchroMode = %d, szTempName = %s, "
                "szNextName = %s\n",
                dwLen, m_h.nOffsetBottom, m_h.bSynchroMode, m_tempName.c_str(), m_nextName.c_str());
            if (TemporaryRoute()) {
                if (!CopyFileInBlocks(m_tempName, m_writePath, /*replace=*/true)) return End::Error;
                DeleteTemporary();
            }
            return End::Done;
        case kFilePdf:
            if (m_route->rowWriter->Close(m_slot) != 1) return End::Error;
            VYR_LOG("DoMemThreadWatch : PDF Write End\n");
            DeleteTemporary();
            return End::Done;
        default:
            return End::Error;
    }
}

int PageWrite::ErrorEnd() {
    ::unlink(m_tempName.c_str());
    // A file the page created goes; a file that was there stays whole.
    m_p.target.Abandon(/*keepCreated=*/false);
    m_p.nMemFreeFlag.fetch_or(2);
    const bool first = g_bFileWriteError.exchange(1) == 0;
    SendMessage(m_h.hWndNotify, MSG_FILE_WRITE_ERROR, first ? 1 : 0, 0);
    VYR_LOG("DoMemThreadWatch : File write Error %d\n", m_slot);
    return CancelEnd(-1);
}

int PageWrite::CancelEnd(int result) {
    m_p.nMemThreadActive.store(0);
    m_p.nMemFreeFlag.store(kReleaseAll);
    m_p.bMemWriting.store(0, std::memory_order_release);
    NotifyReclaimer();
    VYR_LOG("DoMemThreadWatch : File write Cancel %d\n", m_slot);
    return result;
}

int PageWrite::Run() {
    VYR_LOG("DoMemThreadWatch : File write start %d\n", m_slot);
    if (Cancelled()) {
        VYR_LOG("DoMemThreadWatch : Scan Cancel 1. nMemCancel[%d] = %d\n", m_slot, m_p.nMemCancel.load());
        return CancelEnd(1);
    }
    if (m_route == nullptr) return ErrorEnd();
    if (WaitForData() == End::Cancel) return CancelEnd(1);
    int dwLen = 0;
    switch (WriteRows(dwLen)) {
        case End::Cancel:
            return CancelEnd(1);
        case End::Error:
            return ErrorEnd();
        case End::Done:
            break;
    }
    VYR_LOG("DoMemThreadWatch : File Write Finished. nIndex = %d, xCnt = %u, xBpr = %u, nMemIndex = %u\n", m_slot,
            m_xCnt, static_cast<unsigned>(m_xBpr), static_cast<unsigned>(m_p.nMemIndex.load()));
    // An empty page is finished like any other, so that its file is
    // complete, closed and readable (a TIFF gets one white row).
    if (Finish(dwLen) == End::Error) return ErrorEnd();
    if (Cancelled()) {
        VYR_LOG("DoMemThreadWatch : Scan Cancel 1. nMemCancel[%d] = %d\n", m_slot, m_p.nMemCancel.load());
        return CancelEnd(1);
    }
    // Only a complete page replaces a file that was there. (A page that
    // went to its ".tif" name has let its target go already.)
    if (m_p.target.IsOpen() && !m_p.target.Commit()) return ErrorEnd();
    VYR_LOG("DoMemThreadWatch : File Write End. nIndex = %d, xRun = %d\n", m_slot, 1);
    // The slot stays handed over until the host has the message: the name
    // it points to must not be overwritten by the next page meanwhile.
    m_p.bMemWriting.store(0, std::memory_order_release);
    SendMessage(m_h.hWndNotify, MSG_FILE_WRITE_END, static_cast<WPARAM>(m_slot),
                reinterpret_cast<LPARAM>(m_p.handOver.szNextName));
    m_p.nMemThreadActive.store(0, std::memory_order_release);
    NotifyReclaimer();
    VYR_LOG("DoMemThreadWatch : File write End %d\n", m_slot);
    return 0;
}

bool Active(int slot) { return g_TwainParam[slot].nMemThreadActive.load(std::memory_order_acquire) != 0; }

}  // namespace

// bMemWriting is set before the page object exists, so the slot's memory is kept from the first
// access on. The call returns when the page has ended, with the result of Run or -1 for a bad
// slot.
int DoMemThreadWatch(int slot) {
    if (slot < 0 || slot >= kPageSlots) return -1;
    g_TwainParam[slot].bMemWriting.store(1);
    return PageWrite(slot).Run();
}

// Moves to the next slot only after a page was handled, so it waits at slot i even when a later
// one is already active; this keeps the pages in order. Fixed memory mode uses slot 0 alone. The
// stop flag is read between pages, so a page in progress runs to its end first.
unsigned DoMemThreadWatchProc() {
    int i = 0;
    while (!g_bStopThreads.load()) {
        if (!CVyrTw::IsFixedMemoryMode()) {
            if (Active(i)) {
                VYR_LOG("DoMemThreadWatchProc : nMemThreadActive[%d] = %d\n", i, 1);
                DoMemThreadWatch(i);
                i = NextSlot(i);
                continue;
            }
        } else if (Active(0)) {
            VYR_LOG("DoMemThreadWatchProc : nMemThreadActive[0] = %d\n", 1);
            DoMemThreadWatch(0);
            continue;
        }
        WaitForWriterNotice(kPollMs);
    }
    return 0;
}

unsigned DoMemFreeWatchProc(CVyrTw* owner) {
    while (!g_bStopThreads.load()) {
        const unsigned long seen = ReclaimNotices();
        const int slots = CVyrTw::IsFixedMemoryMode() ? 1 : kPageSlots;
        for (int slot = 0; slot < slots; ++slot) {
            const TwainParam& p = g_TwainParam[slot];
            // Memory that the engine fills or the writer reads stays, even
            // when its release bits are complete.
            if (owner->GetMemFreeFlag(slot) == kReleaseAll && !p.bMemFilling.load() && !p.bMemWriting.load() &&
                !p.nMemThreadActive.load())
                owner->DoMemTranDestroy(slot);
        }
        WaitForReclaimNotice(seen, kPollMs);
    }
    return 0;
}
