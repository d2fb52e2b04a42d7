// Relative paths in vyrscan's environment count from the folder it was
// started in, although it changes into the application directory before the
// manager and the data source read them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scan_fixture.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;
using namespace vyrscan_test;

TEST_F(VyrscanScan, RelativeWindowsDirectoryAndSourceSettingsCountFromTheStartFolder) {
    // The product name comes from the settings file alone: choosing the
    // source by it shows that the file was read.
    Config("[Source]\nSheets=1\nProductName=Settings From The Start Folder\n");
    struct Case {
        const char* name;
        std::string windir, config;
    };
    const Case cases[] = {
        {"both relative", "windir", "w10.ini"},
        {"relative with a dot and a folder", "./windir/",
         "../" + fs::path(m_dir.path()).filename().string() + "/w10.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Out());
        const std::string cmd = "cd '" + m_dir.path() + "' && VYR_WINDIR='" + c.windir + "' VYR_W10_CONFIG='" +
                                c.config +
                                "' VYR_SYSTEMDRIVE=. TEMP=. " VYRSCAN_PATH
                                " --app-dir app --out scans --source 'Settings From The Start Folder' --pages 1"
                                " --no-progress </dev/null >out.txt 2>err.txt";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(m_dir.File("err.txt"));
        EXPECT_EQ(ReadText(m_dir.File("out.txt")), Out("Data001.tif") + "\n");
        EXPECT_TRUE(fs::is_regular_file(Out("Data001.tif")));
    }
}

}  // namespace
