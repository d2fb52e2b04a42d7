// A private X server with a window manager for one test: Xvfb on a display
// it picks itself, openbox with its own configuration, and the programs
// that drive and look at it (xdotool, xwd). Everything it starts is
// stopped by its destructor.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/test_fs.h"

struct XCapture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool operator==(const XCapture&) const = default;
};

struct XGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class XSession {
public:
    // Without the window manager the X server is bare (a compositor in
    // it is the only client that draws).
    explicit XSession(int width = 1280, int height = 1024, bool windowManager = true) : m_withWm(windowManager) {
        // Servers started at once can race for a display: another try
        // picks the next free one.
        for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
            if (attempt > 0) {
                Stop(m_wm);
                Stop(m_xvfb);
                m_wm = m_xvfb = -1;
            }
            m_ready = StartServer(width, height);
        }
    }
    ~XSession() {
        // The last started first: clients before the servers they use.
        for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) Stop(*it);
        Stop(m_wm);
        Stop(m_xvfb);
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

private:
    bool StartServer(int width, int height) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        m_fb = m_dir.File("fb");
        ::mkdir(m_fb.c_str(), 0700);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        m_xvfb = Spawn({"Xvfb", "-displayfd", "3", "-fbdir", m_fb, "-nolisten", "tcp", "-screen", "0", screen}, fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && ::poll(&p, 1, 100) >= 0) {
            if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) return false;
        m_display = ":" + number;
        ::setenv("DISPLAY", m_display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        // openbox's own files and Qt's settings stay in the test's folder.
        ::setenv("HOME", m_dir.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
        if (!m_withWm) return true;
        WriteText(m_dir.File("rc.xml"),
                  "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                  "<focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n"
                  "<desktops><number>1</number></desktops>\n</openbox_config>\n");
        m_wm = Spawn({"openbox", "--sm-disable", "--config-file", m_dir.File("rc.xml")});
        // The manager is up once it has named itself on the root window.
        return WaitFor(
            [&] {
                return Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") != std::string::npos;
            },
            20);
    }

public:
    bool Ready() const { return m_ready; }
    const std::string& Display() const { return m_display; }
    const TempDir& Dir() const { return m_dir; }

    // A program of the session that runs until the session ends (or Stop).
    pid_t Start(std::vector<std::string> args) {
        const pid_t pid = Spawn(std::move(args));
        if (pid > 0) m_children.push_back(pid);
        return pid;
    }
    // Whether the program exited within the time, and its status.
    static bool Exited(pid_t pid, int seconds, int* status) {
        for (int waited = 0; waited <= seconds * 1000; waited += 20) {
            int s = 0;
            if (::waitpid(pid, &s, WNOHANG) == pid) {
                *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
                return true;
            }
            ::usleep(20 * 1000);
        }
        return false;
    }

    // What the session's programs wrote, each log under its command: for
    // a failure's message.
    std::string Logs() const {
        std::string all;
        for (int i = 0; i < m_logs; ++i) {
            std::ifstream in(m_dir.File("log-" + std::to_string(i)));
            std::stringstream text;
            text << in.rdbuf();
            all +=
                "--- " + (i < static_cast<int>(m_commands.size()) ? m_commands[i] : std::string()) + "\n" + text.str();
        }
        return all;
    }

    static ProgramResult Run(std::vector<std::string> args, int seconds = 20) {
        args[0] = Which(args[0]);
        return RunProgram(std::move(args), {}, seconds);
    }
    static bool Xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return Run(std::move(args)).status == 0;
    }

    // The visible windows of a program, optionally with a title matching
    // the pattern.
    static std::vector<std::string> Windows(pid_t pid, const std::string& name = {}) {
        std::vector<std::string> args = {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid)};
        if (!name.empty()) args.insert(args.end(), {"--name", name});
        std::vector<std::string> ids;
        std::istringstream in(Run(args).out);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) ids.push_back(line);
        return ids;
    }
    static std::string WaitForWindow(pid_t pid, const std::string& name) {
        std::string id;
        WaitFor([&] {
            const auto ids = Windows(pid, name);
            if (!ids.empty()) id = ids.front();
            return !id.empty();
        });
        return id;
    }

    // The window's inside (without the manager's frame) on the screen.
    static XGeometry Geometry(const std::string& window) {
        XGeometry g;
        const std::string out = Run({"xdotool", "getwindowgeometry", window}).out;
        const std::size_t p = out.find("Position: ");
        const std::size_t s = out.find("Geometry: ");
        if (p != std::string::npos) std::sscanf(out.c_str() + p, "Position: %d,%d", &g.x, &g.y);
        if (s != std::string::npos) std::sscanf(out.c_str() + s, "Geometry: %dx%d", &g.width, &g.height);
        return g;
    }

    // The window's inside where it lies on the screen: xdotool's position
    // counts the manager's frame in once more.
    static XGeometry Inside(const std::string& window) {
        XGeometry g;
        const std::string out = Run({"xwininfo", "-id", window}).out;
        const auto field = [&](const char* name, int* value) {
            const std::size_t at = out.find(name);
            if (at != std::string::npos) std::sscanf(out.c_str() + at + std::strlen(name), "%d", value);
        };
        field("Absolute upper-left X:", &g.x);
        field("Absolute upper-left Y:", &g.y);
        field("Width:", &g.width);
        field("Height:", &g.height);
        return g;
    }
    // The manager's frame around the window: left, right, top and bottom.
    static std::array<int, 4> FrameExtents(const std::string& window) {
        std::array<int, 4> e{};
        const std::string out = Run({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}).out;
        const std::size_t at = out.find('=');
        if (at != std::string::npos) std::sscanf(out.c_str() + at + 1, "%d, %d, %d, %d", &e[0], &e[1], &e[2], &e[3]);
        return e;
    }

    // A picture of the window as it is now (xwd's ZPixmap, 24 or 32 bits).
    static XCapture Capture(const std::string& window) { return ParseXwd(Run({"xwd", "-silent", "-id", window}).out); }
    // The picture once it stops changing (two captures 20 ms apart alike).
    static XCapture SettledCapture(const std::string& window, int seconds = 10) {
        XCapture last = Capture(window);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            XCapture now = Capture(window);
            if (now == last && now.width > 0) return now;
            last = std::move(now);
        }
        return last;
    }
    // The capture after it changed from the one before (a key's effect),
    // settled.
    static XCapture ChangedCapture(const std::string& window, const XCapture& before, int seconds = 10) {
        WaitFor([&] { return !(Capture(window) == before); }, seconds);
        return SettledCapture(window, seconds);
    }

    static bool WaitFor(const std::function<bool()>& done, int seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    static XCapture ParseXwd(const std::string& bytes) {
        XCapture c;
        auto field = [&](int i) -> std::uint32_t {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
            return (std::uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        };
        if (bytes.size() < 100) return c;
        const std::uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                            bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
        const std::size_t start = headerSize + std::size_t{colours} * 12;
        if ((bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || width > 16384 || height > 16384 ||
            bytes.size() < start + std::size_t{bytesPerLine} * height)
            return c;
        c.width = static_cast<int>(width);
        c.height = static_cast<int>(height);
        c.pixels.resize(std::size_t{width} * height);
        const int step = static_cast<int>(bitsPerPixel / 8);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const auto* p =
                    reinterpret_cast<const unsigned char*>(bytes.data()) + start + y * bytesPerLine + x * step;
                // LSBFirst (0): blue, green, red in the low three bytes.
                const std::uint32_t v = byteOrder == 0 ? (p[2] << 16) | (p[1] << 8) | p[0]
                                        : step == 4    ? (p[1] << 16) | (p[2] << 8) | p[3]
                                                       : (p[0] << 16) | (p[1] << 8) | p[2];
                c.pixels[std::size_t{y} * width + x] = v;
            }
        return c;
    }

    static std::string Which(const std::string& name) {
        if (name.find('/') != std::string::npos) return name;
        for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
            const std::string path = dir + name;
            if (::access(path.c_str(), X_OK) == 0) return path;
        }
        return name;
    }

private:
    pid_t Spawn(std::vector<std::string> args, int fd3 = -1) {
        args[0] = Which(args[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string log = m_dir.File("log-" + std::to_string(m_logs++));
        m_commands.push_back(args[0]);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    static void Stop(pid_t pid) {
        if (pid <= 0) return;
        int status = 0;
        // Ended, or already waited for (its number may be another's now).
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno == ECHILD)) return;
        ::kill(pid, SIGTERM);
        if (!Exited(pid, 3, &status)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }

    TempDir m_dir;
    std::string m_fb, m_display;
    pid_t m_xvfb = -1, m_wm = -1;
    std::vector<pid_t> m_children;
    int m_logs = 0;
    std::vector<std::string> m_commands;
    bool m_withWm = true;
    bool m_ready = false;
};
