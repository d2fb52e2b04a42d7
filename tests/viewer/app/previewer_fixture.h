// The previewer started through the headless backend with the shipped
// language modules, and the pages and gestures its tests use.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/resource/resource.h"
#include "support/test_fs.h"
#include "tests/support/ui/headless_script.h"
#include "viewer/app/app.h"
#include "viewer/app/app_state.h"
#include "viewer/io/tiff_test_support.h"

inline const std::string kModuleDir = VYR_BINARY_DIR "/share/vyr";
inline constexpr std::uint32_t kLightGray = 0xC0C0C0;

class PreviewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHeadlessMetrics(HeadlessMetrics{});
        SetHeadlessMessageBoxEcho(false);
        // The Take calls empty the records an earlier test may have left, so a count of boxes or
        // dialogs covers this test alone.
        TakeShownMessageBoxes();
        TakeShownDialogs();
        TakeFileRequests();
    }
    void TearDown() override {
        // m_started stays true after a test has called EndPelorin itself, so the call can come a
        // second time here, with no window.
        if (PreviewMainWindow() != nullptr || m_started) EndPelorin();
        ScriptDialogs({});
        ScriptFileChoices({});
        ScriptMessageBoxAnswers({});
        SetHeadlessMessageBoxEcho(true);
    }

    // Starts on args after "-d <modules>"; pumps what start-up posted.
    bool Start(const std::string& args) {
        const std::string line = "-d \"" + kModuleDir + "\" " + args;
        m_started = StartPelorin(line.c_str(), SW_SHOW);
        Pump();
        return m_started;
    }
    // Starts on arguments as a Linux program gets them, after "-d <modules>".
    bool StartArgs(const std::vector<std::string>& args) {
        std::vector<const char*> argv = {"Pelorin", "-d", kModuleDir.c_str()};
        for (const std::string& a : args) argv.push_back(a.c_str());
        m_started = StartPelorin(ParseArguments(static_cast<int>(argv.size()), argv.data()), SW_SHOW);
        Pump();
        return m_started;
    }
    static void Pump() { PumpPelorinMessages(); }
    static HWND Window() { return PreviewMainWindow(); }
    static std::string Title() { return GetWindowTextString(Window()); }
    static void Command(WORD id) {
        PostMessage(Window(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    static void Drag(int x1, int y1, int x2, int y2) {
        DeliverMouse(Window(), WM_LBUTTONDOWN, x1, y1);
        DeliverMouse(Window(), WM_MOUSEMOVE, x2, y2);
        DeliverMouse(Window(), WM_LBUTTONUP, x2, y2);
        Pump();
    }
    static bool Grayed(WORD id) { return IsMenuCommandGrayed(GetMenu(Window()), id); }
    static const PreviewerState& State() { return g_previewer; }
    // The page shown is the picture, bit for bit.
    static bool Shows(const Bitmap& b) {
        const PageImage& p = State().page;
        if (!p.loaded || b.bits.empty() || p.width != static_cast<std::int32_t>(b.width) ||
            p.height != static_cast<std::int32_t>(b.height))
            return false;
        for (std::uint32_t y = 0; y < b.height; ++y)
            if (std::memcmp(p.bits.get() + static_cast<std::size_t>(y) * p.stride, b.Row(y), b.RowBytes()) != 0)
                return false;
        return true;
    }

    // A drawing page as an uncompressed TIFF in the test's folder.
    std::string Page(std::uint32_t width, std::uint32_t height, const std::string& name = "page.tif") {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(WriteBilevelTiff(path, DrawingBitmap(width, height)));
        return path;
    }
    // Pages of their own sizes and drawings, in one uncompressed TIFF.
    std::string Pages(const std::vector<Bitmap>& pages) {
        const std::string path = m_dir.File("pages.tif");
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        EXPECT_NE(tif, nullptr);
        for (const Bitmap& b : pages) {
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            SetCommonFields(tif, b.width, b.height, TiffOptions{});
            for (std::uint32_t y = 0; y < b.height; ++y)
                EXPECT_GE(TIFFWriteScanline(tif, const_cast<std::uint8_t*>(b.Row(y)), y, 0), 0);
            EXPECT_EQ(TIFFWriteDirectory(tif), 1);
        }
        TIFFClose(tif);
        return path;
    }
    static std::string Quoted(const std::string& s) { return "\"" + s + "\""; }
    const TempDir& Dir() const { return m_dir; }

private:
    TempDir m_dir;
    bool m_started = false;
};
