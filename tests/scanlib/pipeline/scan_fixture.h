// Scans through the real manager and the simulated W-10 scanner, as a host
// does: TwainStart, every message through TWCheck, TWTransferData and
// NextScan, and the library's messages to the host window recorded.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/thread.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"
#include "scanlib/frame/host_messages.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/output/page_slots.h"
#include "tests/scanlib/twain/twain_fixture.h"

// A message the library sent or posted to the host window.
struct HostMessage {
    UINT message;
    WPARAM wParam;
    std::string text;  // the path that lParam points to, if any
};

// Plays the host on the test's own thread. Scan pumps the message queue, while HostProc records
// what the library reports and releases slots; both work on the same m_tw. The window procedure is
// static and finds the test through m_current, so only one fixture can be live at a time.
class ScanTest : public TwainTest {
protected:
    void SetUp() override {
        TwainTest::SetUp();
        Install({"vyrw10"});
        // Keeps its trailing slash, so that tests can append a file name directly.
        m_out = m_dir.path() + "/out/";
        std::filesystem::create_directories(m_out);
        WritePref(m_pref);
        WNDCLASS wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "ScanTestHost";
        RegisterClass(&wc);
        m_host = CreateWindowEx(0, "ScanTestHost", "host", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // Set last: messages sent while the window is being created find no test and go to
        // DefWindowProc.
        m_current = this;
    }
    void TearDown() override {
        // The library goes first, while the window it reports to still exists. A test may have
        // destroyed the object itself, hence the check. m_current is cleared before DestroyWindow,
        // so the window's last messages aren't handled by a fixture being torn down.
        if (m_tw) {
            m_tw->CloseConnection(m_host);
            m_tw->DoMemTranClose();
            m_tw.reset();
        }
        m_current = nullptr;
        DestroyWindow(m_host);
        TwainTest::TearDown();
    }

    // Constructs the library object (reading Pref.ini) and starts its threads.
    CVyrTw& Library() {
        // Created on the first call, so a test must write its Pref.ini before anything calls
        // Library() or Scan.
        if (!m_tw) {
            m_tw = std::make_unique<CVyrTw>();
            m_tw->SetCurrentDirectoryA(m_dir.path().c_str());
            m_tw->DoMemTranOpen();
        }
        return *m_tw;
    }

    // A small drawing page at 100 dpi, fixed form, no panel.
    static ScanSetInfo SmallPage() {
        ScanSetInfo s;
        s.nResolution = 100;
        s.nLengthControl = 0;
        s.nImageSize = 3;
        s.nImageLength = 1;
        s.nThreshold = 9;
        s.nSharpness = 2;
        s.fZoomPercent = 100.0f;
        return s;
    }
    ScanSetData Output(const std::string& ext = ".tif") const {
        ScanSetData d;
        // The first page becomes m_out + "Data001" + ext; a scan of four sheets goes on to
        // Data004.
        d.strDir = m_out;
        d.strName = "Data001";
        d.strExt = ext;
        d.nResolution = 100;
        d.nScanCount = 1;
        d.fZoom = 100.0f;
        return d;
    }

    // Runs a whole scan and waits until every stored page's file is
    // written. The results of TWTransferData in order.
    std::vector<int> Scan(ScanSetInfo info, ScanSetData data, int imgType = 0, int continueFlag = 0) {
        CVyrTw& tw = Library();
        std::vector<int> results;
        // An empty result means the scan never started. info and data are Scan's own copies, and
        // they stay alive for as long as the loop passes &data on.
        if (tw.TwainStart(m_host, &info, &data) != 1) return results;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool over = !tw.TWIsDSEnabled();
        while (!over && std::chrono::steady_clock::now() < deadline) {
            MSG msg;
            // With the queue empty, the thread still has to take messages sent from other threads,
            // so it waits in a call that delivers them.
            if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                WaitForSentMessages(5);
                continue;
            }
            // True means a page is ready to transfer; any other message goes on to its window.
            // Each transfer adds one entry to both results and m_slots.
            if (tw.TWCheck(m_host, &msg, imgType, 0, &data, continueFlag)) {
                int slot = -1;
                const int r = tw.TWTransferData(m_host, &slot);
                results.push_back(r);
                m_slots.push_back(slot);
                // Any result but kXferNextPage ends the loop. Four sheets that give 2, 2, 2, 1
                // call NextScan three times. The source may also be disabled after NextScan, and
                // then no further page is awaited.
                if (r == kXferNextPage) {
                    tw.NextScan(m_host, 0);
                    over = !tw.TWIsDSEnabled();
                } else {
                    over = true;
                }
            } else {
                DispatchMessage(&msg);
            }
        }
        // Shares the scan's deadline, so the two together wait about 120 seconds at most.
        WaitForWriter(deadline);
        return results;
    }

    // Pumps until no slot is handed over or being written.
    void WaitForWriter(std::chrono::steady_clock::time_point deadline) {
        // Both flags count: a slot may be handed over before its writing begins.
        auto busy = [] {
            for (const TwainParam& p : g_TwainParam)
                if (p.nMemThreadActive.load() || p.bMemWriting.load()) return true;
            return false;
        };
        while (busy() && std::chrono::steady_clock::now() < deadline) {
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
            WaitForSentMessages(5);
        }
        // Messages posted just before the last flag cleared may still be queued; without this pass
        // they would be missing from m_messages.
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }

    std::vector<HostMessage> Messages(UINT message) const {
        std::vector<HostMessage> out;
        for (const HostMessage& m : m_messages)
            if (m.message == message) out.push_back(m);
        return out;
    }
    std::vector<std::string> StoredPaths() const {
        std::vector<std::string> out;
        for (const HostMessage& m : Messages(MSG_PAGE_STORED)) out.push_back(m.text);
        return out;
    }

    // SetUp writes this to Pref.ini; a later change has no effect until WritePref is called again.
    std::string m_pref = "[THREAD_INI]\nSleepTime=0\n";
    std::string m_out;
    HWND m_host = nullptr;
    bool m_releaseWritten = true;  // the host releases each slot once written
    std::vector<HostMessage> m_messages;
    // Grows over all the scans of a test; -1 where the transfer set no slot.
    std::vector<int> m_slots;
    std::unique_ptr<CVyrTw> m_tw;

private:
    static LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        ScanTest* t = m_current;
        if (t == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
        switch (message) {
            case MSG_PAGE_STORED:
            case MSG_FILE_WRITE_END:
                // The text is copied here, so the record doesn't depend on the library's buffer.
                // lParam must point to a string for these two messages.
                t->m_messages.push_back({message, wParam, reinterpret_cast<const char*>(lParam)});
                // Here wParam is the slot's index. m_tw is already null while reset() runs the
                // destructor, so a message arriving then doesn't call into the dying object.
                if (message == MSG_FILE_WRITE_END && t->m_releaseWritten && t->m_tw)
                    t->m_tw->SetMemFreeFlag(static_cast<int>(wParam), kReleaseAll);
                return 0;
            case MSG_XFER_END:
            case MSG_FILE_WRITE_ERROR:
            case MSG_FILE_COPY_END:
                // lParam isn't read for these messages, so their text stays empty.
                t->m_messages.push_back({message, wParam, ""});
                return 0;
            default:
                return DefWindowProc(hwnd, message, wParam, lParam);
        }
    }
    static inline ScanTest* m_current = nullptr;
};
