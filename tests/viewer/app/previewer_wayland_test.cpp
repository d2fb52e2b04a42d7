// Pelorin as a Wayland client: weston (its X11 backend in a private Xvfb)
// shows it, xdotool's keys and wheel reach it through the compositor, and
// it ends when asked, also after a dialog. Without any display it says so
// and ends with its status for that, never with Qt's abort.
#include <gtest/gtest.h>

#include <QLibraryInfo>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "desktop_capture.h"
#include "support/outside_tool.h"
#include "support/run_program.h"
#include "support/ui/weston_session.h"
#include "viewer/io/tiff_test_support.h"

namespace {

const std::string kModules = VYR_BINARY_DIR "/share/vyr";

// A block on the page that no window decoration or text has: 120 black
// pixels in a row, on 80 rows.
constexpr int kBlockWidth = 120, kBlockHeight = 80;

Bitmap PageWithBlock(std::uint32_t width, std::uint32_t height) {
    Bitmap b = DrawingBitmap(width, height);
    for (std::uint32_t y = 100; y < 100 + kBlockHeight; ++y)
        for (std::uint32_t x = 200; x < 200 + kBlockWidth; ++x)
            b.Row(y)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return b;
}

bool BlockRow(const XCapture& c, int y) {
    int run = 0;
    for (int x = 0; x < c.width && run < kBlockWidth; ++x) run = c.At(x, y) == 0x000000 ? run + 1 : 0;
    return run >= kBlockWidth;
}
// Rows of the capture holding a run of at least kBlockWidth black pixels.
int BlockRows(const XCapture& c) {
    int rows = 0;
    for (int y = 0; y < c.height; ++y) rows += BlockRow(c, y);
    return rows;
}
// The first of them, -1 without one.
int BlockTop(const XCapture& c) {
    for (int y = 0; y < c.height; ++y)
        if (BlockRow(c, y)) return y;
    return -1;
}

bool BlockShown(const XCapture& c) { return BlockRows(c) >= kBlockHeight; }

// What the clients drew on the desktop, the parked pointer's tip in the
// lower right corner left out: its extent and its size in pixels.
struct Drawn {
    int left = 0, top = 0, right = -1, bottom = -1;
    long pixels = 0;
};

Drawn DrawnOn(const XCapture& c) {
    Drawn d{c.width, c.height, -1, -1, 0};
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            if (c.At(x, y) == WestonSession::kBackground || (x >= c.width - 32 && y >= c.height - 32)) continue;
            d.left = std::min(d.left, x), d.right = std::max(d.right, x);
            d.top = std::min(d.top, y), d.bottom = std::max(d.bottom, y);
            ++d.pixels;
        }
    return d;
}

bool WaylandPlatformInstalled() {
    const std::filesystem::path plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
    return std::filesystem::exists(plugins / "platforms" / "libqwayland-generic.so");
}

class PelorinOnWayland : public ::testing::Test {
protected:
    void SetUp() override {
        VYR_REQUIRE_TOOLS("Xvfb", "weston", "xdotool", "xwd");
        VYR_REQUIRE_SETUP(WaylandPlatformInstalled(), "Qt's Wayland platform (qt6-wayland)");
        m_weston = std::make_unique<WestonSession>();
        ASSERT_TRUE(m_weston->Ready()) << "weston in Xvfb did not start\n" << m_weston->X().Logs();
    }

    // Pelorin on a page; what the compositor shows once `shown` holds.
    XCapture Open(std::uint32_t width, std::uint32_t height, const std::function<bool(const XCapture&)>& shown,
                  bool namePlatform = true) {
        const std::string path = m_weston->X().Dir().File("page.tif");
        EXPECT_TRUE(WriteBilevelTiff(path, PageWithBlock(width, height)));
        m_pid = m_weston->StartClient({BuildProgram("Pelorin"), "-d", kModules, path}, namePlatform);
        return Await(shown);
    }
    XCapture Await(const std::function<bool(const XCapture&)>& shown) {
        XCapture c;
        XSession::WaitFor([&] { return shown(c = m_weston->SettledCapture()); }, 30);
        return c;
    }
    // Pelorin ends, with status 0, within a generous bound after the keys:
    // a hang fails the test, and the session kills it.
    void EndsOn(const std::string& keys) {
        m_weston->Key(keys);
        int status = -1;
        ASSERT_TRUE(XSession::Exited(m_pid, 20, &status)) << "Pelorin did not end within 20 s of " << keys << "\n"
                                                          << m_weston->X().Logs();
        EXPECT_EQ(status, 0);
    }

    std::unique_ptr<WestonSession> m_weston;
    pid_t m_pid = -1;
};

// Qt told to take Wayland, and Qt left to choose with only WAYLAND_DISPLAY
// set (a desktop session's usual environment).
class PelorinOnWaylandStarts : public PelorinOnWayland, public ::testing::WithParamInterface<bool> {};

TEST_P(PelorinOnWaylandStarts, PaintsThePageAndEndsOnCtrlQ) {
    const XCapture shown = Open(600, 400, BlockShown, GetParam());
    if (GetParam()) Keep(shown, "wayland-1-opened");
    EXPECT_TRUE(BlockShown(shown)) << "the page is not shown";
    EXPECT_GT(CountOf(shown, 0xFFFFFF), 600 * 300) << "the page's white is not shown";
    EndsOn("ctrl+q");
}

INSTANTIATE_TEST_SUITE_P(Platform, PelorinOnWaylandStarts, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "Named" : "OnlyWaylandDisplay");
                         });

TEST_F(PelorinOnWayland, TheWheelScrollsThePage) {
    // At fit the block is too small to find: the window is there once it
    // has its menu bar, and the page is loaded before it shows.
    const XCapture fit = Open(3000, 5000, [](const XCapture& c) { return DrawnOn(c).pixels > 200 * 200; });
    const Drawn window = DrawnOn(fit);
    const int x = (window.left + window.right) / 2, y = (window.top + window.bottom) / 2;
    m_weston->Key("ctrl+1");  // actual size: the page is larger than the window
    const XCapture top = Await(BlockShown);
    ASSERT_TRUE(BlockShown(top)) << "Ctrl+1 did not show the page at its size";
    ASSERT_TRUE(m_weston->Wheel(x, y, 5));  // towards the user: down
    const XCapture down = m_weston->SettledCapture();
    Keep(down, "wayland-2-wheel-down");
    EXPECT_FALSE(down == top) << "the wheel did not scroll";
    EXPECT_LT(BlockTop(down), BlockTop(top)) << "the page did not move up";
    ASSERT_TRUE(m_weston->Wheel(x, y, 4));
    EXPECT_TRUE(m_weston->SettledCapture() == top) << "the wheel back up did not return to the top";
    EndsOn("ctrl+q");
}

// A dialog shown and closed before Ctrl+Q: Qt's Wayland platform has been
// seen to hang in its display's clean-up after one.
struct DialogCase {
    const char* name;
    const char* open;   // the keys that show it
    const char* close;  // the keys that close it
};

class PelorinOnWaylandAfterADialog : public PelorinOnWayland, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(PelorinOnWaylandAfterADialog, EndsOnCtrlQ) {
    const XCapture shown = Open(600, 400, BlockShown);
    m_weston->Key(GetParam().open);
    const XCapture dialog = m_weston->ChangedCapture(shown);
    ASSERT_FALSE(dialog == shown) << "no dialog";
    m_weston->Key(GetParam().close);
    // Keys go on once the main window shows the page again.
    EXPECT_TRUE(XSession::WaitFor([&] { return m_weston->SettledCapture() == shown; }));
    EndsOn("ctrl+q");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, PelorinOnWaylandAfterADialog,
                         ::testing::Values(DialogCase{"PageInformation", "ctrl+i", "Escape"},
                                           DialogCase{"Open", "ctrl+o", "Escape"}),
                         [](const ::testing::TestParamInfo<DialogCase>& p) { return std::string(p.param.name); });

// Ctrl+Q on a changed page asks first; the answer ends Pelorin.
TEST_F(PelorinOnWayland, EndsAfterTheDiscardQuestion) {
    const XCapture shown = Open(600, 400, BlockShown);
    m_weston->Key("ctrl+r");
    const XCapture turned = m_weston->ChangedCapture(shown);
    ASSERT_FALSE(turned == shown) << "Ctrl+R did not turn the page";
    m_weston->Key("ctrl+q");
    const XCapture asked = m_weston->ChangedCapture(turned);
    ASSERT_FALSE(asked == turned) << "no question";
    EndsOn("alt+d");  // Discard
}

// No platform of Qt can start: a message and status 2, within a bound.
struct NoDisplayCase {
    const char* name;
    const char* platform;  // QT_QPA_PLATFORM, or none
};

class PelorinWithoutADisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(PelorinWithoutADisplay, SaysSoAndEndsWithStatus2) {
    TempDir runtime;
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-nobody");
    ScopedEnv dir("XDG_RUNTIME_DIR", runtime.path().c_str());
    ScopedEnv platform("QT_QPA_PLATFORM", GetParam().platform);
    const ProgramResult r = RunProgram({BuildProgram("Pelorin"), "-d", kModules}, {}, 30);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("Pelorin: the window system could not be started"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("WAYLAND_DISPLAY=wayland-nobody"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Platforms, PelorinWithoutADisplay,
                         ::testing::Values(NoDisplayCase{"QtChooses", nullptr}, NoDisplayCase{"Wayland", "wayland"},
                                           NoDisplayCase{"NotInstalled", "nosuchplatform"}),
                         [](const ::testing::TestParamInfo<NoDisplayCase>& p) { return std::string(p.param.name); });

}  // namespace
