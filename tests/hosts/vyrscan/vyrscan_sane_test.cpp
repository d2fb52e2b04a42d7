// vyrscan through the SANE bridge, with SANE's own "test" backend alone in a
// private configuration (no real device is probed): each page is compared
// with what scanimage, SANE's own front end, gives for the same device and
// settings in the same run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scan_fixture.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;
using namespace vyrscan_test;

// Scans through the SANE bridge from the simulated devices of SANE's test backend and compares the
// pages bit for bit with scanimage's. The fixture writes a private SANE configuration, which Env
// hands to both programs. Scan puts the device options into sane.ini and runs vyrscan; Reference
// gives the same options to scanimage and reads its PNM file with ReadPnm. Both sides end as rows
// of one bit a pixel, 1 = black. The remaining tests check the source list, device errors and an
// unknown option.
constexpr const char* kDevice = "Noname frontend-tester (test:0)";

bool OnPath(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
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
// stands, P5 thresholded below 128 as the bridge does.
std::optional<Page> ReadPnm(const std::string& path) {
    const std::string data = ReadText(path);
    std::size_t pos = 0;
    // Gives the next word of the header and leaves pos on the white space after it. Comment lines
    // before the word are skipped, however many there are.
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
    // Only P5 has a maximum value in its header. The && leaves the fourth token unread for P4,
    // where it would take pixel bytes for text.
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
        // A sample of 127 sets its bit and 128 leaves it 0. Pixel x = 10 goes to byte 1 with the
        // mask 0x80 >> 2 = 0x20. Bits past the width stay 0 from assign, so this branch needs no
        // MaskTails.
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x)
                if (static_cast<unsigned char>(data[pos + std::size_t{y} * p.width + x]) < 128)
                    p.rows[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    } else {
        return std::nullopt;
    }
    return p;
}

class VyrscanSane : public VyrscanScan {
protected:
    void SetUp() override {
        VyrscanScan::SetUp();
        Install("sane.ds");
        fs::create_directories(m_dir.File("sane.d"));
        WriteText(m_dir.File("sane.d/dll.conf"), "test\n");
        // The backend's own defaults; without its file it starts at a
        // resolution of almost 0.
        WriteText(m_dir.File("sane.d/test.conf"),
                  "number_of_devices 2\nmode Gray\ndepth 8\nresolution_min 1.0\nresolution_max 1200.0\n"
                  "resolution_quant 1.0\nresolution 50.0\ngeometry_min 0.0\ngeometry_max 200.0\n"
                  "geometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n");
        // A fatal failure or a skip in SetUp keeps the test body from running. With CI set, to
        // whatever value, a missing scanimage fails the test instead of skipping it, so that the
        // comparison can't drop out unseen there.
        if (!OnPath("scanimage")) {
            if (std::getenv("CI") != nullptr) FAIL() << "scanimage (Debian's sane-utils) is not installed";
            GTEST_SKIP() << "scanimage is not installed";
        }
    }

    // options: "name=value" lines of the device's SANE options.
    Outcome Scan(const std::string& options, const std::string& args) {
        WriteText(m_dir.File("sane.ini"), "[Device]\n" + options);
        return Vyrscan("--no-progress --source '" + std::string(kDevice) + "' " + args, Env());
    }

    // scanimage's page for the same options ("--name=value" each).
    std::optional<Page> Reference(const std::string& args, int batchPage = 0) {
        const std::string out = m_dir.File("reference.pnm");
        // With batchPage = 3 scanimage writes ref1.pnm to ref3.pnm and the last one is read; with
        // 0 it writes a single page to its standard output, which goes to reference.pnm.
        const std::string cmd = Env() + "scanimage -d test:0 --format=pnm " + args +
                                (batchPage > 0 ? " --batch='" + m_dir.File("ref%d.pnm") + "' --batch-count=" +
                                                     std::to_string(batchPage)
                                               : " >'" + out + "'") +
                                " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return std::nullopt;
        return ReadPnm(batchPage > 0 ? m_dir.File("ref" + std::to_string(batchPage) + ".pnm") : out);
    }

    // Goes in front of a shell command as variable assignments, hence the space at its end.
    std::string Env() const {
        return "SANE_CONFIG_DIR='" + m_dir.File("sane.d") + "' VYR_SANE_CONFIG='" + m_dir.File("sane.ini") + "' ";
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
    const Outcome r = Scan("test-picture=Color pattern\nsource=Automatic Document Feeder\nresolution=50\n", "--pages 3");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.paths, (std::vector<std::string>{Out("Data001.tif"), Out("Data002.tif"), Out("Data003.tif")}));
    // Only the third page of scanimage's batch is read and all three scanned pages are compared
    // with it, which relies on the backend drawing the same picture on each sheet.
    const std::optional<Page> want =
        Reference("--mode=Gray --depth=1 '--test-picture=Color pattern' --source='Automatic Document Feeder' "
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
    for (const char* status : {"SANE_STATUS_JAMMED", "SANE_STATUS_COVER_OPEN", "SANE_STATUS_IO_ERROR",
                               "SANE_STATUS_CANCELLED", "SANE_STATUS_NO_DOCS"}) {
        fs::remove_all(Out());
        const Outcome r = Scan(std::string("read-return-value=") + status + "\n", "");
        EXPECT_EQ(r.status, 1) << status << ": " << r.err;
        EXPECT_TRUE(r.paths.empty()) << status;
        EXPECT_TRUE(OutFiles().empty()) << status << ": a file was left behind";
        EXPECT_NE(r.err.find("page 1 was"), std::string::npos) << status << ": " << r.err;
    }
    // The device is usable again at once: nothing of the failed page stays.
    fs::remove_all(Out());
    // Scan writes sane.ini anew, now without read-return-value, so the same device must give a
    // page.
    const Outcome r = Scan("test-picture=Grid\n", "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.paths.size(), 1u);
}

TEST_F(VyrscanSane, AnOptionTheDeviceLacksRefusesTheOpen) {
    const Outcome r = Scan("no-such-option=1\n", "");
    // Status 1, not 2: the bad option is in sane.ini and shows only when the device is opened, not
    // among vyrscan's own arguments.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the device has no option no-such-option"), std::string::npos) << r.err;
    EXPECT_TRUE(OutFiles().empty());
}

}  // namespace
