// Pelorin itself in a real X server with a window manager, driven as a
// person does (xdotool) and looked at (xwd): the window's size, place and
// keys as the manager and the user change them.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/resource/resource.h"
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

// The Japanese module as a person meets it: a file that does not load is
// refused in Japanese with its name and why, and Qt's own dialogs (Save As,
// the message box's button) speak Japanese too. pelorin-reporting is
// Pelorin telling what its dialogs show, which xwd cannot read.
class PelorinInJapanese : public PelorinOnX {
protected:
    void SetUp() override {
        PelorinOnX::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        m_dir = m_x->Dir().File("jp");
        std::filesystem::create_directories(m_dir);
        WriteText(m_dir + "/Pref.ini", "[LANGUAGE]\nLanguage=jp\n");
        std::filesystem::copy_file(kModules + "/Tollangjp.dll", m_dir + "/Tollangjp.dll");
        m_report = m_x->Dir().File("dialogs.txt");
        ::setenv("VYR_DIALOG_REPORT", m_report.c_str(), 1);
        m_module = LoadResourceModule((m_dir + "/Tollangjp.dll").c_str());
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override {
        ::unsetenv("VYR_DIALOG_REPORT");
        if (m_module != nullptr) FreeResourceModule(m_module);
    }

    std::string Text(UINT id) const { return FindString(m_module, id).value_or("?"); }
    // Started in the page's folder, where a person's file dialog opens.
    void Start(const std::string& file) {
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(m_x->Dir().path());
        m_pid = m_x->Start({BuildProgram("pelorin-reporting"), "-d", m_dir, file});
        std::filesystem::current_path(here);
    }
    // The dialog window of the program, once there is one.
    std::string Dialog() const {
        std::string found;
        XSession::WaitFor([&] {
            for (const std::string& w : XSession::Windows(m_pid))
                if (XSession::Run({"xprop", "-id", w, "_NET_WM_WINDOW_TYPE"}).out.find("DIALOG") != std::string::npos)
                    found = w;
            return !found.empty();
        });
        return found;
    }
    // The lines of the report's dialog block number n (from 0), once written.
    std::vector<std::string> Reported(std::size_t n) const {
        std::vector<std::vector<std::string>> blocks;
        XSession::WaitFor([&] {
            blocks.clear();
            std::istringstream in(ReadText(m_report));
            std::vector<std::string> block;
            for (std::string line; std::getline(in, line);) {
                if (line == "end") {
                    blocks.push_back(std::move(block));
                    block.clear();
                } else {
                    block.push_back(line);
                }
            }
            return blocks.size() > n;
        });
        return blocks.size() > n ? blocks[n] : std::vector<std::string>{};
    }
    static std::vector<std::string> Buttons(const std::vector<std::string>& block) {
        std::vector<std::string> out;
        for (const std::string& line : block)
            if (line.rfind("button ", 0) == 0) out.push_back(line.substr(7));
        return out;
    }

    std::string m_dir, m_report;
    HINSTANCE m_module = nullptr;
};

TEST_F(PelorinInJapanese, ARefusedFileIsToldInJapaneseWithItsNameAndWhy) {
    VYR_REQUIRE_TOOLS("convert");
    const std::string colour = m_x->Dir().File("colour.jpg");
    ASSERT_EQ(std::system(("convert -size 64x48 xc:orange '" + colour + "'").c_str()), 0);
    Start(colour);
    const std::string box = Dialog();
    ASSERT_FALSE(box.empty()) << "no message box";
    const std::vector<std::string> reported = Reported(0);
    Keep(XSession::SettledCapture(box), "desktop-jp-message-box");
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported[0], "dialog Preview");
    std::string text = Text(9001) + "\n\n" + colour + ": " + Text(9058);
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\n");
    EXPECT_NE(std::find(reported.begin(), reported.end(), "text " + text), reported.end())
        << ::testing::PrintToString(reported);
    // Qt's Japanese translation keeps OK as it is, as Japanese desktops do.
    EXPECT_EQ(Buttons(reported), std::vector<std::string>{"OK"});
    XSession::Xdotool({"windowactivate", box});
    XSession::Xdotool({"key", "Return"});
    int status = -1;
    ASSERT_TRUE(XSession::Exited(m_pid, 20, &status)) << "Pelorin did not end once the box was closed";
    EXPECT_EQ(status, 1);
}

TEST_F(PelorinInJapanese, SaveAsIsQtsFileDialogInJapanese) {
    const std::string page = Page(600, 400);
    Start(page);
    const std::string window = XSession::WaitForWindow(m_pid, "^Preview");
    ASSERT_FALSE(window.empty());
    const XCapture loaded = XSession::SettledCapture(window);
    // Save As is offered once the page has changed.
    Keys(window, "ctrl+r");
    XSession::ChangedCapture(window, loaded);
    Keys(window, "ctrl+shift+s");
    const std::string dialog = Dialog();
    ASSERT_FALSE(dialog.empty()) << "no Save As dialog";
    const std::vector<std::string> reported = Reported(0);
    Keep(XSession::SettledCapture(dialog), "desktop-jp-save-as");
    const std::vector<std::string> buttons = Buttons(reported);
    const auto has = [&](const std::string& text) {
        return std::any_of(buttons.begin(), buttons.end(),
                           [&](const std::string& b) { return b.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("保存")) << ::testing::PrintToString(buttons);
    EXPECT_TRUE(has("キャンセル")) << ::testing::PrintToString(buttons);
    EXPECT_FALSE(has("Save") || has("Cancel")) << ::testing::PrintToString(buttons);
    XSession::Xdotool({"key", "Escape"});
    EXPECT_TRUE(XSession::WaitFor([&] { return Others() == 0; })) << "the dialog did not close";
}

}  // namespace
