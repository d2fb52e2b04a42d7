// Scans like ScanTest, with a hook on the host window, a debug log of the
// test's own, page sizes of the W-10 at 100 dpi, and the waits and holds a
// host can make on the writer.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/base/memory.h"
#include "platform/win/message_box.h"
#include "tests/scanlib/pipeline/engine_pages.h"
#include "tests/scanlib/pipeline/engine_tiff.h"
#include "tests/scanlib/pipeline/scan_fixture.h"

inline constexpr int kDpi = 100;
// A file size limit that a page's files pass (an A4 page takes some 12 KB)
// and the source's trace of a session does not (some 3 KB): a full disk
// for the pages alone.
inline constexpr rlim_t kNoRoom = 6144;
// W-10 sizes at 100 dpi: millimetres x 100 / 25.4, rounded.
inline constexpr int kA4Width = 827;
inline constexpr int kA4Height = 1169;
// List positions of the size list (mode 0): A4, and the document's own.
inline constexpr int kSizeA4 = 4;
inline constexpr int kSizeDocument = 10;
inline constexpr std::uint32_t kSeed = 7;

// What a written page must be: its rows and the fields that vary.
struct ExpectedTiff {
    int width;
    std::vector<std::uint8_t> rows;  // (width + 7) / 8 bytes a row
    std::uint16_t compression;       // COMPRESSION_*
    std::string documentName;        // the name the file was created under
};

// The output profile, and the rows bit for bit.
inline void ExpectTiffPage(const std::string& path, const ExpectedTiff& e) {
    SCOPED_TRACE(path);
    const std::size_t stride = (static_cast<std::size_t>(e.width) + 7) / 8;
    const WrittenTiff t = ReadWrittenTiff(path);
    ExpectPageProfile(t, e.documentName, static_cast<std::uint32_t>(e.width),
                      static_cast<std::uint32_t>(e.rows.size() / stride), e.compression, static_cast<float>(kDpi));
    EXPECT_TRUE(SameRows(e.rows, t.rows, stride));
}

class WriterScanTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        // Page blocks of 54 MB rather than most of the machine.
        SetAvailablePhysicalMemoryForTest(64u << 20);
        m_original = reinterpret_cast<WNDPROC>(GetWindowLongPtr(m_host, GWLP_WNDPROC));
        SetWindowLongPtr(m_host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Hook));
        m_hooked = this;
    }
    void TearDown() override {
        ReleaseWriter();  // a test that stopped while it held the writer
        ScanTest::TearDown();
        m_hooked = nullptr;
    }

    // Pref.ini: the fixture's settings and extra lines, read by Library().
    void UsePref(const std::string& extra) { WritePref(m_pref + extra); }
    void UseW10(const std::string& source, const std::string& faults = "") {
        ConfigureW10("[Source]\nSeed=" + std::to_string(kSeed) + "\n" + source + "[Faults]\n" + faults);
    }

    static ScanSetInfo Page(int size, bool synchro) {
        ScanSetInfo s = SmallPage();
        s.nImageSize = size;
        s.nLengthControl = synchro ? 1 : 0;
        s.nImageLength = 0;  // portrait
        return s;
    }
    // Sheet k of a session is drawgen's page with seed Seed + k.
    static BilevelRows A4Sheet(int k) { return DrawingRows(kA4Width, kA4Height, kDpi, kSeed + k); }
    static ExpectedTiff Group4(const std::string& path, const BilevelRows& page, std::vector<std::uint8_t> rows) {
        return ExpectedTiff{page.width, std::move(rows), COMPRESSION_CCITTFAX4, path};
    }
    static ExpectedTiff Group4(const std::string& path, const BilevelRows& page) {
        return Group4(path, page, page.bits);
    }
    std::string TempName(int slot) const { return m_dir.File("VyrScan" + std::to_string(slot) + ".tmp"); }
    std::vector<std::string> TempFilesLeft() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
            if (e.path().extension() == ".tmp") names.push_back(e.path().filename().string());
        return names;
    }
    // The reclaimer frees a released slot within its polls.
    static bool SlotFreed(int slot) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const TwainParam& p = g_TwainParam[slot];
        while (p.hMem.load() != nullptr || p.nMemFreeFlag.load() != 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            WaitForSentMessages(10);
        }
        return true;
    }

    // The pages of a Pages folder for the W-10, one file each in order.
    std::string PagesFolder(const std::vector<BilevelRows>& pages) const {
        const std::string folder = m_dir.File("pages");
        std::filesystem::create_directories(folder);
        for (std::size_t i = 0; i < pages.size(); ++i)
            WritePbm(folder + "/p" + std::to_string(100 + i) + ".pbm", pages[i]);
        return folder;
    }

    // Passes the queue's messages to TWCheck until one is the source's
    // transfer-ready, then transfers the page; -1 when none comes.
    int TransferOnePage(ScanSetData& data, int imgType = 0, int continueFlag = 0) {
        CVyrTw& tw = Library();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            MSG msg;
            if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                WaitForSentMessages(5);
                continue;
            }
            if (!tw.TWCheck(m_host, &msg, imgType, 0, &data, continueFlag)) {
                DispatchMessage(&msg);
                continue;
            }
            int slot = -1;
            const int result = tw.TWTransferData(m_host, &slot);
            m_slots.push_back(slot);
            return result;
        }
        return -1;
    }

    // A host that waits for the writer: sent messages only, so that no
    // event of the source is taken from the queue meanwhile.
    static void DeliverSentUntilWritten() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto busy = [] {
            for (const TwainParam& p : g_TwainParam)
                if (p.nMemThreadActive.load() || p.bMemWriting.load()) return true;
            return false;
        };
        while (busy() && std::chrono::steady_clock::now() < deadline) WaitForSentMessages(10);
    }
    void WaitForAllWritten() { WaitForWriter(std::chrono::steady_clock::now() + std::chrono::seconds(60)); }

    // Keeps the writer from its next row: it reads rows only inside the
    // section, which this (the host's) thread then holds.
    void HoldWriter() {
        g_csMemTran.Enter();
        m_held = true;
    }
    void ReleaseWriter() {
        if (m_held) g_csMemTran.Leave();
        m_held = false;
    }

    std::vector<WPARAM> WParams(UINT message) const {
        std::vector<WPARAM> out;
        for (const HostMessage& m : Messages(message)) out.push_back(m.wParam);
        return out;
    }
    std::vector<std::string> Texts(UINT message) const {
        std::vector<std::string> out;
        for (const HostMessage& m : Messages(message)) out.push_back(m.text);
        return out;
    }

    // The debug log's entries without their time stamps.
    std::vector<std::string> LogEntries() const {
        static const std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} : )");
        const std::string log = ReadText(m_logDir.File("VyrScan.log"));
        std::vector<std::string> out;
        std::sregex_token_iterator it(log.begin(), log.end(), stamp, -1), end;
        for (; it != end; ++it)
            if (it->length() > 0) out.push_back(*it);
        return out;
    }
    long LogCount(const std::string& entry) const {
        const std::vector<std::string> entries = LogEntries();
        return std::count(entries.begin(), entries.end(), entry);
    }

    // The source saw the session end: disabled, then closed.
    void ExpectSessionClosed() {
        std::vector<std::string> ends;
        for (const std::string& line : Trace())
            if (line.find("MSG_DISABLEDS") != std::string::npos || line.find("MSG_CLOSEDS") != std::string::npos)
                ends.push_back(line);
        ASSERT_GE(ends.size(), 2u);
        EXPECT_EQ(ends[ends.size() - 2], "DG_CONTROL DAT_USERINTERFACE MSG_DISABLEDS -> TWRC_SUCCESS");
        EXPECT_EQ(ends.back(), "DG_CONTROL DAT_IDENTITY MSG_CLOSEDS -> TWRC_SUCCESS");
        EXPECT_EQ(Library().TWIsDSOpen(), 0);
        EXPECT_EQ(Library().TWIsDSMOpen(), 0);
    }

    // Called after the fixture's own recording of each host message.
    std::function<void(UINT message, WPARAM wParam)> m_onMessage;
    TempDir m_logDir;
    ScopedEnv m_logEnv{"VYR_SYSTEMDRIVE", m_logDir.path().c_str()};

private:
    static LRESULT Hook(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        const LRESULT result = CallWindowProc(m_original, hwnd, message, wParam, lParam);
        if (m_hooked != nullptr && m_hooked->m_onMessage) m_hooked->m_onMessage(message, wParam);
        return result;
    }
    static inline WNDPROC m_original = nullptr;
    static inline WriterScanTest* m_hooked = nullptr;
    bool m_held = false;
};
