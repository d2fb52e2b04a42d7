// Pelorin itself in a real X server with a window manager, driven as a
// person does (xdotool) and looked at (xwd): the window's size, place and
// keys as the manager and the user change them.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>

#include "support/outside_tool.h"
#include "support/run_program.h"
#include "support/test_fs.h"
#include "support/ui/x_session.h"
#include "viewer/io/tiff_test_support.h"

namespace {

const std::string kModules = VYR_BINARY_DIR "/share/vyr";

// Kept where VYR_DEMO_DIR names, for a person to look at.
void Keep(const XCapture& c, const std::string& name) {
    const char* dir = std::getenv("VYR_DEMO_DIR");
    if (dir == nullptr || *dir == '\0' || c.width == 0) return;
    std::filesystem::create_directories(dir);
    QImage image(reinterpret_cast<const uchar*>(c.pixels.data()), c.width, c.height, c.width * 4, QImage::Format_RGB32);
    image.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// Whether the two pictures agree in the rectangle.
bool SameIn(const XCapture& a, const XCapture& b, int w, int h) {
    if (a.width < w || b.width < w || a.height < h || b.height < h) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (a.At(x, y) != b.At(x, y)) return false;
    return true;
}

int CountOf(const XCapture& c, std::uint32_t colour) {
    int n = 0;
    for (std::uint32_t p : c.pixels) n += p == colour;
    return n;
}

class PelorinOnX : public ::testing::Test {
protected:
    void SetUp() override {
        VYR_REQUIRE_TOOLS("Xvfb", "openbox", "xdotool", "xwd", "xprop");
        m_x = std::make_unique<XSession>();
        ASSERT_TRUE(m_x->Ready()) << "Xvfb with openbox did not start";
    }

    std::string Page(std::uint32_t width, std::uint32_t height) {
        const std::string path = m_x->Dir().File("page.tif");
        EXPECT_TRUE(WriteBilevelTiff(path, DrawingBitmap(width, height)));
        return path;
    }
    // Pelorin on the page; its main window once it shows the page.
    std::string Open(const std::string& path) {
        m_pid = m_x->Start({BuildProgram("Pelorin"), "-d", kModules, path});
        const std::string window = XSession::WaitForWindow(m_pid, "^Preview");
        if (!window.empty()) XSession::SettledCapture(window);
        return window;
    }
    // The windows of Pelorin besides the main one (dialogs, menus).
    std::size_t Others() const { return XSession::Windows(m_pid).size() - 1; }
    static void Keys(const std::string& window, const std::string& keys) {
        XSession::Xdotool({"windowactivate", window});
        XSession::Xdotool({"key", keys});
    }
    static bool SameGeometry(const XGeometry& a, const XGeometry& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }

    std::unique_ptr<XSession> m_x;
    pid_t m_pid = -1;
};

TEST_F(PelorinOnX, AGrownWindowShowsThePageAgain) {
    const std::string window = Open(Page(600, 400));
    ASSERT_FALSE(window.empty());
    const XCapture before = XSession::SettledCapture(window);
    Keep(before, "desktop-1-opened");
    ASSERT_TRUE(XSession::Xdotool({"windowsize", window, "900", "700"}));
    ASSERT_TRUE(XSession::WaitFor([&] { return XSession::Geometry(window).width == 900; }));
    const XCapture after = XSession::ChangedCapture(window, before);
    Keep(after, "desktop-2-grown");
    EXPECT_EQ(after.width, 900);
    // The menu bar and the page's upper left as before the resize.
    EXPECT_TRUE(SameIn(before, after, 500, 300));
    EXPECT_GT(CountOf(after, 0x000000), 100);
}

TEST_F(PelorinOnX, DialogsAndResizesLeaveTheWindowWhereItWasPut) {
    const std::string window = Open(Page(600, 400));
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(XSession::Xdotool({"windowmove", window, "200", "150"}));
    ASSERT_TRUE(XSession::WaitFor([&] { return XSession::Geometry(window).x >= 200; }));
    XSession::SettledCapture(window);
    const XGeometry placed = XSession::Geometry(window);

    Keys(window, "ctrl+i");  // Page Information
    ASSERT_TRUE(XSession::WaitFor([&] { return Others() >= 1; })) << "no information dialog";
    XSession::Xdotool({"key", "Escape"});
    ASSERT_TRUE(XSession::WaitFor([&] { return Others() == 0; }));
    XSession::SettledCapture(window);
    EXPECT_TRUE(SameGeometry(XSession::Geometry(window), placed));

    ASSERT_TRUE(XSession::Xdotool({"windowsize", window, "700", "500"}));
    ASSERT_TRUE(XSession::WaitFor([&] { return XSession::Geometry(window).width == 700; }));
    XSession::SettledCapture(window);
    const XGeometry resized = XSession::Geometry(window);
    EXPECT_EQ(resized.x, placed.x);
    EXPECT_EQ(resized.y, placed.y);
}

TEST_F(PelorinOnX, AcceleratorsWorkAfterAMenuIsClosedWithEscape) {
    const std::string window = Open(Page(600, 400));
    ASSERT_FALSE(window.empty());
    XSession::Xdotool({"windowactivate", window});
    XSession::Xdotool({"mousemove", "--window", window, "15", "10", "click", "1"});  // File
    ASSERT_TRUE(XSession::WaitFor([&] { return Others() >= 1; })) << "the File menu did not open";
    XSession::Xdotool({"key", "Escape"});
    ASSERT_TRUE(XSession::WaitFor([&] { return Others() == 0; }));
    XSession::Xdotool({"key", "ctrl+i"});
    EXPECT_TRUE(XSession::WaitFor([&] { return Others() >= 1; }, 5)) << "Ctrl+I did nothing after Escape";
    XSession::Xdotool({"key", "Escape"});
}

TEST_F(PelorinOnX, TheWheelAndTheKeysScrollAndZoomTheShownPage) {
    const std::string window = Open(Page(3000, 5000));
    ASSERT_FALSE(window.empty());
    Keys(window, "ctrl+1");  // actual size: the page is larger than the window
    const XCapture top = XSession::SettledCapture(window);
    XSession::Xdotool({"mousemove", "--window", window, "200", "200"});
    const auto step = [&](std::vector<std::string> what, const XCapture& from) {
        XSession::Xdotool(std::move(what));
        return XSession::ChangedCapture(window, from);
    };
    const XCapture wheeled = step({"click", "5"}, top);  // towards the user: down
    Keep(wheeled, "desktop-3-wheel-down");
    EXPECT_FALSE(wheeled == top);
    EXPECT_EQ(step({"click", "4"}, wheeled), top);
    const XCapture end = step({"key", "End"}, top);
    Keep(end, "desktop-4-end");
    EXPECT_FALSE(end == top);
    EXPECT_EQ(step({"key", "Home"}, end), top);
    const XCapture fit = step({"key", "ctrl+0"}, top);
    const XCapture zoomed = step({"keydown", "ctrl", "click", "4", "keyup", "ctrl"}, fit);
    Keep(zoomed, "desktop-5-ctrl-wheel");
    EXPECT_FALSE(zoomed == fit);
    // Back out at the same point: the same view as before.
    EXPECT_EQ(step({"keydown", "ctrl", "click", "5", "keyup", "ctrl"}, zoomed), fit);
    const XCapture keyed = step({"key", "ctrl+equal"}, fit);
    EXPECT_FALSE(keyed == fit);
    EXPECT_FALSE(step({"key", "ctrl+minus"}, keyed) == keyed);
}

// Pages whose window the design sizes beyond the screen or too narrow for
// its menu bar.
struct Shape {
    std::uint32_t width, height;
    const char* name;
};

class PelorinWindowShape : public PelorinOnX, public ::testing::WithParamInterface<Shape> {};

TEST_P(PelorinWindowShape, TheWindowFitsTheScreenAndKeepsItsMenuBarUsable) {
    const Shape shape = GetParam();
    const std::string window = Open(Page(shape.width, shape.height));
    ASSERT_FALSE(window.empty());
    const XCapture shown = XSession::SettledCapture(window);
    Keep(shown, std::string("desktop-shape-") + shape.name);
    const XGeometry g = XSession::Geometry(window);
    EXPECT_GE(g.width, 200);
    EXPECT_GE(g.x, 0);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.x + g.width, 1280);
    EXPECT_LE(g.y + g.height, 1024);
    XSession::Xdotool({"mousemove", "--window", window, "15", "10", "click", "1"});
    EXPECT_TRUE(XSession::WaitFor([&] { return Others() >= 1; })) << "the File menu did not open";
    XSession::Xdotool({"key", "Escape"});
}

INSTANTIATE_TEST_SUITE_P(Pages, PelorinWindowShape,
                         ::testing::Values(Shape{2000, 70000, "narrow"}, Shape{3000, 9000, "tall"},
                                           Shape{12000, 3000, "wide"}),
                         [](const ::testing::TestParamInfo<Shape>& p) { return std::string(p.param.name); });

}  // namespace
