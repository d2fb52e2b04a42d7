// Every output format from the simulated scanner: the file's own signature,
// and the previewer's core finds a page of the scanned size in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scan_fixture.h"
#include "test_fs.h"

namespace {

using namespace vyrscan_test;

// Scans one simulated A4 sheet at 100 dpi in each of eight output formats and checks the file
// twice: its first bytes against the signature of the format, then the kind and pixel size that
// the previewer's command-line tool reports for it.
TEST_F(VyrscanScan, EveryFormatGivesAPageOfItsKind) {
    struct Case {
        const char* format;
        const char* ext;
        std::string magic;
        const char* kind;  // pelorin-cli's name of the format
    };
    // The RTL signature is split into two literals because a hex escape takes every hex digit that
    // follows: \x1BE would be read as one escape, not as ESC and the letter E.
    const std::vector<Case> cases = {
        {"tif", ".tif", "II*", "TIFF"},
        {"tif-g3", ".tif", "II*", "TIFF"},
        {"tif-none", ".tif", "II*", "TIFF"},
        {"cals", ".cal", "srcdocid: NONE", "CALS"},
        {"jpg", ".jpg", "\xFF\xD8\xFF", "JPEG"},
        {"bmp", ".bmp", "BM", "BMP"},
        {"rtl", ".rtl",
         "\x1B"
         "E\x1B%0B",
         "RTL"},
        {"pdf", ".pdf", "%PDF-1.3", "PDF"},
    };
    const std::string size = std::to_string(Px(210, 100)) + " x " + std::to_string(Px(297, 100)) + " pixels";
    for (const Case& c : cases) {
        Config("[Source]\nSheets=1\n");
        // The format serves as the base name, so the three TIFF variants get files of their own.
        const Outcome r = Vyrscan(std::string("--format ") + c.format + " --name " + c.format +
                                  " --size A4 --fixed-form --resolution 100");
        ASSERT_EQ(r.status, 0) << c.format << ": " << r.err;
        ASSERT_EQ(r.paths, std::vector<std::string>{Out(std::string(c.format) + c.ext)}) << c.format;
        EXPECT_EQ(ReadText(r.paths[0]).substr(0, c.magic.size()), c.magic) << c.format;
        std::string info;
        // When the tool can't be started, info stays empty and both checks below fail.
        if (FILE* p = ::popen((std::string(PELORIN_CLI_PATH " info '") + r.paths[0] + "'").c_str(), "r")) {
            char buf[1024];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) info.append(buf, n);
            ::pclose(p);
        }
        EXPECT_NE(info.find(std::string("format       ") + c.kind), std::string::npos) << c.format << ":\n" << info;
        EXPECT_NE(info.find(size), std::string::npos) << c.format << ":\n" << info;
    }
}

}  // namespace
