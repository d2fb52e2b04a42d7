// One scan in the library's calling order: TwainStart, then the message
// loop that hands every message to TWCheck, transfers a page when the
// source has one and asks for the next, and at the end keeps pumping until
// every stored page's file is written.
#pragma once

#include <atomic>

#include "hosts/vyrscan/progress.h"
#include "hosts/vyrscan/scan_report.h"
#include "hosts/vyrscan/wait_notice.h"
#include "scanlib/frame/vyrtw.h"

struct SessionPlan {
    ScanSetInfo info;
    ScanSetData data;
    int imageType = 0;
    int continueFlag = 0;
    // Seconds without a sheet after which the scan ends; 0 = no limit.
    int sheetWaitSeconds = 0;
    bool sheetWaitAsked = false;  // --scan-wait was given
};

class ScanSession {
public:
    // stop: set (from a signal handler) to end the scan between pages.
    ScanSession(CVyrTw& tw, HWND hwnd, ScanReport& report, ProgressDisplay& progress, WaitNotice& notice,
                const std::atomic<int>& stop);

    // DoMemTranOpen must have run; CloseConnection follows inside.
    void Run(SessionPlan& plan);

private:
    // Hands the waiting messages to TWCheck and on to the window, up to the
    // first page the source has ready, which it transfers.
    void Pump(SessionPlan& plan);
    void Transfer();
    void WaitForFiles();
    int NextSlot();

    CVyrTw& m_tw;
    HWND m_hwnd;
    ScanReport& m_report;
    ProgressDisplay& m_progress;
    WaitNotice& m_notice;
    const std::atomic<int>& m_stop;
    bool m_over = false;
    int m_lastSlot = -1;
    int m_pagesTransferred = 0;
};
