// What the library tells the host window during a scan, turned into one line
// per file written (standard output), clear messages for what went wrong
// (standard error) and the exit status.
//
// The library sends MSG_PAGE_STORED for each page it stored and then
// MSG_XFER_END for the transfer; the writer thread later sends
// MSG_FILE_WRITE_END (or MSG_FILE_WRITE_ERROR) for the page's file, in page
// order, and posts MSG_FILE_COPY_END when a JPEG page was kept as TIFF.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "hosts/vyrscan/console.h"
#include "platform/base/win_types.h"

// The exit status of a scan that ended without every page asked.
inline constexpr int kExitFewerPages = 3;

class ScanReport {
public:
    // releaseSlot hands a written page's memory back to the library.
    ScanReport(ReportSink& sink, std::function<void(int slot)> releaseSlot);

    // Called with a page's transfer number (from 1) just before the line for
    // its file, so that its progress line can go first.
    void SetSettleHook(std::function<void(int page)> hook) { m_settleHook = std::move(hook); }

    // Called when a page was stored, before the library closes the session.
    void SetStoredHook(std::function<void()> hook) { m_storedHook = std::move(hook); }
    // Tells whether the user asked to drop the page in transfer; such a page
    // ends without being stored, and that is no failure.
    void SetPageDroppedQuery(std::function<bool()> query) { m_pageDropped = std::move(query); }
    // Pages the scan was asked for (--pages N, a batch list's entries); 0 or
    // less: as many as come.
    void SetPagesAsked(int pages) { m_pagesAsked = pages; }
    // The page files go into one document and are removed: the summary
    // counts pages only, and the document's own line names where they are.
    void SetPageFilesRemoved(bool removed) { m_pageFilesRemoved = removed; }

    // The window procedure's part: true when message is one of the library's.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // The host is about to transfer a page.
    void OnTransferStarting() { m_transferStarted = true; }
    void OnPageStored(const std::string& path);
    void OnXferEnd(int result);
    void OnFileWriteEnd(int slot, const std::string& path);
    void OnFileWriteError(bool firstError);
    void OnFileCopyEnd();

    // A line that changes nothing of the outcome.
    void Note(const std::string& what) { m_sink.Err("vyrscan: note: " + what); }
    // The session's own outcomes.
    void Failed(const std::string& why);
    void NoSheetCame(int seconds);
    void Interrupted();
    // The library never told the fate of the files still pending.
    void GiveUpPendingFiles();

    int PagesStored() const { return m_pagesStored; }
    // Pages whose file is written or failed.
    int PagesSettled() const { return m_pagesStored - static_cast<int>(m_pending.size()); }
    bool FilesSettled() const { return m_pending.empty(); }
    bool HasFailed() const { return m_failures > 0; }

    // 0 all pages written, 1 a failure or no page, 3 fewer files than the
    // pages asked, 130 interrupted.
    int ExitCode() const;
    // The closing line on standard error.
    void Summary();

private:
    void Fail(const std::string& line);

    ReportSink& m_sink;
    std::function<void(int)> m_releaseSlot;
    struct Pending {
        std::string path;
        int page;  // transfer number
    };
    // Takes the oldest pending page; false when there is none.
    bool TakePending(Pending* page);

    std::deque<Pending> m_pending;  // stored pages whose file is not written yet
    std::function<void(int)> m_settleHook;
    int m_pagesStored = 0;
    int m_filesWritten = 0;
    int m_failures = 0;
    int m_transfers = 0;  // MSG_XFER_END with a page (1 or 2)
    bool m_transferStarted = false;
    bool m_storedThisTransfer = false;
    bool m_writeErrorBeforeStore = false;
    bool m_writeErrorSeen = false;
    bool m_interrupted = false;
    bool m_pageFilesRemoved = false;
    std::function<void()> m_storedHook;
    std::function<bool()> m_pageDropped;
    int m_pagesAsked = 0;
};
