#include "hosts/vyrscan/scan_session.h"

#include <chrono>

#include "platform/win/message_queue.h"
#include "scanlib/frame/host_messages.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kPollMs = 100;
// After the scan, a writer that is not busy and has said nothing about a
// stored page for this long will not say anything any more.
constexpr auto kWriterSilence = std::chrono::seconds(10);

}  // namespace

ScanSession::ScanSession(CVyrTw& tw, HWND hwnd, ScanReport& report, ProgressDisplay& progress,
                         const std::atomic<int>& stop)
    : tw_(tw), hwnd_(hwnd), report_(report), progress_(progress), stop_(stop) {}

int ScanSession::NextSlot() {
    // The library's round robin over its three page slots; one slot in the
    // fixed memory mode.
    return CVyrTw::IsFixedMemoryMode() ? 0 : (lastSlot_ + 1) % 3;
}

void ScanSession::Transfer() {
    ++pagesTransferred_;
    progress_.Track(pagesTransferred_, NextSlot());
    report_.OnTransferStarting();
    int slot = -1;
    const int result = tw_.TWTransferData(hwnd_, &slot);
    if (slot >= 0 && slot < 3) lastSlot_ = slot;
    if (result == kXferNextPage) {
        tw_.NextScan(hwnd_, tw_.bOwnScanner ? 0 : 1);
    } else {
        over_ = true;
    }
}

void ScanSession::Pump(SessionPlan& plan) {
    MSG msg;
    while (!over_ && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            over_ = true;
            return;
        }
        if (tw_.TWCheck(hwnd_, &msg, plan.imageType, 0, &plan.data, plan.continueFlag) == 1) {
            Transfer();
            return;
        }
        DispatchMessage(&msg);
    }
}

void ScanSession::Run(SessionPlan& plan) {
    if (tw_.TwainStart(hwnd_, &plan.info, &plan.data) == 0) {
        report_.Failed("the library is still writing the files of an earlier scan");
        return;
    }
    // A page whose file is complete needs no bar any more.
    report_.SetSettleHook([this](int page) {
        if (progress_.TrackedPage() == page) progress_.Track(0, 0);
    });
    // Without a manager the library returns without a word.
    if (!tw_.TWIsDSMOpen() && !report_.HasFailed())
        report_.Failed("the TWAIN manager could not be opened (see --list-sources)");
    auto waitingSince = Clock::now();
    int transferred = 0;
    bool endedByUs = false;
    while (!over_) {
        // The session ended by itself: the manager or source did not open, or
        // the library closed it and sent MSG_XFER_END 0.
        if (!tw_.TWIsDSEnabled()) break;
        if (stop_.load() != 0) {
            report_.Interrupted();
            endedByUs = true;
            break;
        }
        Pump(plan);
        if (pagesTransferred_ != transferred) {
            transferred = pagesTransferred_;
            waitingSince = Clock::now();
        }
        if (over_) break;
        if (plan.sheetWaitSeconds > 0 && Clock::now() - waitingSince > std::chrono::seconds(plan.sheetWaitSeconds)) {
            report_.NoSheetCame(plan.sheetWaitSeconds);
            endedByUs = true;
            break;
        }
        MsgWaitForMessages(kPollMs, QS_ALLINPUT);
    }
    tw_.CloseConnection(hwnd_);
    if (report_.PagesStored() == 0 && !report_.HasFailed() && !endedByUs)
        report_.Failed("the scan ended without a page (see the library's messages above)");
    WaitForFiles();
    progress_.Track(0, 0);
    report_.SetSettleHook(nullptr);
}

void ScanSession::WaitForFiles() {
    // The writer sends its messages to this thread, so keep taking them.
    auto quietSince = Clock::now();
    int settled = report_.PagesSettled();
    while (!report_.FilesSettled() || tw_.CheckFileWrite() != 0) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_QUIT) DispatchMessage(&msg);
        if (report_.PagesSettled() != settled || tw_.CheckFileWrite() != 0) {
            settled = report_.PagesSettled();
            quietSince = Clock::now();
        } else if (Clock::now() - quietSince > kWriterSilence) {
            report_.GiveUpPendingFiles();
            break;
        }
        MsgWaitForMessages(kPollMs, QS_ALLINPUT);
    }
    // MSG_FILE_COPY_END is posted before the page's last message is sent.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != WM_QUIT) DispatchMessage(&msg);
}
