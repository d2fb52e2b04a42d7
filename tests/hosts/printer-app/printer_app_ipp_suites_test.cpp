// CUPS' own IPP test files against the printer application: every test
// passes, except those PAPPL 1.3 itself cannot pass (listed with why).
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "outside_tool.h"
#include "plotsrv_fixture.h"
#include "printer_app_fixture.h"
#include "require_tool.h"
#include "run_program.h"
#include "test_fs.h"

namespace {

constexpr const char* kSuites = "/usr/share/cups/ipptool";

// What ipp-everywhere.test's required-attributes test misses, and why: a
// job's overrides (pages or documents printed with other attributes) are
// not honoured by PAPPL 1.3, so the printer does not claim them.
const std::set<std::string> kFrameworkGaps = {"EXPECTED: overrides-supported"};

struct SuiteResult {
    int passed = 0;
    std::vector<std::string> failedTests;
    std::vector<std::string> expectations;  // the EXPECTED lines of the failures
};

SuiteResult Read(const std::string& out) {
    SuiteResult r;
    std::istringstream in(out);
    std::string line;
    bool inFailure = false;
    while (std::getline(in, line)) {
        if (line.find("[PASS]") != std::string::npos) ++r.passed, inFailure = false;
        if (line.find("[SKIP]") != std::string::npos) inFailure = false;
        if (line.find("[FAIL]") != std::string::npos) {
            r.failedTests.push_back(line.substr(line.find_first_not_of(' ')));
            inFailure = true;
        }
        const std::size_t at = line.find("EXPECTED: ");
        if (inFailure && at != std::string::npos) r.expectations.push_back(line.substr(at));
    }
    return r;
}

TEST(PrinterAppIppSuites, EveryTestPassesButTheFrameworksGaps) {
    VYR_REQUIRE_TOOL(outside_tool::OnPath("ipptool") && ::access(kSuites, R_OK) == 0, "ipptool (cups-ipp-utils)");
    VYR_REQUIRE_TOOL(outside_tool::OnPath("gs"), "ghostscript");
    TempDir dir;
    // The document the suites print: a PWG raster page of 8-bit gray.
    const std::string ps = dir.File("page.ps"), pwg = dir.File("page.pwg");
    WriteText(ps, "%!PS\n<< /PageSize [288 432] >> setpagedevice 72 72 144 288 rectfill showpage\n");
    ASSERT_EQ(RunProgram({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pwgraster", "-r300",
                          "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", "-sOutputFile=" + pwg, ps},
                         {}, 60)
                  .status,
              0);
    Plotsrv plotsrv({}, true);
    ASSERT_TRUE(plotsrv.Ok());
    PrinterApp app;
    ASSERT_TRUE(app.Ok());
    ASSERT_EQ(app.AddPrinter("plotter", "vyr://127.0.0.1/PLOT1").status, 0);
    // printer-up-time counts whole seconds: 0 in the first one fails a test.
    ::sleep(2);
    for (const char* suite : {"ipp-2.0.test", "ipp-everywhere.test"}) {
        SCOPED_TRACE(suite);
        const ProgramResult run = RunProgram(
            {kIpptool, "-T", "10", "-f", pwg, "-t", app.PrinterUri("plotter"), std::string(kSuites) + "/" + suite},
            dir.path(), 240);
        ASSERT_FALSE(run.timedOut);
        const SuiteResult r = Read(run.out);
        EXPECT_GE(r.passed, 20) << run.out;
        for (const std::string& expected : r.expectations)
            EXPECT_EQ(kFrameworkGaps.count(expected), 1u) << expected << "\n" << run.out;
        EXPECT_LE(r.failedTests.size(), 1u) << run.out;
    }
    EXPECT_TRUE(app.Running());
}

}  // namespace
