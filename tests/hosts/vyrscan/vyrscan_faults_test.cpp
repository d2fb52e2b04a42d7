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

#include "scan_fixture.h"
#include "test_fs.h"
#include "tools/drawgen/drawgen.h"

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
    EXPECT_EQ(r.status, 1) << r.err;  // page 2 failed
    ASSERT_EQ(r.paths, std::vector<std::string>{Out("Data001.tif")}) << r.err;
    const std::optional<Page> page = ReadTiff(r.paths[0]);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->rows == drawgen::GeneratePage({400, 3000, 100, 3}));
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
