// What a user sees of a scan through the SANE bridge, with our fake backend
// (tests/twain/sources/fake_sane_backend.cpp) as the device, often a slow
// one: the progress line on a terminal while a page arrives, Ctrl-C pressed
// two or three times during a page, and whether a wait for a sheet applies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "outside_tool.h"
#include "scan_fixture.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;
using namespace vyrscan_test;
using Clock = std::chrono::steady_clock;

constexpr const char* kFakeDevice = "Fake empty-reader (vyrfake:0)";

// vyrscan in a process group of its own, its standard error a terminal or a
// file; every wait is bounded, and what is left is killed.
class Spawned {
public:
    Spawned(const std::string& line, bool terminal) {
        const std::string cmd = "exec " + line + " </dev/null";
        if (terminal) {
            m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        } else {
            m_pid = ::fork();
        }
        // A terminal's child leads a session (and so a group) of its own.
        if (m_pid == 0) {
            if (!terminal) ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (m_pid > 0 && !terminal) ::setpgid(m_pid, m_pid);
    }
    ~Spawned() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0) ::close(m_master);
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    pid_t pid() const { return m_pid; }

    // The terminal's output until vyrscan has closed it.
    std::string ReadTerminal() {
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return out;  // EIO once the last writer has gone
            }
        }
    }

    // The exit status, -signal when a signal ended it, or -1000 when it did
    // not end within a minute.
    int Wait() {
        const auto until = Clock::now() + std::chrono::seconds(60);
        for (;;) {
            int st = 0;
            if (::waitpid(m_pid, &st, WNOHANG) == m_pid) {
                m_reaped = true;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
            }
            if (Clock::now() > until) return -1000;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    pid_t m_pid = -1;
    int m_master = -1;
    bool m_reaped = false;
};

class VyrscanFakeDevice : public VyrscanScan {
protected:
    void SetUp() override {
        VyrscanScan::SetUp();
        Install("sane.ds");  // beside the W-10, so vyrscan makes a Windows directory of its own
        fs::create_directories(m_dir.File("fake.d"));
        WriteText(m_dir.File("fake.d/dll.conf"), "vyrfake\n");
        WriteText(m_dir.File("sane.ini"), "[Device]\nsource=Flatbed\nresolution=100\n");
    }

    // A page of 50 lines, one line every lineMs.
    std::string FakeCommand(int lineMs, const std::string& env, const std::string& args) const {
        return Command("--source '" + std::string(kFakeDevice) + "' " + args,
                       "env " + env + "VYRFAKE_LINE_MS=" + std::to_string(lineMs) + " VYRFAKE_LOG='" + Log() +
                           "' VYR_SANE_CONFIG='" + m_dir.File("sane.ini") + "' SANE_CONFIG_DIR='" +
                           m_dir.File("fake.d") + "' LD_LIBRARY_PATH='" FAKE_SANE_DIR "' ");
    }
    std::string Log() const { return m_dir.File("calls.log"); }

    // Until the device has started its frame and sent a first line.
    bool WaitForTheFrame() const {
        for (int i = 0; i < 1200; ++i) {
            if (ReadText(Log()).find("start 1") != std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // Until the device has sent one more line.
    bool WaitForALine() const {
        const auto lines = [this] {
            const std::string calls = ReadText(Log());
            int n = 0;
            for (std::size_t at = 0; (at = calls.find("\nline ", at)) != std::string::npos; ++at) ++n;
            return n;
        };
        const int before = lines();
        for (int i = 0; i < 2000; ++i) {
            if (lines() > before) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // What vyrscan may leave of a scan beside the files it completed.
    std::vector<std::string> LeftBehind() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Out(), ec)) names.push_back(e.path().string());
        for (const auto& e : fs::directory_iterator(m_dir.path(), ec))
            if (e.path().filename().string().starts_with("vyrscan-")) names.push_back(e.path().string());
        for (const auto& e : fs::directory_iterator(m_dir.File("app"), ec))
            if (e.path().extension() == ".tmp") names.push_back(e.path().string());
        return names;
    }
};

// The progress lines drawn, in order (each redraw starts with a carriage
// return and a clear to the end of the line).
std::vector<std::string> StatusLines(const std::string& terminal) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : terminal) {
        if (c == '\r' || c == '\n') {
            if (line.rfind("page ", 0) == 0) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
        if (line == "\033[K") line.clear();
    }
    return lines;
}

// A chroot or container without devpts mounted has no pseudo-terminals.
bool PseudoTerminals() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return false;
    const char* slave = ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
    const int fd = slave != nullptr ? ::open(slave, O_RDWR | O_NOCTTY) : -1;
    if (fd >= 0) ::close(fd);
    ::close(master);
    return fd >= 0;
}

TEST_F(VyrscanFakeDevice, TheProgressLineFollowsEachPageWhileItArrives) {
    VYR_REQUIRE_CAPABILITY(PseudoTerminals(), "a pseudo-terminal (no devpts is mounted)");
    struct Case {
        const char* what;
        const char* env;
        std::regex line;  // the page number and a figure that grows
    };
    const std::vector<Case> cases = {
        {"known length: the share of the page", "",
         std::regex(R"(page ([0-9]+)  ([0-9]+)%  \[[#-]{24}\]  \d+ of 50 rows)")},
        {"open length: rows, size and rate", "VYRFAKE_OPEN_LENGTH=1 ",
         std::regex(R"(page ([0-9]+)  ([0-9]+) rows  [0-9]+\.[0-9]{2} MB(  [0-9]+ rows/s)?)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Out());
        // Two sheets of the feeder, a line every 30 ms: 1.5 s a page.
        WriteText(m_dir.File("sane.ini"), "[Device]\nsource=ADF\nresolution=100\n");
        Spawned scan(FakeCommand(30, std::string(c.env) + "VYRFAKE_SHEETS=2 ", "--continuous"), true);
        const std::string terminal = scan.ReadTerminal();
        ASSERT_EQ(scan.Wait(), 0) << terminal;
        const std::vector<std::string> lines = StatusLines(terminal);
        std::vector<std::vector<int>> figures(3);  // by page
        bool rate = false;
        for (const std::string& line : lines) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, c.line)) << line;
            const int page = std::stoi(m[1]);
            ASSERT_TRUE(page == 1 || page == 2) << line;
            // Page 2's line comes after page 1's, never before.
            if (page == 1) {
                EXPECT_TRUE(figures[2].empty()) << line;
            }
            figures[page].push_back(std::stoi(m[2]));
            rate = rate || (m.size() > 3 && m[3].matched);
        }
        for (int page : {1, 2}) {
            const std::vector<int>& f = figures[page];
            // Several figures between the start and the end: drawn while
            // the page arrives, not once when it is over.
            int between = 0;
            for (std::size_t i = 0; i < f.size(); ++i) {
                if (i > 0) {
                    EXPECT_GE(f[i], f[i - 1]) << "page " << page;
                }
                const int end = std::string(c.what).starts_with("known") ? 100 : 50;
                if (f[i] > 0 && f[i] < end) ++between;
            }
            EXPECT_GE(between, 3) << "page " << page << "\n" << terminal;
        }
        if (*c.env != '\0') {
            EXPECT_TRUE(rate) << terminal;
        }
    }
}

TEST_F(VyrscanFakeDevice, ASecondCtrlCDropsAPageThatComesInOneTransferAndAThirdLeavesNothing) {
    struct Case {
        int signals;
        bool combine;  // the page goes into a document, which holds none yet
    };
    const std::string doc = m_dir.File("stack.pdf");
    for (const Case c : {Case{2, false}, Case{3, false}, Case{3, true}}) {
        SCOPED_TRACE(std::to_string(c.signals) + " signals" + (c.combine ? ", --combine" : ""));
        fs::remove_all(Out());
        fs::remove(Log());
        const std::string err = m_dir.File("stderr.txt");
        const std::string args = (c.combine ? "--combine '" + doc + "' " : std::string()) + "--pages 1 2>'" + err + "'";
        // A line every 2 s: the page would take 100 s.
        Spawned scan(FakeCommand(2000, "", args), false);
        ASSERT_TRUE(WaitForTheFrame()) << ReadText(err);
        ASSERT_EQ(fs::exists(doc), c.combine);
        ::kill(scan.pid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the grace for a repeat
        // Soon after a line came, once the library has taken its block: the
        // next line takes 2 s, and the page is dropped no sooner.
        ASSERT_TRUE(WaitForALine()) << ReadText(err);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(scan.pid(), SIGINT);
        if (c.signals == 3) {
            // While the page, its file and the private Windows directory are there.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(scan.pid(), SIGINT);
        }
        const auto sent = Clock::now();
        EXPECT_EQ(scan.Wait(), 130) << ReadText(err);
        // Well before the page would have ended by itself.
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(20));
        EXPECT_EQ(LeftBehind(), std::vector<std::string>{}) << ReadText(err);
        EXPECT_FALSE(fs::exists(doc)) << "a document of no page";
        // The third ended vyrscan before the page was dropped.
        if (c.signals == 3) {
            EXPECT_EQ(ReadText(err).find("was dropped"), std::string::npos) << ReadText(err);
        }
        if (c.signals == 2) {
            EXPECT_NE(ReadText(err).find("page 1 was dropped and its file removed"), std::string::npos)
                << ReadText(err);
            // The bridge cancelled the device's read in the middle of the frame.
            std::smatch m;
            const std::string calls = ReadText(Log());
            ASSERT_TRUE(std::regex_search(calls, m, std::regex(R"(cancel at line ([0-9]+))"))) << calls;
            EXPECT_LT(std::stoi(m[1]), 50);
        }
    }
}

TEST_F(VyrscanFakeDevice, AWaitForASheetAppliesOnlyWhereTheSourceCanTellOneIsThere) {
    const std::string note = "vyrscan: note: --scan-wait does not apply";
    struct Case {
        const char* source;
        const char* args;
        bool noted;
    };
    const Case cases[] = {
        {"Flatbed", "--scan-wait 5", true},
        {"Flatbed", "", false},  // the default wait is no one's choice
        {"ADF", "--scan-wait 5 --continuous", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.args);
        fs::remove_all(Out());
        WriteText(m_dir.File("sane.ini"), "[Device]\nsource=" + std::string(c.source) + "\nresolution=100\n");
        const std::string err = m_dir.File("stderr.txt");
        Spawned scan(FakeCommand(0, "VYRFAKE_SHEETS=2 ", std::string(c.args) + " 2>'" + err + "'"), false);
        EXPECT_EQ(scan.Wait(), 0) << ReadText(err);
        EXPECT_EQ(ReadText(err).find(note) != std::string::npos, c.noted) << ReadText(err);
        EXPECT_EQ(LeftBehind().size(), std::string(c.source) == "ADF" ? 2u : 1u) << ReadText(err);
    }
}

}  // namespace
