// A Wayland compositor for one test: weston on its X11 backend inside a
// private X server without a window manager, so that xdotool's input
// reaches the compositor and xwd sees what it shows. Its socket lies in
// the session's own runtime folder; its clients get no DISPLAY, so they
// cannot fall back on X. Everything is stopped by the destructor, the
// clients before the compositor.
#pragma once

#include <string>
#include <vector>

#include "support/test_fs.h"
#include "support/ui/x_session.h"

class WestonSession {
public:
    static constexpr const char* kSocket = "wayland-vyr";
    // The desktop's colour: whatever is not it, a client drew.
    static constexpr std::uint32_t kBackground = 0x336699;

    explicit WestonSession(int width = 1024, int height = 768)
        : m_x(width + 64, height + 64, false), m_width(width), m_height(height) {
        if (!m_x.Ready()) return;
        // No lock screen, panel or animations: the picture is the clients'
        // windows on one colour, the same every time.
        const std::string config = m_x.Dir().File("weston.ini");
        WriteText(config,
                  "[core]\nidle-time=0\n"
                  "[shell]\npanel-position=none\nlocking=false\nbackground-color=0xff336699\n"
                  "animation=none\nclose-animation=none\nstartup-animation=none\nfocus-animation=none\n");
        // Its X11 backend now and then fails to start under load ("failed
        // to create compositor backend"): it ends at once, and another try
        // comes up.
        for (int attempt = 0; attempt < 3 && m_window.empty(); ++attempt) {
            m_weston = m_x.Start({"weston", "--config=" + config, "--backend=x11-backend.so", "--use-pixman",
                                  std::string("--socket=") + kSocket, "--width=" + std::to_string(width),
                                  "--height=" + std::to_string(height)});
            if (m_weston <= 0) return;
            int status = 0;
            XSession::WaitFor(
                [&] {
                    if (XSession::Exited(m_weston, 0, &status)) return true;
                    m_window = FirstLine(XSession::Run({"xdotool", "search", "--class", "Weston"}).out);
                    return !m_window.empty();
                },
                20);
        }
        // Up once the shell has drawn the desktop.
        m_ready = !m_window.empty() && XSession::WaitFor(
                                           [&] {
                                               const XCapture c = XSession::Capture(m_window);
                                               return c.width == width && c.At(width / 2, height / 2) == kBackground;
                                           },
                                           20);
        // weston's X11 backend moves its pointer by the X pointer's motion
        // inside its window, from wherever it was: two moves that take it
        // against opposite edges make the two pointers one.
        // The X focus goes to weston's window once, before any client: weston
        // takes a later focus-in as the moment to give its keyboard back to
        // the window that had it before the focus-out, which may take it from
        // a window that appeared meanwhile.
        if (m_ready)
            m_ready = XSession::WaitFor([&] {
                XSession::Xdotool({"windowfocus", m_window});
                return FirstLine(XSession::Run({"xdotool", "getwindowfocus"}).out) == m_window;
            });
        if (m_ready)
            for (const int corner : {1, 0})
                XSession::Xdotool({"mousemove", "--window", m_window, std::to_string(corner * (width - 1)),
                                   std::to_string(corner * (height - 1))});
    }

    bool Ready() const { return m_ready; }
    XSession& X() { return m_x; }
    // weston's X window, which shows its output.
    const std::string& Window() const { return m_window; }

    // A client on the compositor: Qt on its Wayland platform unless the
    // test leaves the choice to Qt.
    pid_t StartClient(std::vector<std::string> args, bool namePlatform = true) {
        ScopedEnv display("DISPLAY", nullptr);
        ScopedEnv wayland("WAYLAND_DISPLAY", kSocket);
        ScopedEnv platform("QT_QPA_PLATFORM", namePlatform ? "wayland" : nullptr);
        return m_x.Start(std::move(args));
    }

    // Keys to the compositor's focused window: X's focus on weston's
    // window first, whatever the pointer.
    bool Key(const std::string& keys) {
        XSession::Xdotool({"windowfocus", m_window});
        return XSession::Xdotool({"key", keys});
    }
    // A wheel notch (button 4 up, 5 down) at a point of the output; back
    // once the picture changed, with the pointer parked again.
    bool Wheel(int x, int y, int button) {
        MovePointer(x, y);
        const XCapture at = XSession::SettledCapture(m_window);
        const bool clicked = XSession::Xdotool({"click", std::to_string(button)});
        XSession::WaitFor([&] { return !(XSession::Capture(m_window) == at); });
        ParkPointer();
        return clicked;
    }
    // weston draws the pointer into its picture: it waits in the lower
    // right corner, where only its tip shows, before a capture.
    void ParkPointer() {
        if (m_parked) return;
        MovePointer(m_width - 1, m_height - 1);
        m_parked = true;
    }
    XCapture SettledCapture(int seconds = 10) {
        ParkPointer();
        return XSession::SettledCapture(m_window, seconds);
    }
    XCapture ChangedCapture(const XCapture& before, int seconds = 10) {
        ParkPointer();
        return XSession::ChangedCapture(m_window, before, seconds);
    }

private:
    // The compositor takes the motion before anything else is sent: the
    // pointer shows at its new place.
    void MovePointer(int x, int y) {
        const XCapture before = XSession::Capture(m_window);
        XSession::Xdotool({"mousemove", "--window", m_window, std::to_string(x), std::to_string(y)});
        XSession::WaitFor([&] { return !(XSession::Capture(m_window) == before); }, 5);
        m_parked = false;
    }
    static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

    XSession m_x;
    int m_width, m_height;
    pid_t m_weston = -1;
    std::string m_window;
    bool m_parked = false;
    bool m_ready = false;
};
