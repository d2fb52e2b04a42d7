// Pelorin itself in a real X server with a window manager, driven as a
// person does (xdotool) and looked at (xwd): the window's size, place and
// keys as the manager and the user change them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "desktop_capture.h"
#include "platform/resource/resource.h"
#include "support/outside_tool.h"
#include "support/plotsrv_fixture.h"
#include "support/run_program.h"
#include "support/test_fs.h"
#include "support/ui/x_session.h"
#include "viewer/io/tiff_test_support.h"

namespace {

const std::string kModules = VYR_BINARY_DIR "/share/vyr";

// Whether the two pictures agree in the rectangle.
bool SameIn(const XCapture& a, const XCapture& b, int w, int h) {
    if (a.width < w || b.width < w || a.height < h || b.height < h) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (a.At(x, y) != b.At(x, y)) return false;
    return true;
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

// File > Print as a person meets it: the Japanese dialog, Return sends the
// page to plotsrv on the send's own thread, and the box that says so comes
// up by itself once the send has ended.
TEST_F(PelorinInJapanese, PrintSendsThePageAndABoxSaysSo) {
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    WriteText(m_x->Dir().File("printers.ini"), "[Plotter1]\nPort=\\\\127.0.0.1\\plot\n");
    const ScopedEnv printers("VYR_PRINTERS", m_x->Dir().File("printers.ini").c_str());
    const ScopedEnv cups("CUPS_SERVER", m_x->Dir().File("no-cups.sock").c_str());
    Start(Page(600, 400));
    const std::string window = XSession::WaitForWindow(m_pid, "^Preview");
    ASSERT_FALSE(window.empty());
    XSession::SettledCapture(window);
    Keys(window, "ctrl+p");
    const std::string dialog = Dialog();
    ASSERT_FALSE(dialog.empty()) << "no Print dialog";
    const std::vector<std::string> shown = Reported(0);
    Keep(XSession::SettledCapture(dialog), "desktop-jp-print");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "dialog 印刷");
    EXPECT_EQ(Buttons(shown), (std::vector<std::string>{"印刷", "キャンセル"}));
    XSession::Xdotool({"windowactivate", dialog});
    XSession::Xdotool({"key", "Return"});

    const std::vector<std::string> told = Reported(1);
    ASSERT_FALSE(told.empty()) << "no box after the send";
    EXPECT_NE(std::find(told.begin(), told.end(), "text " + Text(9032) + "\\nPlotter1"), told.end())
        << ::testing::PrintToString(told);
    EXPECT_NE(server.JobRecord(1).find("Complete=1"), std::string::npos);
    const std::string box = Dialog();
    ASSERT_FALSE(box.empty());
    Keep(XSession::SettledCapture(box), "desktop-jp-printed");
    XSession::Xdotool({"windowactivate", box});
    XSession::Xdotool({"key", "Return"});
    EXPECT_TRUE(XSession::WaitFor([&] { return Others() == 0; })) << "the box did not close";
}

// ---- Scaled screens ------------------------------------------------------------

// A screen and Qt's scale factor on it.
struct Scaled {
    int screenWidth, screenHeight;
    double scale;
    const char* name;
};

void PrintTo(const Scaled& s, std::ostream* os) { *os << s.name; }

void Fill(Bitmap& b, std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom, bool black) {
    for (std::uint32_t y = top; y < bottom; ++y)
        for (std::uint32_t x = left; x < right; ++x) {
            std::uint8_t& byte = b.Row(y)[x / 8];
            const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            byte = black ? byte | bit : byte & ~bit;
        }
}

// Where a block of the test page lies, in page pixels: inside a white
// margin of kMargin, so that what the view shows around it tells where a
// selection began.
constexpr std::uint32_t kBlockLeft = 800, kBlockTop = 600, kBlockRight = 1000, kBlockBottom = 760, kMargin = 60;

class PelorinScaled : public PelorinOnX, public ::testing::WithParamInterface<Scaled> {
protected:
    void SetUp() override {
        VYR_REQUIRE_TOOLS("Xvfb", "openbox", "xdotool", "xwd", "xprop", "xwininfo");
        const Scaled s = GetParam();
        m_x = std::make_unique<XSession>(s.screenWidth, s.screenHeight);
        ASSERT_TRUE(m_x->Ready()) << "Xvfb with openbox did not start";
        ::setenv("QT_SCALE_FACTOR", std::to_string(s.scale).c_str(), 1);
    }
    void TearDown() override { ::unsetenv("QT_SCALE_FACTOR"); }

    // A drawing that the first view shows at zoom 0.5 of device pixels (its
    // longer side 700 screen pixels, twice as many device pixels), framed
    // in black, with a black block in a white margin.
    Bitmap TestPage() const {
        const auto side = static_cast<std::uint32_t>(1400 * GetParam().scale);
        Bitmap b = DrawingBitmap(side, side * 3 / 4);
        Fill(b, kBlockLeft - kMargin, kBlockTop - kMargin, kBlockRight + kMargin, kBlockBottom + kMargin, false);
        Fill(b, kBlockLeft, kBlockTop, kBlockRight, kBlockBottom, true);
        Fill(b, 0, 0, b.width, 4, true);
        Fill(b, 0, 0, 4, b.height, true);
        return b;
    }
    // The drawing upright: its window, as tall as the screen is wide at
    // scale 1, is taller than the small screens allow.
    Bitmap UprightPage() const {
        const auto side = static_cast<std::uint32_t>(1400 * GetParam().scale);
        return DrawingBitmap(side * 3 / 4, side);
    }
    std::string OpenTestPage() { return OpenPage(TestPage()); }
    std::string OpenPage(Bitmap page) {
        m_page = std::move(page);
        const std::string path = m_x->Dir().File("page.tif");
        EXPECT_TRUE(WriteBilevelTiff(path, m_page));
        return Open(path);
    }
    Bitmap m_page;
};

// The client area's top in a capture of the window: the first row of the
// test page's black top edge.
int ClientTop(const XCapture& c) {
    for (int y = 0; y < c.height; ++y) {
        bool black = c.width > 200;
        for (int x = 10; x < 200 && black; ++x) black = c.At(x, y) == 0x000000;
        if (black) return y;
    }
    return -1;
}

// How many pixels of the capture's w x h client area (from top) differ from
// the page reduced to half its size by area averaging, as the previewer
// reduces it: each device pixel the mean of its 2 x 2 page pixels.
int DifferencesFromHalfPage(const XCapture& c, int top, const Bitmap& page, int w, int h) {
    int differences = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto px = static_cast<std::uint32_t>(2 * x);
            const auto py = static_cast<std::uint32_t>(2 * y);
            const int black =
                page.Pixel(px, py) + page.Pixel(px + 1, py) + page.Pixel(px, py + 1) + page.Pixel(px + 1, py + 1);
            const auto gray = static_cast<std::uint32_t>(255 - 255 * black / 4);
            differences += c.At(x, top + y) != (gray << 16 | gray << 8 | gray);
        }
    return differences;
}

TEST_P(PelorinScaled, ThePageIsReducedToTheScreensDevicePixels) {
    const std::string window = OpenTestPage();
    ASSERT_FALSE(window.empty());
    const XCapture shown = XSession::SettledCapture(window);
    Keep(shown, std::string("desktop-scaled-") + GetParam().name);
    const int top = ClientTop(shown);
    ASSERT_GE(top, 0) << "the page's top edge is not in the window";
    // Drawn at the window's logical size and enlarged, nearly every pixel
    // would differ: the page would be reduced to a quarter and each of its
    // pixels shown as a block of them.
    const int w = std::min(shown.width - 80, 600);
    const int h = std::min(shown.height - top - 80, 400);
    EXPECT_EQ(DifferencesFromHalfPage(shown, top, m_page, w, h), 0) << w << " x " << h << " from row " << top;
}

TEST_P(PelorinScaled, TheWindowAndItsScrollBarsAreOnTheScreen) {
    const std::string window = OpenPage(UprightPage());
    ASSERT_FALSE(window.empty());
    const XCapture shown = XSession::SettledCapture(window);
    Keep(shown, std::string("desktop-scaled-upright-") + GetParam().name);
    const XGeometry in = XSession::Inside(window);
    const std::array<int, 4> frame = XSession::FrameExtents(window);
    EXPECT_GE(in.x - frame[0], 0);
    EXPECT_GE(in.y - frame[2], 0);
    EXPECT_LE(in.x + in.width + frame[1], GetParam().screenWidth);
    EXPECT_LE(in.y + in.height + frame[3], GetParam().screenHeight);
    // At actual size both bars have something to scroll; a click in each
    // trough, past its thumb, moves the view.
    Keys(window, "ctrl+1");
    const XCapture actual = XSession::ChangedCapture(window, shown);
    XSession::Xdotool({"mousemove", "--window", window, std::to_string(in.width * 3 / 4), std::to_string(in.height - 4),
                       "click", "1"});
    const XCapture across = XSession::ChangedCapture(window, actual);
    EXPECT_FALSE(across == actual) << "the lower scroll bar did not move the view";
    XSession::Xdotool({"mousemove", "--window", window, std::to_string(in.width - 4), std::to_string(in.height * 3 / 4),
                       "click", "1"});
    const XCapture down = XSession::ChangedCapture(window, across);
    EXPECT_FALSE(down == across) << "the right scroll bar did not move the view";
}

// The first pixel from `from` on along a row (or a column) of the client
// area that is not white, or -1.
int FirstMark(const XCapture& c, int top, int row, int from, bool alongRow = true) {
    for (int i = from; i < 2000; ++i) {
        const int x = alongRow ? i : row;
        const int y = top + (alongRow ? row : i);
        if (x >= c.width || y >= c.height) break;
        if (c.At(x, y) != 0xFFFFFF) return i;
    }
    return -1;
}

TEST_P(PelorinScaled, ASelectionAndItsZoomLandUnderThePointer) {
    const std::string window = OpenTestPage();
    ASSERT_FALSE(window.empty());
    const XCapture shown = XSession::SettledCapture(window);
    const int top = ClientTop(shown);
    ASSERT_GE(top, 0);
    // The first view shows the page at half size: the drag goes from 20
    // page pixels above and left of the block to 20 below and right of it.
    const int x1 = (kBlockLeft - 20) / 2, y1 = (kBlockTop - 20) / 2;
    const int x2 = (kBlockRight + 20) / 2, y2 = (kBlockBottom + 20) / 2;
    const auto at = [&](int x, int y) { return std::vector<std::string>{std::to_string(x), std::to_string(y + top)}; };
    std::vector<std::string> drag = {"mousemove", "--window", window};
    for (const auto& v : at(x1, y1)) drag.push_back(v);
    drag.insert(drag.end(), {"mousedown", "1", "mousemove", "--window", window});
    for (const auto& v : at((x1 + x2) / 2, (y1 + y2) / 2)) drag.push_back(v);
    drag.insert(drag.end(), {"mousemove", "--window", window});
    for (const auto& v : at(x2, y2)) drag.push_back(v);
    drag.insert(drag.end(), {"mouseup", "1"});
    ASSERT_TRUE(XSession::Xdotool(drag));
    const XCapture selected = XSession::ChangedCapture(window, shown);
    Keep(selected, std::string("desktop-scaled-selected-") + GetParam().name);
    // The frame's corner is the pointer's pixel: coming from the white
    // margin, its dotted edges are the first marks, on the pointer's column
    // and row.
    const int margin = static_cast<int>(kMargin) / 2 - 10;
    int left = 2000, upper = 2000;
    for (int along = 2; along < 12; ++along) {
        left = std::min(left, FirstMark(selected, top, y1 + along, x1 - margin));
        upper = std::min(upper, FirstMark(selected, top, x1 + along, y1 - margin, false));
    }
    EXPECT_EQ(left, x1);
    EXPECT_EQ(upper, y1);

    Keys(window, "ctrl+e");
    const XCapture zoomed = XSession::ChangedCapture(window, selected);
    Keep(zoomed, std::string("desktop-scaled-zoomed-") + GetParam().name);
    // At zoom 1 the view begins at the drag's start: the block 20 pixels in.
    EXPECT_EQ(FirstMark(zoomed, top, 100, 0), 20) << "across";
    EXPECT_EQ(FirstMark(zoomed, top, 100, 0, false), 20) << "down";
}

INSTANTIATE_TEST_SUITE_P(Screens, PelorinScaled,
                         ::testing::Values(Scaled{1280, 1024, 1.5, "small_1_5"}, Scaled{1280, 1024, 2, "small_2"},
                                           Scaled{2560, 1600, 1.5, "large_1_5"}, Scaled{2560, 1600, 2, "large_2"},
                                           Scaled{1280, 1024, 3, "small_3"}),
                         [](const ::testing::TestParamInfo<Scaled>& p) { return std::string(p.param.name); });

}  // namespace
