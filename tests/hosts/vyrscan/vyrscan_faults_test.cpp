// vyrscan under the settings, signals and source refusals that once ended a
// scan wrongly: a writer left crawling, waits without end, a second signal,
// pages missing without a word, a wrong file named, file modes, pages that
// said something false about themselves.
//
// A scan that hangs is caught by timeout(1) far beyond the time it takes:
// the hangs seen took minutes to days.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "drawgen/drawgen.h"
#include "scan_fixture.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;
using namespace vyrscan_test;

constexpr const char* kHangGuard = "timeout -k 5 90 env ";
// timeout(1)'s status, or its KILL when vyrscan did not end on TERM.
bool Hung(int status) { return status == 124 || status == 137; }

class VyrscanFaults : public VyrscanScan {
protected:
    std::string Path(const std::string& name) const { return m_dir.File(name); }

    // A drawing as a PBM sheet of the page folder.
    void Sheet(const std::string& name, int width, int height, unsigned seed) {
        fs::create_directories(Path("pages"));
        std::ofstream f(Path("pages/" + name), std::ios::binary);
        f << "P4\n" << width << ' ' << height << '\n';
        const std::vector<std::uint8_t> rows = drawgen::GeneratePage({width, height, 100, seed});
        f.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
    }
    // A jammed sheet: the header of a page whose rows never come.
    void JammedSheet(const std::string& name) {
        fs::create_directories(Path("pages"));
        WriteText(Path("pages/" + name), "P4\n400 3000\n");
    }
    void Pref(const std::string& ini) {
        fs::create_directories(Path("app"));
        WriteText(Path("app/Pref.ini"), ini);
    }
    std::string PagesConfig(const std::string& more = "") const {
        return "[Source]\nPages=" + Path("pages") + "\n" + more;
    }
};

TEST_F(VyrscanFaults, APageThatFailsEarlyLeavesTheWriterOfThePageBeforeAtFullSpeed) {
    // One second after each row while the library thinks a page arrives: the
    // first page would take 50 minutes.
    Pref("[THREAD_INI]\nSleepTime=1000\n");
    Sheet("a.pbm", 400, 3000, 3);
    JammedSheet("b.pbm");
    Config(PagesConfig());
    const Outcome r = Vyrscan("--pages 2 --scan-wait 2 --size auto --resolution 100", kHangGuard);
    ASSERT_FALSE(Hung(r.status)) << r.err;
    EXPECT_EQ(r.status, 4) << r.err;  // the device failed page 2
    ASSERT_EQ(r.paths, std::vector<std::string>{Out("Data001.tif")}) << r.err;
    const std::optional<Page> page = ReadTiff(r.paths[0]);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->rows == drawgen::GeneratePage({400, 3000, 100, 3}));
}

TEST_F(VyrscanFaults, SettingsThatWouldWaitForDaysAreCappedAndTheWaitIsTold) {
    // A SleepTime of eleven days is used as one second. The page comes in
    // eight blocks, so that the writer pauses while it arrives.
    Pref("[THREAD_INI]\nSleepTime=999999999\n");
    const Outcome slow = Vyrscan("--size A0 --resolution 200", kHangGuard);
    ASSERT_FALSE(Hung(slow.status)) << slow.err;
    EXPECT_EQ(slow.status, 0) << slow.err;
    EXPECT_EQ(slow.paths.size(), 1u);

    // A settle time of 25 days ends at its ceiling, and vyrscan says why it waits.
    Pref("");
    WriteText(Path("app/makeshift.ini"), "// settle time\n2147483647\n");
    const Outcome settle = Vyrscan("--size A4 --resolution 100", kHangGuard);
    ASSERT_FALSE(Hung(settle.status)) << settle.err;
    EXPECT_EQ(settle.status, 0) << settle.err;
    EXPECT_NE(settle.err.find("vyrscan: waiting for the scanner to settle (makeshift.ini)"), std::string::npos)
        << settle.err;
}

// vyrscan in a process group of its own, as a shell runs it, so that a
// test can signal it and its group as timeout(1) does.
class Spawned {
public:
    Spawned(const std::string& cmd, const std::string& errPath) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            const std::string line = "exec " + cmd + " </dev/null 2>'" + errPath + "'";
            ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(m_pid, m_pid);
    }
    ~Spawned() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    // The exit status, or -signal when a signal ended it.
    int Wait() {
        int st = 0;
        ::waitpid(m_pid, &st, 0);
        m_reaped = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

class VyrscanSignals : public VyrscanFaults {
protected:
    // The scanner feeds slowly and traces every call, so that a test knows
    // when a page is in transfer.
    void SetUp() override {
        VyrscanFaults::SetUp();
        Config("[Source]\nSheets=5\nFeedSpeed=" + std::string(feedSpeed()) + "\n[Trace]\nFile=" + Path("trace.txt") +
               "\n");
    }
    // A0 at 200 dpi comes in eight blocks of a megabyte; 47 inches at this
    // speed take a few seconds.
    virtual const char* feedSpeed() const { return "12"; }
    static constexpr const char* kPage = "--size A0 --resolution 200";

    std::string Command(const std::string& args) const {
        return "env VYR_WINDIR='" + Path("windir") + "' VYR_W10_CONFIG='" + Path("w10.ini") + "' VYR_SYSTEMDRIVE='" +
               m_dir.path() + "' TEMP='" + m_dir.path() + "' " VYRSCAN_PATH " --app-dir '" + Path("app") + "' --out '" +
               Out() + "' " + args;
    }
    // Until the scanner has delivered a block of a page (or traced what
    // else shows that a page is in transfer).
    bool WaitForTransfer(const char* traced = "DAT_IMAGEMEMXFER MSG_GET -> TWRC_SUCCESS") const {
        for (int i = 0; i < 600; ++i) {
            if (ReadText(Path("trace.txt")).find(traced) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST_F(VyrscanSignals, TwoTermSignalsAtOnceStopTheScanLikeOne) {
    Spawned scan(Command(std::string("--continuous --scan-wait 0 ") + kPage), Path("stderr.txt"));
    ASSERT_TRUE(WaitForTransfer());
    // timeout(1) signals the child and then its group; the second often
    // comes after the first was taken (two pending ones would merge).
    ::kill(scan.pid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(-scan.pid(), SIGTERM);
    EXPECT_EQ(scan.Wait(), 130);
    const std::string err = ReadText(Path("stderr.txt"));
    EXPECT_NE(err.find("vyrscan: 1 page scanned, 1 file written"), std::string::npos) << err;
    const std::optional<Page> page = ReadTiff(Out("Data001.tif"));
    ASSERT_TRUE(page) << err;
    EXPECT_TRUE(page->rows == drawgen::GeneratePage({Px(841, 200), Px(1189, 200), 200, 1}));
}

class VyrscanSlowFeed : public VyrscanSignals {
    const char* feedSpeed() const override { return "1"; }  // 47 s a page
};

TEST_F(VyrscanSlowFeed, ASecondSignalDropsThePageInTransferAndItsFile) {
    struct Case {
        const char* page;
        const char* inTransfer;  // in the trace
    };
    // A page of eight blocks, and one of a single block (8 s), whose drop
    // the library can only take as its last block comes.
    const Case cases[] = {
        {kPage, "DAT_IMAGEMEMXFER MSG_GET -> TWRC_SUCCESS"},
        {"--size A4-L --fixed-form --resolution 100", "DAT_IMAGEINFO MSG_GET -> TWRC_SUCCESS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        fs::remove_all(Out());
        fs::remove(Path("trace.txt"));
        Spawned scan(Command(std::string("--continuous --scan-wait 0 ") + c.page), Path("stderr.txt"));
        ASSERT_TRUE(WaitForTransfer(c.inTransfer));
        ::kill(scan.pid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the grace for a repeated signal
        ::kill(scan.pid(), SIGINT);
        EXPECT_EQ(scan.Wait(), 130);
        const std::string err = ReadText(Path("stderr.txt"));
        EXPECT_NE(err.find("vyrscan: 0 pages scanned, 0 files written"), std::string::npos) << err;
        // No stub under a real name for the next scan to skip.
        EXPECT_FALSE(fs::exists(Out("Data001.tif"))) << err;
    }
}

TEST_F(VyrscanFaults, FewerPagesThanAskedEndWithTheirOwnStatusAfterTheBoxes) {
    struct Case {
        const char* faults;
        const char* args;
        std::size_t pages;
        const char* env;
    };
    const Case cases[] = {
        // A source that can't be disabled can't be closed: the library keeps
        // the manager loaded until the process ends.
        {"FailDisable=1", "--pages 2", 1, "ASAN_OPTIONS=detect_leaks=0 "},
        {"RefuseCap=CAP_XFERCOUNT", "--pages 2", 1, ""},
    };
    for (const Case& c : cases) {
        Config(std::string("[Source]\nSheets=3\n[Faults]\n") + c.faults + "\n");
        const Outcome r = Vyrscan(std::string(c.args) + " --size A4 --resolution 100", c.env);
        EXPECT_EQ(r.status, 3) << c.faults << ": " << r.err;
        EXPECT_EQ(r.paths.size(), c.pages) << c.faults;
        // The summary closes the report: no box after it.
        const std::size_t summary = r.err.find("vyrscan: " + std::to_string(c.pages));
        ASSERT_NE(summary, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("(stop)", summary), std::string::npos) << c.faults << ": " << r.err;
        EXPECT_NE(r.err.find("pages asked"), std::string::npos) << r.err;
        fs::remove_all(Out());
    }
}

TEST_F(VyrscanFaults, AJpegPageKeptAsTiffIsNamedInItsOwnNote) {
    // Too tall for JPEG; narrow, so that the test stays small. The note and
    // the file's own message come in either order.
    Sheet("a.pbm", 16, 65600, 1);
    Config(PagesConfig());
    for (int run = 0; run < 3; ++run) {
        const Outcome r = Vyrscan("--format jpg --size auto --resolution 100");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.paths, std::vector<std::string>{Out("Data001.tif")}) << r.err;
        EXPECT_NE(r.err.find("kept as TIFF: " + Out("Data001.tif") + "\n"), std::string::npos) << r.err;
        fs::remove_all(Out());
    }
}

TEST_F(VyrscanFaults, EveryFormatIsCreatedWithTheModeTheUmaskLeaves) {
    for (const char* format : {"tif", "cals", "rtl", "pdf", "bmp", "jpg"}) {
        const Outcome r = Vyrscan(std::string("--format ") + format + " --size A4 --resolution 100", "umask 027; ");
        ASSERT_EQ(r.status, 0) << format << ": " << r.err;
        ASSERT_EQ(r.paths.size(), 1u);
        struct stat st {};
        ASSERT_EQ(::stat(r.paths[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << format;
    }
}

TEST_F(VyrscanFaults, ARefusedFlavourOrResolutionDoesNotMakeAFileThatLies) {
    // A source that keeps its power-on flavour delivers 1 = white: the page
    // must still be the drawing.
    Config("[Source]\nSheets=1\nSeed=11\n[Faults]\nRefuseCap=ICAP_PIXELFLAVOR\n");
    const Outcome flavour = Vyrscan("--size A4 --fixed-form --resolution 100");
    ASSERT_EQ(flavour.paths.size(), 1u) << flavour.err;
    const std::optional<Page> page = ReadTiff(flavour.paths[0]);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->rows == drawgen::GeneratePage({Px(210, 100), Px(297, 100), 100, 11})) << "written inverted";

    // One that keeps 400 dpi when 200 was asked: the file says 400.
    Config("[Source]\nSheets=1\n[Faults]\nRefuseCap=ICAP_XRESOLUTION\n");
    const Outcome resolution = Vyrscan("--size A4 --fixed-form --resolution 200");
    ASSERT_EQ(resolution.paths.size(), 1u) << resolution.err;
    const std::optional<Page> scanned = ReadTiff(resolution.paths[0]);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->width, static_cast<std::uint32_t>(Px(210, 400)));
    EXPECT_FLOAT_EQ(scanned->xres, 400.0f);
}

TEST_F(VyrscanFaults, ResourceModulesThatCannotServeAreRefusedWithTheReason) {
    fs::create_directories(Path("app"));
    WriteText(Path("app/Tollang.dll"), "");
    const Outcome empty = Vyrscan("--size A4 --resolution 100");
    EXPECT_EQ(empty.status, 2) << empty.err;
    EXPECT_NE(empty.err.find("Can't find a resource dll."), std::string::npos) << empty.err;
    EXPECT_NE(empty.err.find(Path("app/Tollang.dll") + ": "), std::string::npos) << empty.err;

    WriteText(Path("app/Tollang.dll"), "STRINGTABLE\n{\n    4054, \"unterminated\n}\n");
    const Outcome damaged = Vyrscan("--size A4 --resolution 100");
    EXPECT_EQ(damaged.status, 2) << damaged.err;
    EXPECT_NE(damaged.err.find(Path("app/Tollang.dll") + ":3: "), std::string::npos) << damaged.err;
}

TEST_F(VyrscanFaults, ATraceFileThatCannotBeOpenedIsReported) {
    Config("[Source]\nSheets=1\n[Trace]\nFile=" + Path("no/such/folder/trace.txt") + "\n");
    const Outcome r = Vyrscan("--size A4 --resolution 100");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(Path("no/such/folder/trace.txt")), std::string::npos) << r.err;
}

}  // namespace
