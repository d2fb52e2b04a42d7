#include "hosts/vyrscan/scan_session.h"

#include <chrono>

#include "platform/win/message_queue.h"
#include "scanlib/frame/host_messages.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kPollMs = 100;
constexpr const char* kSettleWait = "waiting for the scanner to settle (makeshift.ini)";
// After the scan, a writer that is not busy and has said nothing about a
// stored page for this long will not say anything any more.
constexpr auto kWriterSilence = std::chrono::seconds(10);

}  // namespace

ScanSession::ScanSession(CVyrTw& tw, HWND hwnd, ScanReport& report, ProgressDisplay& progress, WaitNotice& notice,
                         const std::atomic<int>& stop)
    : m_tw(tw), m_hwnd(hwnd), m_report(report), m_progress(progress), m_notice(notice), m_stop(stop) {}

int ScanSession::NextSlot() {
    // The library's round robin over its three page slots; one slot in the
    // fixed memory mode.
    return CVyrTw::IsFixedMemoryMode() ? 0 : (m_lastSlot + 1) % 3;
}

void ScanSession::Transfer() {
    ++m_pagesTransferred;
    m_progress.Track(m_pagesTransferred, NextSlot());
    m_report.OnTransferStarting();
    int slot = -1;
    const int result = m_tw.TWTransferData(m_hwnd, &slot);
    m_notice.Disarm();
    // A page that did not start leaves the library's pause flag set, and the
    // writer of the page before would crawl.
    if (result == kXferNotStarted) {
        m_tw.DoMemSetSleepOff(0);
        // The next page that starts keeps this number.
        --m_pagesTransferred;
    }
    if (slot >= 0 && slot < 3) m_lastSlot = slot;
    if (result == kXferNextPage) {
        m_tw.NextScan(m_hwnd, m_tw.bOwnScanner ? 0 : 1);
    } else {
        m_over = true;
    }
}

void ScanSession::Pump(SessionPlan& plan) {
    MSG msg;
    while (!m_over && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            m_over = true;
            return;
        }
        if (m_tw.TWCheck(m_hwnd, &msg, plan.imageType, 0, &plan.data, plan.continueFlag) == 1) {
            Transfer();
            return;
        }
        DispatchMessage(&msg);
    }
}

void ScanSession::Run(SessionPlan& plan) {
    if (m_tw.TwainStart(m_hwnd, &plan.info, &plan.data) == 0) {
        m_report.Failed("the library is still writing the files of an earlier scan");
        return;
    }
    // Once a page is stored, what remains of its transfer is the scanner's
    // settle time when the session ends.
    m_report.SetStoredHook([this] { m_notice.Arm(kSettleWait); });
    // A page whose file is complete needs no bar any more.
    m_report.SetSettleHook([this](int page) {
        if (m_progress.TrackedPage() == page) m_progress.Track(0, 0);
    });
    // A source that cannot tell that a sheet is there (a flatbed) scans at
    // once at every start: there is no sheet to wait for.
    if (m_tw.TWPaperDetectable() == 0 && plan.sheetWaitSeconds > 0) {
        plan.sheetWaitSeconds = 0;
        if (plan.sheetWaitAsked)
            m_report.Note(
                "--scan-wait does not apply: the source cannot tell that a sheet is there (a flatbed "
                "scans at once)");
    }
    // Without a manager the library returns without a word.
    if (!m_tw.TWIsDSMOpen() && !m_report.HasFailed())
        m_report.Failed("the TWAIN manager could not be opened (see --list-sources)");
    auto waitingSince = Clock::now();
    int transferred = 0;
    bool endedByUs = false;
    while (!m_over) {
        // The session ended by itself: the manager or source did not open, or
        // the library closed it and sent MSG_XFER_END 0.
        if (!m_tw.TWIsDSEnabled()) break;
        // The source's feeder is out of sheets for good.
        if (m_tw.TWCloseRequested() != 0) break;
        if (m_stop.load() != 0) {
            m_report.Interrupted();
            endedByUs = true;
            break;
        }
        Pump(plan);
        if (m_pagesTransferred != transferred) {
            transferred = m_pagesTransferred;
            waitingSince = Clock::now();
        }
        if (m_over) break;
        if (plan.sheetWaitSeconds > 0 && Clock::now() - waitingSince > std::chrono::seconds(plan.sheetWaitSeconds)) {
            m_report.NoSheetCame(plan.sheetWaitSeconds);
            endedByUs = true;
            break;
        }
        MsgWaitForMessages(kPollMs, QS_ALLINPUT);
    }
    // The library closes the session itself after a dropped page.
    if (!endedByUs && m_stop.load() != 0) {
        m_report.Interrupted();
        endedByUs = true;
    }
    {
        const WaitNoticeScope notice(m_notice, kSettleWait);
        m_tw.CloseConnection(m_hwnd);
    }
    m_tw.DoMemSetSleepOff(0);
    if (m_report.PagesStored() == 0 && !m_report.HasFailed() && !endedByUs && m_tw.TWCloseRequested() == 0)
        m_report.Failed("the scan ended without a page (see the library's messages above)");
    {
        const WaitNoticeScope notice(m_notice, "waiting for the library to finish writing the files");
        WaitForFiles();
    }
    m_progress.Track(0, 0);
    m_report.SetSettleHook(nullptr);
    m_report.SetStoredHook(nullptr);
}

void ScanSession::WaitForFiles() {
    // The writer sends its messages to this thread, so keep taking them.
    auto quietSince = Clock::now();
    int settled = m_report.PagesSettled();
    while (!m_report.FilesSettled() || m_tw.CheckFileWrite() != 0) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_QUIT) DispatchMessage(&msg);
        // The messages just taken may have settled the last file.
        if (m_report.FilesSettled() && m_tw.CheckFileWrite() == 0) break;
        if (m_report.PagesSettled() != settled || m_tw.CheckFileWrite() != 0) {
            settled = m_report.PagesSettled();
            quietSince = Clock::now();
        } else if (Clock::now() - quietSince > kWriterSilence) {
            m_report.GiveUpPendingFiles();
            break;
        }
        MsgWaitForMessages(kPollMs, QS_ALLINPUT);
    }
    // MSG_FILE_COPY_END is posted before the page's last message is sent.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != WM_QUIT) DispatchMessage(&msg);
}
