// Pelorin's desktop files as `cmake --install` puts them into a prefix:
// the validators pass, the icons are drawn at their sizes, the MIME
// database of the prefix knows the CALS and RTL pages, and Pelorin is the
// application for the page types.
#include <gtest/gtest.h>

#include <QImage>
#include <QMimeDatabase>
#include <filesystem>

#include "outside_tool.h"
#include "run_program.h"
#include "test_fs.h"

namespace {

std::string Tool(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (::access((dir + name).c_str(), X_OK) == 0) return dir + name;
    return name;
}

class DesktopFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_prefix = new TempDir;
        s_installed =
            RunProgram({Tool("cmake"), "--install", VYR_BINARY_DIR, "--prefix", s_prefix->path()}, {}, 120).status == 0;
    }
    static void TearDownTestSuite() {
        delete s_prefix;
        s_prefix = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_installed) << "cmake --install failed"; }
    static std::string Share(const std::string& rest) { return s_prefix->path() + "/share/" + rest; }

    static TempDir* s_prefix;
    static bool s_installed;
};
TempDir* DesktopFiles::s_prefix = nullptr;
bool DesktopFiles::s_installed = false;

TEST_F(DesktopFiles, TheLauncherAndTheAppStreamEntryValidate) {
    VYR_REQUIRE_TOOLS("desktop-file-validate", "appstreamcli");
    const std::string desktop = Share("applications/org.vyr.Pelorin.desktop");
    const ProgramResult launcher = RunProgram({Tool("desktop-file-validate"), desktop}, {}, 30);
    EXPECT_EQ(launcher.status, 0) << launcher.out << launcher.err;
    EXPECT_EQ(launcher.out + launcher.err, "");
    const ProgramResult meta = RunProgram(
        {Tool("appstreamcli"), "validate", "--no-net", Share("metainfo/org.vyr.Pelorin.metainfo.xml")}, {}, 30);
    EXPECT_EQ(meta.status, 0) << meta.out << meta.err;
    // The launcher starts the program installed beside it, on a file.
    const std::string text = ReadText(desktop);
    EXPECT_NE(text.find("\nExec=Pelorin %f\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(s_prefix->path() + "/bin/Pelorin"));
}

TEST_F(DesktopFiles, TheIconIsThereAtEachSize) {
    EXPECT_TRUE(std::filesystem::exists(Share("icons/hicolor/scalable/apps/org.vyr.Pelorin.svg")));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const std::string n = std::to_string(size);
        const QImage icon(QString::fromStdString(Share("icons/hicolor/" + n + "x" + n + "/apps/org.vyr.Pelorin.png")));
        ASSERT_EQ(icon.width(), size);
        ASSERT_EQ(icon.height(), size);
        // The sheet is white and opaque, the corner outside it clear.
        EXPECT_EQ(qAlpha(icon.pixel(size * 20 / 64, size * 50 / 64)), 255);
        EXPECT_EQ(qAlpha(icon.pixel(0, size - 1)), 0);
    }
}

TEST_F(DesktopFiles, TheMimeDatabaseKnowsThePagesAndPelorinOpensThem) {
    VYR_REQUIRE_TOOLS("update-mime-database", "update-desktop-database");
    ASSERT_EQ(RunProgram({Tool("update-mime-database"), Share("mime")}, {}, 60).status, 0);
    ASSERT_EQ(RunProgram({Tool("update-desktop-database"), Share("applications")}, {}, 60).status, 0);
    const std::string cache = ReadText(Share("applications/mimeinfo.cache"));
    for (const char* type : {"image/tiff", "image/x-cals", "image/x-rtl", "image/bmp", "application/pdf", "image/jpeg"})
        EXPECT_NE(cache.find(std::string(type) + "=org.vyr.Pelorin.desktop;"), std::string::npos) << type << cache;

    // By content and by name, through the prefix's database before the system's.
    ::setenv("XDG_DATA_DIRS", (s_prefix->path() + "/share:/usr/share").c_str(), 1);
    TempDir files;
    WriteText(files.File("scan.dat"), std::string("srcdocid: NONE") + std::string(114, ' ') + "dstdocid: NONE");
    WriteText(files.File("plot.rtl"), "\033E\033%0B\033%0A\033&a1N");
    WriteText(files.File("page.cals"), "");
    const QMimeDatabase db;
    EXPECT_EQ(db.mimeTypeForFile(QString::fromStdString(files.File("scan.dat"))).name().toStdString(), "image/x-cals");
    EXPECT_EQ(db.mimeTypeForFile(QString::fromStdString(files.File("plot.rtl"))).name().toStdString(), "image/x-rtl");
    EXPECT_EQ(db.mimeTypeForFile(QString::fromStdString(files.File("page.cals")), QMimeDatabase::MatchExtension)
                  .name()
                  .toStdString(),
              "image/x-cals");
}

}  // namespace
