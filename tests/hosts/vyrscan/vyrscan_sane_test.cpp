// vyrscan through the SANE bridge, with SANE's own "test" backend alone in a
// private configuration (no real device is probed): each page is compared
// with what scanimage, SANE's own front end, gives for the same device and
// settings in the same run. What the test backend cannot do, a fake backend
// of ours does (tests/twain/sources/fake_sane_backend.cpp).
//
// Every run is bounded by timeout(1): a hang fails its test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "document_check.h"
#include "outside_tool.h"
#include "scan_fixture.h"
#include "test_fs.h"
#include "test_shell.h"

namespace {

namespace fs = std::filesystem;
using namespace vyrscan_test;
using test_shell::Capture;

constexpr const char* kDevice = "Noname frontend-tester (test:0)";
constexpr const char* kFakeDevice = "Fake empty-reader (vyrfake:0)";
constexpr const char* kFeeder = "source=Automatic Document Feeder\n";
// Far beyond what any of these scans takes.
constexpr const char* kHangGuard = "timeout -k 5 60 env ";
// SANE's dll backend logs every call at this level: the sheets a feeder
// pulled in are its sane_start calls.
constexpr const char* kLogCalls = "SANE_DEBUG_DLL=3 ";

bool OnPath(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

int SheetsPulledIn(const std::string& err) {
    int n = 0;
    for (std::size_t at = 0; (at = err.find("[dll] sane_start(", at)) != std::string::npos; ++at) ++n;
    return n;
}

// One option of a listing as scanimage -A lays it out: its group, its
// name (-l -t -x -y for the scan area), its type and constraint with the
// unit, its value, its mark ([inactive], [advanced], ...) and the lines of
// its description.
struct Listed {
    std::string group, name, constraint, value, mark, description;
    bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Listed& o) {
    return os << o.group << ": " << o.name << " {" << o.constraint << "} [" << o.value << "] " << o.mark << "\n"
              << o.description;
}

std::vector<Listed> ParseListing(const std::string& text) {
    std::vector<Listed> out;
    std::string group;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 3 && line.starts_with("  ") && line[2] != ' ' && line.back() == ':') {
            group = line.substr(2, line.size() - 3);
            continue;
        }
        if (line.starts_with("        ") && !out.empty()) {
            out.back().description += line + "\n";
            continue;
        }
        if (!line.starts_with("    -")) continue;
        Listed o;
        o.group = group;
        std::string rest = line.substr(4);
        const std::size_t end = rest.find_first_of(" [");
        o.name = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end);
        for (const char* mark : {" [inactive]", " [advanced]", " [hardware]", " [read-only]"})
            if (rest.ends_with(mark)) {
                o.mark = mark + 1;
                rest.resize(rest.size() - std::strlen(mark));
            }
        // A value follows the constraint; a boolean's constraint is "[=(yes|no)]".
        if (const std::size_t open = rest.rfind(" ["); rest.ends_with("]") && open != std::string::npos) {
            o.value = rest.substr(open + 2, rest.size() - open - 3);
            rest.resize(open);
        }
        o.constraint = rest;
        out.push_back(o);
    }
    return out;
}

// The bits past the width are the writer's own (a device's, or an inverted
// 0); a page is compared without them.
void MaskTails(Page& p) {
    const std::size_t stride = (p.width + 7) / 8;
    // Width 10 gives a stride of 2 bytes and 10 % 8 = 2: 0xFF << 6, cut to a byte, is 0xC0, which
    // keeps the two leftmost bits of the last byte. At a multiple of 8 the mask would come out as
    // 0 and wipe eight real pixels, hence the early return.
    if (p.width % 8 == 0) return;
    for (std::uint32_t y = 0; y < p.height; ++y)
        p.rows[y * stride + stride - 1] &= static_cast<std::uint8_t>(0xFF << (8 - p.width % 8));
}

// A page in vyrscan's row layout (1 = black), from a PNM file: P4 as it
// stands, P5 thresholded below level as the bridge does.
std::optional<Page> ReadPnm(const std::string& path, int level = 128) {
    const std::string data = ReadText(path);
    std::size_t pos = 0;
    const auto token = [&]() -> std::string {
        for (;;) {
            while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
            if (pos < data.size() && data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        const std::size_t start = pos;
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
        return data.substr(start, pos - start);
    };
    const std::string magic = token();
    Page p;
    p.width = static_cast<std::uint32_t>(std::stoul(token()));
    p.height = static_cast<std::uint32_t>(std::stoul(token()));
    if (magic == "P5" && std::stoul(token()) != 255) return std::nullopt;
    ++pos;  // the one white-space character before the samples
    const std::size_t stride = (p.width + 7) / 8;
    p.rows.assign(stride * p.height, 0);
    if (magic == "P4") {
        if (data.size() < pos + p.rows.size()) return std::nullopt;
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), p.rows.size(), p.rows.begin());
        MaskTails(p);
    } else if (magic == "P5") {
        if (data.size() < pos + std::size_t{p.width} * p.height) return std::nullopt;
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x)
                if (static_cast<unsigned char>(data[pos + std::size_t{y} * p.width + x]) < level)
                    p.rows[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    } else {
        return std::nullopt;
    }
    return p;
}

class VyrscanSane : public VyrscanScan {
protected:
    static std::string TestConf(int geometryMax) {
        return "number_of_devices 2\nmode Gray\ndepth 8\nresolution_min 1.0\nresolution_max 1200.0\n"
               "resolution_quant 1.0\nresolution 50.0\ngeometry_min 0.0\ngeometry_max " +
               std::to_string(geometryMax) + ".0\ngeometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n";
    }

    void SetUp() override {
        VyrscanScan::SetUp();
        Install("sane.ds");
        fs::create_directories(m_dir.File("sane.d"));
        WriteText(m_dir.File("sane.d/dll.conf"), "test\n");
        // The backend's own defaults; without its file it starts at a
        // resolution of almost 0.
        WriteText(m_dir.File("sane.d/test.conf"), TestConf(200));
        if (!OnPath("scanimage")) {
            if (std::getenv("CI") != nullptr) FAIL() << "scanimage (Debian's sane-utils) is not installed";
            GTEST_SKIP() << "scanimage is not installed";
        }
    }

    // options: "name=value" lines of the device's SANE options (other
    // sections of the settings file may follow).
    Outcome Scan(const std::string& options, const std::string& args, const std::string& env = "",
                 const char* device = kDevice) {
        WriteText(m_dir.File("sane.ini"), "[Device]\n" + options);
        const std::string command = "--no-progress --source '" + std::string(device) + "' " + args;
        const std::vector<std::string> before = OutFiles();
        const Outcome r = Vyrscan(command, Env() + env);
        if (device != kDevice || !HangGuardEnded(r.status)) return r;
        // SANE's test backend now and then never returns from its first
        // read under load, under scanimage as well: one more run, once.
        std::fprintf(stderr, "note: the hang guard ended a scan of SANE's test backend; it runs once more\n%s\n",
                     r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0).c_str());
        std::error_code ec;
        for (const std::string& name : OutFiles())
            if (std::find(before.begin(), before.end(), name) == before.end())
                fs::remove_all(fs::path(Out()) / name, ec);
        return Vyrscan(command, Env() + env);
    }
    static bool HangGuardEnded(int status) { return status == 124 || status == 137; }

    // The same with our fake backend as SANE's only one.
    Outcome FakeScan(const std::string& options, const std::string& env, const std::string& args = "") {
        fs::create_directories(m_dir.File("fake.d"));
        WriteText(m_dir.File("fake.d/dll.conf"), "vyrfake\n");
        return Scan(options, args,
                    env + "SANE_CONFIG_DIR='" + m_dir.File("fake.d") + "' LD_LIBRARY_PATH='" FAKE_SANE_DIR "' ",
                    kFakeDevice);
    }

    // scanimage's page for the same options ("--name=value" each).
    std::optional<Page> Reference(const std::string& args, int batchPage = 0, int level = 128) {
        const std::string out = m_dir.File("reference.pnm");
        const std::string cmd =
            Env() + "scanimage -d test:0 --format=pnm " + args +
            (batchPage > 0 ? " --batch='" + m_dir.File("ref%d.pnm") + "' --batch-count=" + std::to_string(batchPage)
                           : " >'" + out + "'") +
            " 2>/dev/null";
        int status = std::system(cmd.c_str());
        if (WIFEXITED(status) && HangGuardEnded(WEXITSTATUS(status))) {
            std::fprintf(stderr, "note: the hang guard ended scanimage on SANE's test backend; it runs once more\n");
            status = std::system(cmd.c_str());
        }
        if (status != 0) return std::nullopt;
        return ReadPnm(batchPage > 0 ? m_dir.File("ref" + std::to_string(batchPage) + ".pnm") : out, level);
    }

    std::string Env() const {
        // The suppressions go to the leak checker of a sanitized build.
        const char* lsan = std::getenv("LSAN_OPTIONS");
        return std::string(kHangGuard) + "SANE_CONFIG_DIR='" + m_dir.File("sane.d") + "' VYR_SANE_CONFIG='" +
               m_dir.File("sane.ini") + "' LSAN_OPTIONS='" +
               (lsan != nullptr && *lsan != '\0' ? lsan + std::string(":") : "") +
               "suppressions=" VYR_SOURCE_DIR "/tests/twain/sources/sane_test_backend.lsan' ";
    }

    std::vector<std::string> OutFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code, a missing output folder gives an empty list instead of an
        // exception.
        for (const auto& e : fs::directory_iterator(Out(), ec)) names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(VyrscanSane, EverySaneDeviceIsASource) {
    const Outcome r = Vyrscan("--list-sources", Env());
    ASSERT_EQ(r.status, 0) << r.err;
    // Here paths holds the lines of the source list. Two devices are expected because test.conf
    // sets number_of_devices to 2.
    std::string listed;
    for (const std::string& line : r.paths) listed += line + "\n";
    EXPECT_NE(listed.find("Noname frontend-tester (test:0)"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Noname frontend-tester (test:1)"), std::string::npos) << listed;
    EXPECT_NE(listed.find("manufacturer Noname, family frontend-tester"), std::string::npos) << listed;
}

TEST_F(VyrscanSane, PagesEqualScanimagesForTheSameSettings) {
    struct Case {
        const char* what;
        std::string options;    // sane.ini [Device]
        std::string reference;  // scanimage's options
    };
    // sane.ini names the frame by its corners, scanimage's -x and -y by its width and height: 60 -
    // 10 = 50 and 50 - 20 = 30.
    const std::vector<Case> cases = {
        {"1-bit gray grid", "test-picture=Grid\nresolution=100\n",
         "--mode=Gray --depth=1 --test-picture=Grid --resolution=100"},
        {"8-bit gray thresholded by the bridge", "test-picture=Grid\ndepth=8\nresolution=75\n",
         "--mode=Gray --depth=8 --test-picture=Grid --resolution=75"},
        {"a frame of the scan area", "test-picture=Grid\nresolution=100\ntl-x=10\ntl-y=20\nbr-x=60\nbr-y=50\n",
         "--mode=Gray --depth=1 --test-picture=Grid --resolution=100 -l 10 -t 20 -x 50 -y 30"},
        {"open length of a hand scanner", "test-picture=Grid\nhand-scanner=yes\nresolution=100\n",
         "--mode=Gray --depth=1 --test-picture=Grid --hand-scanner=yes --resolution=100"},
    };
    for (const Case& c : cases) {
        const std::optional<Page> want = Reference(c.reference);
        ASSERT_TRUE(want) << c.what << ": scanimage failed";
        for (const char* format : {"tif", "pdf"}) {
            fs::remove_all(Out());
            const Outcome r = Scan(c.options, std::string("--format ") + format);
            ASSERT_EQ(r.status, 0) << c.what << " " << format << ": " << r.err;
            ASSERT_EQ(r.paths.size(), 1u) << c.what;
            std::string tiff = r.paths[0];
            if (std::string(format) == "pdf") {
                // poppler takes the Group 4 image out of the PDF as a TIFF.
                const std::string prefix = m_dir.File("pdfimage");
                // pdfimages numbers its images from 000. The prefix is the same for every case, so
                // the file of an earlier case may still lie there; the assertion on the exit
                // status stops the test before that one could be read.
                const std::string cmd = "pdfimages -tiff '" + r.paths[0] + "' '" + prefix + "'";
                ASSERT_EQ(std::system(cmd.c_str()), 0) << "pdfimages failed on " << r.paths[0];
                tiff = prefix + "-000.tif";
            }
            std::optional<Page> got = ReadTiff(tiff);
            ASSERT_TRUE(got) << c.what << " " << format;
            MaskTails(*got);
            EXPECT_EQ(got->width, want->width) << c.what << " " << format;
            EXPECT_EQ(got->height, want->height) << c.what << " " << format;
            EXPECT_TRUE(got->rows == want->rows) << c.what << " " << format << ": pixels differ";
        }
    }
}

TEST_F(VyrscanSane, AFeederGivesOnePagePerSheet) {
    const Outcome r =
        Scan("test-picture=Color pattern\nsource=Automatic Document Feeder\nresolution=50\n", "--pages 3");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.paths, (std::vector<std::string>{Out("Data001.tif"), Out("Data002.tif"), Out("Data003.tif")}));
    const std::optional<Page> want = Reference(
        "--mode=Gray --depth=1 '--test-picture=Color pattern' --source='Automatic Document Feeder' "
        "--resolution=50",
        3);
    ASSERT_TRUE(want);
    for (const std::string& path : r.paths) {
        const std::optional<Page> got = ReadTiff(path);
        ASSERT_TRUE(got) << path;
        EXPECT_TRUE(got->rows == want->rows) << path;
    }
}

TEST_F(VyrscanSane, DeviceErrorsAndACancelEndThePageWithNoFile) {
    // A device that ends its data at once has scanned no page: no blank one
    // takes its place, on a flatbed, a hand scanner or a feeder.
    const std::string eof = "read-return-value=SANE_STATUS_EOF\n";
    // Each condition has its exit status and is named as SANE words it.
    struct Case {
        std::string options;
        int status;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"read-return-value=SANE_STATUS_JAMMED\n", 5, "Document feeder jammed"},
        {"read-return-value=SANE_STATUS_NO_DOCS\n", 6, "Document feeder out of documents"},
        {"read-return-value=SANE_STATUS_COVER_OPEN\n", 7, "Scanner cover is open"},
        {"read-return-value=SANE_STATUS_CANCELLED\n", 9, "Operation was cancelled"},
        {"read-return-value=SANE_STATUS_IO_ERROR\n", 4, "Error during device I/O"},
        {eof, 4, "Error during device I/O"},
        {"hand-scanner=yes\n" + eof, 4, "Error during device I/O"},
        {kFeeder + eof, 4, "Error during device I/O"},
    };
    for (const Case& c : cases) {
        const std::string& options = c.options;
        fs::remove_all(Out());
        // The bridge reads once the backend's reader thread sends (the
        // select descriptor says so): the backend cancels that thread at
        // once, and one killed as it starts can leave the process's memory
        // allocator locked, which hangs a sanitized build's exit.
        const Outcome r = Scan(options + "select-fd=yes\n", "");
        EXPECT_EQ(r.status, c.status) << options << r.err;
        EXPECT_NE(r.err.find(std::string("vyrscan: error: the scanner said: ") + c.words), std::string::npos)
            << options << r.err;
        EXPECT_TRUE(r.paths.empty()) << options;
        EXPECT_TRUE(OutFiles().empty()) << options << "a file was left behind";
        EXPECT_NE(r.err.find("page 1 was"), std::string::npos) << options << r.err;
    }
    EXPECT_NE(Scan(eof, "").err.find("sane.ds: scan: the device ended the page before its first line"),
              std::string::npos);
    // The device is usable again at once: nothing of the failed page stays.
    fs::remove_all(Out());
    const Outcome r = Scan("test-picture=Grid\n", "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.paths.size(), 1u);
}

TEST_F(VyrscanSane, ADeviceAnotherProgramHoldsIsBusy) {
    const Outcome r = FakeScan("", "VYRFAKE_BUSY=1 ");
    EXPECT_EQ(r.status, 8) << r.err;
    EXPECT_NE(r.err.find("vyrscan: error: the scanner said: Device busy"), std::string::npos) << r.err;
    EXPECT_TRUE(OutFiles().empty());
}

TEST_F(VyrscanSane, AnOptionTheDeviceLacksRefusesTheOpenAsASetUpError) {
    const Outcome r = Scan("no-such-option=1\n", "");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("the device has no option no-such-option"), std::string::npos) << r.err;
    EXPECT_TRUE(OutFiles().empty());
}

TEST_F(VyrscanSane, FeederPagesTellTheResolutionTheyWereScannedAt) {
    VYR_REQUIRE_TOOLS("tiffinfo", "pdfinfo");
    // The device scans while it is asked for the next sheet's resolution,
    // and refuses to answer then; the pages must still say 100 dpi.
    const std::string options = std::string(kFeeder) + "resolution=100\n";
    const Outcome tif = Scan(options, "--pages 3");
    ASSERT_EQ(tif.status, 0) << tif.err;
    ASSERT_EQ(tif.paths.size(), 3u) << tif.err;
    for (const std::string& path : tif.paths) {
        const std::string info = Capture("tiffinfo '" + path + "' 2>&1");
        EXPECT_NE(info.find("Resolution: 100, 100 pixels/inch"), std::string::npos) << path << "\n" << info;
    }
    // A PDF page is the size of the scanned area, 80 by 100 mm.
    fs::remove_all(Out());
    const Outcome pdf = Scan(options, "--pages 3 --format pdf");
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    ASSERT_EQ(pdf.paths.size(), 3u) << pdf.err;
    const std::regex size(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)");
    for (const std::string& path : pdf.paths) {
        const std::string info = Capture("pdfinfo '" + path + "' 2>&1");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(info, m, size)) << path << "\n" << info;
        EXPECT_NEAR(std::stod(m[1]), 80 / 25.4 * 72, 1.0) << path;
        EXPECT_NEAR(std::stod(m[2]), 100 / 25.4 * 72, 1.0) << path;
    }
}

TEST_F(VyrscanSane, AFeederPullsInOnlyTheSheetsThatAreScanned) {
    const std::string options = std::string(kFeeder) + "resolution=50\n";
    const Outcome counted = Scan(options, "--pages 2", kLogCalls);
    ASSERT_EQ(counted.status, 0) << counted.err;
    EXPECT_EQ(counted.paths.size(), 2u);
    EXPECT_EQ(SheetsPulledIn(counted.err), 2);

    // Ctrl-C while the first sheet goes through: the scan ends with it. A
    // slow device (a pause after each buffer) and the source's trace tell
    // when the sheet is in transfer.
    fs::remove_all(Out());
    const std::string trace = m_dir.File("trace.txt");
    const std::string pidFile = m_dir.File("vyrscan.pid");
    const std::string slow = std::string(kFeeder) +
                             "resolution=300\nread-delay=yes\nread-delay-duration=200000\n[Trace]\nFile=" + trace +
                             "\n";
    Outcome r;
    std::atomic<bool> over{false};
    std::thread scan([&] {
        r = Scan(slow, "--pages 5",
                 std::string(kLogCalls) + "sh -c 'echo $$ >\"$0\"; exec \"$@\"' '" + pidFile + "' env ");
        over = true;
    });
    bool inTransfer = false;
    for (int i = 0; i < 600 && !inTransfer && !over; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        inTransfer = ReadText(trace).find("DAT_IMAGEINFO MSG_GET -> TWRC_SUCCESS") != std::string::npos;
    }
    const pid_t pid = static_cast<pid_t>(std::atoi(ReadText(pidFile).c_str()));
    if (inTransfer && pid > 0) ::kill(pid, SIGINT);
    scan.join();
    ASSERT_TRUE(inTransfer) << r.err;
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.paths, std::vector<std::string>{Out("Data001.tif")}) << r.err;
    EXPECT_EQ(SheetsPulledIn(r.err), 1) << r.err;

    // A sheet that jams as it starts fails its page; no other is tried.
    fs::remove_all(Out());
    const Outcome jam = FakeScan("source=ADF\n", std::string(kLogCalls) + "VYRFAKE_JAM=1 ");
    EXPECT_EQ(jam.status, 5) << jam.err;
    EXPECT_TRUE(OutFiles().empty());
    EXPECT_EQ(SheetsPulledIn(jam.err), 1) << jam.err;
}

TEST_F(VyrscanSane, AContinuousScanEndsWhenTheFeederIsEmpty) {
    // The test backend's feeder holds 10 sheets; the 11th start finds none,
    // and that ends the scan at once (the backend would refill at the next
    // start, and the default wait of 60 s would meet the hang guard).
    const Outcome r = Scan(std::string(kFeeder) + "resolution=50\n", "--continuous", kLogCalls);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.paths.size(), 10u) << r.err;
    EXPECT_EQ(SheetsPulledIn(r.err), 11);
    EXPECT_EQ(r.err.find("no sheet came"), std::string::npos) << r.err;
}

TEST_F(VyrscanSane, AResolutionTheDeviceRoundsIsSaidAndOneOutOfItsRangeRefused) {
    VYR_REQUIRE_TOOLS("tiffinfo");
    // The test backend takes 1..1200 dpi in steps of 1.
    struct Case {
        const char* settings;
        int status;
        const char* said;
    };
    for (const Case& c :
         {Case{"resolution=100.4\n", 0, "sane.ds: option resolution 100.4 was set as 100 by the device"},
          Case{"resolution=5000\n", 2, "sane.ini: option resolution: 5000 is out of range 1..1200"},
          Case{"[Source]\nResolution=5000\n", 2, "option resolution: 5000 is out of range 1..1200"}}) {
        fs::remove_all(Out());
        const Outcome r = Scan(std::string("br-x=5\nbr-y=5\n") + c.settings, "", kLogCalls);
        EXPECT_EQ(r.status, c.status) << c.settings << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.settings << r.err;
        if (c.status != 0) {
            EXPECT_EQ(SheetsPulledIn(r.err), 0) << c.settings;
            continue;
        }
        ASSERT_EQ(r.paths.size(), 1u);
        const std::string info = Capture("tiffinfo '" + r.paths[0] + "' 2>&1");
        EXPECT_NE(info.find("Resolution: 100, 100 pixels/inch"), std::string::npos) << info;
    }
    // A resolution the device takes as it is gets no note.
    EXPECT_EQ(Scan("br-x=5\nbr-y=5\nresolution=300\n", "").err.find("was set as"), std::string::npos);
}

TEST_F(VyrscanSane, ADeviceThatAnswersWithNoBytesIsWaitedForWithoutSpinningAndNotForEver) {
    // No bytes for 300 ms after the start, then the page: the bridge waits
    // longer each time rather than asks again at once (millions of times).
    const std::string log = m_dir.File("fake.log");
    const Outcome slow = FakeScan("", "VYRFAKE_EMPTY_MS=300 VYRFAKE_LOG='" + log + "' ");
    ASSERT_EQ(slow.status, 0) << slow.err;
    ASSERT_EQ(slow.paths.size(), 1u) << slow.err;
    long long emptyReads = -1;
    const std::string calls = ReadText(log);
    if (const std::size_t at = calls.find("empty reads "); at != std::string::npos)
        std::sscanf(calls.c_str() + at, "empty reads %lld", &emptyReads);
    EXPECT_GT(emptyReads, 0);
    EXPECT_LT(emptyReads, 1000);

    // No bytes ever: the page fails after the stall time of the settings.
    fs::remove_all(Out());
    const Outcome stalled = FakeScan("[Source]\nStallTimeout=1\n", "VYRFAKE_EMPTY_MS=-1 ");
    EXPECT_EQ(stalled.status, 4) << stalled.err;
    EXPECT_TRUE(OutFiles().empty());
    EXPECT_NE(stalled.err.find("sane.ds: scan: the device sent no data for 1 s"), std::string::npos) << stalled.err;
}

TEST_F(VyrscanSane, AFeedersStackGoesIntoOneDocument) {
    VYR_REQUIRE_TOOLS("qpdf", "pdfinfo", "pdfimages", "tiffsplit", "tiffcmp");
    // The test backend's feeder holds 10 sheets.
    for (const int count : {1, 3, 10}) {
        for (const char* ext : {"pdf", "tif"}) {
            SCOPED_TRACE(std::to_string(count) + " pages, " + ext);
            fs::remove_all(Out());
            const std::string doc = m_dir.File(std::string("stack.") + ext);
            fs::remove(doc);
            const Outcome r = Scan(
                std::string(kFeeder) + "test-picture=Grid\nresolution=" + std::to_string(count == 3 ? 75 : 50) + "\n",
                "--pages " + std::to_string(count) + " --keep-pages --combine '" + doc + "'");
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(r.paths.size(), static_cast<std::size_t>(count + 1)) << r.err;
            EXPECT_EQ(r.paths.back(), doc);
            document_check::ExpectPagesEqual(doc, {r.paths.begin(), r.paths.end() - 1}, m_dir.File("parts"));
        }
    }
}

TEST_F(VyrscanSane, TheFeederBackendEndsJamsAndFeedsDuplexAsAsked) {
    // The fake feeder: each frame's first line shows its number, so the
    // pages' order is the device's.
    struct Case {
        const char* what;
        std::string source;
        std::string env;
        std::string args;
        int status;
        int pages;   // files, frames 1..pages in order
        int starts;  // sane_start calls of frames (the call log)
    };
    const std::vector<Case> cases = {
        {"3 sheets end a continuous scan", "ADF", "VYRFAKE_SHEETS=3 ", "--continuous", 0, 3, 3},
        {"3 sheets for 5 pages asked", "ADF", "VYRFAKE_SHEETS=3 ", "--pages 5", 3, 3, 3},
        {"a jam at sheet 3", "ADF", "VYRFAKE_SHEETS=5 VYRFAKE_JAM=3 ", "--continuous", 5, 2, 3},
        {"2 pages of 5 sheets pull in 2", "ADF", "VYRFAKE_SHEETS=5 ", "--pages 2", 0, 2, 2},
        {"duplex: front and back of 3 sheets", "ADF Duplex", "VYRFAKE_SHEETS=3 ", "--continuous", 0, 6, 6},
        {"pages of open length", "ADF", "VYRFAKE_SHEETS=2 VYRFAKE_OPEN_LENGTH=1 ", "--continuous", 0, 2, 2},
        {"an empty feeder", "ADF", "VYRFAKE_SHEETS=0 ", "--continuous", 6, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Out());
        const std::string log = m_dir.File("calls.log");
        fs::remove(log);
        const Outcome r =
            FakeScan("source=" + c.source + "\nresolution=100\n", c.env + "VYRFAKE_LOG='" + log + "' ", c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        ASSERT_EQ(r.paths.size(), static_cast<std::size_t>(c.pages)) << r.err;
        for (int k = 0; k < c.pages; ++k) {
            const std::optional<Page> page = ReadTiff(r.paths[k]);
            ASSERT_TRUE(page) << r.paths[k];
            EXPECT_EQ(page->height, 50u) << r.paths[k];
            EXPECT_EQ(page->rows[0], k + 1) << "page " << k + 1 << " is not frame " << k + 1;
        }
        const std::string calls = ReadText(log);
        int starts = 0;
        for (std::size_t at = 0; (at = calls.find("start ", at)) != std::string::npos; ++at) ++starts;
        EXPECT_EQ(starts, c.starts) << calls;
        if (c.status == 6) {
            EXPECT_NE(r.err.find("the scanner said: Document feeder out of documents"), std::string::npos) << r.err;
        }
    }
}

TEST_F(VyrscanSane, ListOptionsShowsWhatScanimageShows) {
    // The test backend's own test options hold every type and constraint
    // SANE has (vectors, word lists, automatic, read-only, hardware, a
    // button); -l moves the corner, which narrows the width -x can take.
    WriteText(m_dir.File("sane.ini"), "");
    for (const std::string args : {"", "enable-test-options=yes depth=8", "test-picture=Grid -l 10 -t 20"}) {
        SCOPED_TRACE(args);
        std::string ours, theirs;
        std::istringstream words(args);
        for (std::string w; words >> w;) {
            const bool area = w.starts_with("-");
            std::string value;
            if (area) words >> value;
            ours += area ? " " + w + " " + value : " --device-option " + w;
            theirs += area ? " " + w + " " + value : " --" + w;
        }
        const Outcome r = Vyrscan("--source '" + std::string(kDevice) + "' --list-options" + ours, Env());
        ASSERT_EQ(r.status, 0) << r.err;
        std::string text;
        for (const std::string& line : r.paths) text += line + "\n";
        EXPECT_NE(text.find("All options specific to device `test:0':"), std::string::npos) << text;
        const std::vector<Listed> got = ParseListing(text);
        const std::vector<Listed> want =
            ParseListing(Capture(Env() + "scanimage -d test:0" + theirs + " -A 2>/dev/null"));
        ASSERT_GT(want.size(), 20u);
        ASSERT_EQ(got.size(), want.size()) << text;
        for (std::size_t i = 0; i < want.size(); ++i) {
            Listed g = got[i];
            // The bridge sets the mode to 1-bit gray unless told otherwise;
            // an option the device cannot be asked for has no value here.
            if (args.find("depth=") == std::string::npos && g.name == "--depth") g.value = want[i].value;
            if (g.value.empty()) g.value = want[i].value;
            EXPECT_EQ(g, want[i]);
        }
    }
}

TEST_F(VyrscanSane, ListOptionsIsForASaneSourceOnly) {
    const Outcome w10 = Vyrscan("--source 'VYR W-10 Scanner' --list-options", Env());
    EXPECT_EQ(w10.status, 2);
    EXPECT_NE(w10.err.find("'VYR W-10 Scanner' is not a SANE device"), std::string::npos) << w10.err;
    const Outcome w10Scan = Vyrscan("--source 'VYR W-10 Scanner' --device-option resolution=100", Env());
    EXPECT_EQ(w10Scan.status, 2);
    EXPECT_NE(w10Scan.err.find("--device-option and -l -t -x -y are for a SANE source"), std::string::npos)
        << w10Scan.err;
    const Outcome none = Vyrscan("--source 'Nobody (none:0)' --list-options", Env());
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("no data source named 'Nobody (none:0)'"), std::string::npos) << none.err;
    EXPECT_TRUE(OutFiles().empty());
}

TEST_F(VyrscanSane, DeviceOptionsTakeEffectOrAreRefusedBeforeAnySheetIsPulled) {
    struct Case {
        const char* what;
        std::string file;       // sane.ini [Device]
        std::string args;       // vyrscan's
        std::string reference;  // scanimage's options for the same page; empty: refused
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a string, a fixed-point number", "", "--device-option test-picture=Grid --device-option resolution=75",
         "--mode=Gray --depth=1 --test-picture=Grid --resolution=75", ""},
        {"an integer of a word list, thresholded here", "",
         "--device-option 'test-picture=Color pattern' --device-option depth=8 --device-option resolution=60",
         "--mode=Gray --depth=8 '--test-picture=Color pattern' --resolution=60", ""},
        {"a boolean, a string list entry in its own case", "",
         "--device-option hand-scanner=yes --device-option test-picture=grid --device-option resolution=50",
         "--mode=Gray --depth=1 --hand-scanner=yes --test-picture=Grid --resolution=50", ""},
        {"the command line over the file", "resolution=300\ntest-picture=Grid\n",
         "--device-option resolution=100 --device-option br-y=40",
         "--mode=Gray --depth=1 --test-picture=Grid --resolution=100 -y 40", ""},
        {"a bad name", "", "--device-option no-such-option=1", "", "the device has no option no-such-option"},
        {"a bad value", "", "--device-option hand-scanner=maybe", "", "option hand-scanner: maybe is not yes or no"},
        {"a number that is none", "", "--device-option resolution=high", "", "option resolution: high is not a number"},
        {"out of range", "", "--device-option resolution=5000", "", "option resolution: 5000 is out of range 1..1200"},
        {"not in the word list", "", "--device-option depth=3", "", "option depth: 3 is not one of 1|8|16"},
        {"not in the string list", "", "--device-option mode=Lineart", "",
         "option mode: Lineart is not one of Gray|Color"},
        {"an inactive option", "", "--device-option three-pass=yes", "", "option three-pass is inactive"},
        {"after a good one", "", "--device-option resolution=100 --device-option br-x=300", "",
         "option br-x: 300 is out of range 0..200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Out());
        const Outcome r = Scan(c.file, c.args, kLogCalls);
        if (c.reference.empty()) {
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_NE(r.err.find(std::string("vyrscan: the device refuses the settings: ") + c.reason),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(SheetsPulledIn(r.err), 0) << r.err;
            EXPECT_TRUE(OutFiles().empty());
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.paths.size(), 1u) << r.err;
        std::optional<Page> got = ReadTiff(r.paths[0]);
        const std::optional<Page> want = Reference(c.reference);
        ASSERT_TRUE(got && want);
        MaskTails(*got);
        EXPECT_EQ(got->width, want->width);
        EXPECT_EQ(got->height, want->height);
        EXPECT_TRUE(got->rows == want->rows) << "pixels differ";
    }
    // The feeder backend's own log: a refused option starts no sheet.
    const std::string log = m_dir.File("calls.log");
    const Outcome fake =
        FakeScan("source=ADF\n", "VYRFAKE_SHEETS=3 VYRFAKE_LOG='" + log + "' ", "--device-option resolution=1000");
    EXPECT_EQ(fake.status, 2) << fake.err;
    EXPECT_NE(fake.err.find("option resolution: 1000 is out of range 50..600"), std::string::npos) << fake.err;
    EXPECT_EQ(ReadText(log).find("start "), std::string::npos) << ReadText(log);
}

TEST_F(VyrscanSane, TheScanAreaByScanimagesNamesGivesScanimagesPage) {
    const std::string grid = "--mode=Gray --depth=1 --test-picture=Grid --resolution=100 ";
    // -x and -y are the width and height from the corner; what is not
    // given stays as the device has it (80 by 100 mm from 0, 0).
    for (const char* area : {"-l 10 -t 20 -x 50 -y 30", "-l 10", "-t 35 -y 12.5", "-x 40"}) {
        SCOPED_TRACE(area);
        fs::remove_all(Out());
        const Outcome r = Scan("test-picture=Grid\nresolution=100\n", area);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.paths.size(), 1u);
        std::optional<Page> got = ReadTiff(r.paths[0]);
        const std::optional<Page> want = Reference(grid + area);
        ASSERT_TRUE(got && want);
        MaskTails(*got);
        EXPECT_EQ(got->width, want->width);
        EXPECT_EQ(got->height, want->height);
        EXPECT_TRUE(got->rows == want->rows) << "pixels differ";
    }
    // scanimage would hold an area past the device's edge within it; here
    // it is refused, and no sheet is pulled.
    fs::remove_all(Out());
    const Outcome past = Scan("", "-l 150 -x 100", kLogCalls);
    EXPECT_EQ(past.status, 2) << past.err;
    EXPECT_NE(past.err.find("Left 150 mm, Width 100 mm: option br-x: 250 is out of range 0..200"), std::string::npos)
        << past.err;
    EXPECT_EQ(SheetsPulledIn(past.err), 0);
    EXPECT_TRUE(OutFiles().empty());
}

TEST_F(VyrscanSane, ResolutionThresholdAndSizeTakeEffectOrAreRefused) {
    VYR_REQUIRE_TOOLS("tiffinfo");
    // --resolution through the device's own option.
    {
        const Outcome r = Scan("test-picture=Grid\n", "--resolution 150 -x 20 -y 10");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.paths.size(), 1u);
        EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
        std::optional<Page> got = ReadTiff(r.paths[0]);
        const std::optional<Page> want =
            Reference("--mode=Gray --depth=1 --test-picture=Grid --resolution=150 -x 20 -y 10");
        ASSERT_TRUE(got && want);
        EXPECT_EQ(got->xres, 150.0f);
        MaskTails(*got);
        EXPECT_TRUE(got->rows == want->rows);
    }
    // --threshold: the level below which a gray pixel is black, 128 at the
    // middle step and darker with the step.
    std::vector<std::vector<std::uint8_t>> pages;
    for (const int step : {3, 9, 15}) {
        SCOPED_TRACE(step);
        fs::remove_all(Out());
        const Outcome r =
            Scan("test-picture=Color pattern\ndepth=8\nresolution=50\n", "--threshold " + std::to_string(step));
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.paths.size(), 1u);
        std::optional<Page> got = ReadTiff(r.paths[0]);
        const std::optional<Page> want =
            Reference("--mode=Gray --depth=8 '--test-picture=Color pattern' --resolution=50", 0, 128 + (step - 9) * 15);
        ASSERT_TRUE(got && want);
        MaskTails(*got);
        EXPECT_TRUE(got->rows == want->rows) << "pixels differ";
        pages.push_back(got->rows);
    }
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_NE(pages[0], pages[1]);
    EXPECT_NE(pages[0], pages[2]);
    // A device with a threshold of its own (the fake's, in per cent) gets
    // the step's level on its range.
    for (const auto& [step, percent] : {std::pair{1, 3}, std::pair{9, 50}, std::pair{15, 85}}) {
        SCOPED_TRACE(step);
        fs::remove_all(Out());
        const std::string log = m_dir.File("threshold.log");
        fs::remove(log);
        const Outcome r = FakeScan("", "VYRFAKE_LOG='" + log + "' ", "--threshold " + std::to_string(step));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(ReadText(log).find("threshold " + std::to_string(percent) + "\n"), std::string::npos)
            << ReadText(log);
    }
    // --size: a sheet in the corner of a device large enough for it.
    WriteText(m_dir.File("sane.d/test.conf"), TestConf(400));
    for (const char* size : {"A4", "A4-L"}) {
        SCOPED_TRACE(size);
        fs::remove_all(Out());
        const Outcome r = Scan("test-picture=Grid\n", std::string("--resolution 100 --size ") + size);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.paths.size(), 1u);
        const bool turned = std::string(size) == "A4-L";
        std::optional<Page> got = ReadTiff(r.paths[0]);
        const std::optional<Page> want =
            Reference(std::string("--mode=Gray --depth=1 --test-picture=Grid --resolution=100 ") +
                      (turned ? "-x 297 -y 210" : "-x 210 -y 297"));
        ASSERT_TRUE(got && want);
        MaskTails(*got);
        EXPECT_EQ(got->width, want->width);
        EXPECT_EQ(got->height, want->height);
        EXPECT_TRUE(got->rows == want->rows) << "pixels differ";
    }
    // What the device cannot take is refused with the reason, before any sheet.
    struct Refusal {
        std::string file;
        std::string args;
        const char* reason;
    };
    WriteText(m_dir.File("sane.d/test.conf"), TestConf(200));
    const std::vector<Refusal> refusals = {
        {"", "--size A3", "Left 0 mm, Width 297 mm: option br-x: 297 is out of range 0..200"},
        {"", "--threshold 4", "the device makes black and white itself and has no threshold option"},
        {"", "--threshold auto", "--threshold auto: a SANE device has no automatic threshold here"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.args);
        fs::remove_all(Out());
        const Outcome r = Scan(c.file, c.args, kLogCalls);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(SheetsPulledIn(r.err), 0) << r.err;
        EXPECT_TRUE(OutFiles().empty());
    }
}

}  // namespace
