#include <gtest/gtest.h>

#include <string>

#include "platform/spool/cups_loader.h"
#include "test_fs.h"

namespace {

struct ModuleCase {
    std::string path;
    const char* says;  // in the one line to stderr; nullptr: silent
};

// A module that is missing, or a library without the entry, lists no queues
// and says so once, naming the file; the built module loads silently.
TEST(CupsModule, LoadsBesideThePlatformLibraryOrSaysWhyNot) {
    TempDir dir;
    ScopedEnv cups("CUPS_SERVER", dir.File("no-cups.sock").c_str());
    const std::string libDir = VYR_BINARY_DIR "/lib/";
    EXPECT_EQ(CupsModulePath(), libDir + "libvyrcups.so");
    const ModuleCase cases[] = {
        {CupsModulePath(), nullptr},
        {dir.File("libvyrcups.so"), "No such file"},
        {libDir + "libvyrplatform.so", "VyrCupsQueues"},
    };
    for (const ModuleCase& c : cases) {
        testing::internal::CaptureStderr();
        const CupsModule module(c.path);
        EXPECT_TRUE(module.Queues().empty()) << c.path;
        EXPECT_TRUE(module.Queues().empty()) << c.path;
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.says == nullptr) {
            EXPECT_EQ(err, "") << c.path;
            continue;
        }
        EXPECT_EQ(err.rfind("CUPS queues not listed: " + c.path + ": ", 0), 0u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
}

}  // namespace
