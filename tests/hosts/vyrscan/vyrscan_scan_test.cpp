// vyrscan scanning from the simulated W-10 scanner as a user runs it: the
// paths it prints, the files they name (read back with libtiff and compared
// with the drawings the scanner was fed), its messages and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scan_fixture.h"
#include "test_fs.h"
#include "drawgen/drawgen.h"

namespace {

namespace fs = std::filesystem;
using namespace vyrscan_test;

// Runs vyrscan against the simulated scanner and checks what a user gets: the printed paths, the
// files, the messages and the exit status. Config sets up the scanner before a run, Vyrscan runs
// the program, and ReadTiff reads a file back for comparison with the page that drawgen makes from
// the same size, resolution and seed. The statuses seen here are 0 for a full scan, 1 for a scan
// that failed, 2 for arguments refused before scanning and 3 for fewer pages than asked. The last
// test puts a script in the previewer's place.
TEST_F(VyrscanScan, ThreePagesBecomeGroup4TiffsOfTheDrawingsFed) {
    const Outcome r = Vyrscan("--pages 3 --size A4 --fixed-form --resolution 100");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.paths, (std::vector<std::string>{Out("Data001.tif"), Out("Data002.tif"), Out("Data003.tif")})) << r.err;
    EXPECT_NE(r.err.find("vyrscan: 3 pages scanned, 3 files written"), std::string::npos) << r.err;
    for (int k = 0; k < 3; ++k) {
        const std::optional<Page> page = ReadTiff(r.paths[k]);
        ASSERT_TRUE(page) << r.paths[k];
        EXPECT_EQ(page->width, static_cast<std::uint32_t>(Px(210, 100)));
        EXPECT_EQ(page->height, static_cast<std::uint32_t>(Px(297, 100)));
        EXPECT_EQ(page->compression, COMPRESSION_CCITTFAX4);
        EXPECT_FLOAT_EQ(page->xres, 100.0f);
        // Sheet k is drawn from seed 11 + k, so page 3 must equal the drawing of seed 13. A sheet
        // lost, repeated or out of order fails here.
        const auto drawing = drawgen::GeneratePage({Px(210, 100), Px(297, 100), 100, 11u + k});
        EXPECT_TRUE(page->rows == drawing) << "page " << k + 1 << " is not sheet " << k;
    }
}

TEST_F(VyrscanScan, TheTiffFormatsAndTheBaseName) {
    // All three formats end in .tif and start from the same base name, so the runs meet each
    // other's files. The 07 in sheet07 serves as the counter and keeps its two digits: the second
    // run writes sheet08, the third sheet09.
    const std::vector<std::pair<const char*, std::uint16_t>> cases = {
        {"tif", COMPRESSION_CCITTFAX4}, {"tif-g3", COMPRESSION_CCITTFAX3}, {"tif-none", COMPRESSION_NONE}};
    for (const auto& [format, compression] : cases) {
        const Outcome r = Vyrscan(std::string("--format ") + format + " --name sheet07 --size A4 --resolution 100");
        ASSERT_EQ(r.status, 0) << format << ": " << r.err;
        ASSERT_EQ(r.paths.size(), 1u) << format;
        const std::optional<Page> page = ReadTiff(r.paths[0]);
        ASSERT_TRUE(page) << r.paths[0];
        EXPECT_EQ(page->compression, compression) << format;
    }
    // Each run takes the next free number.
    EXPECT_TRUE(fs::exists(Out("sheet07.tif")));
    EXPECT_TRUE(fs::exists(Out("sheet08.tif")));
    EXPECT_TRUE(fs::exists(Out("sheet09.tif")));
}

TEST_F(VyrscanScan, TheTopOffsetMovesThePageUpInFixedForm) {
    const Outcome r = Vyrscan("--size A4 --fixed-form --resolution 100 --offset-top 10");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.paths.size(), 1u);
    const std::optional<Page> page = ReadTiff(r.paths[0]);
    ASSERT_TRUE(page);
    const int w = Px(210, 100), h = Px(297, 100), cut = 39;  // trunc(100 * 10 / 25.4)
    ASSERT_EQ(page->height, static_cast<std::uint32_t>(h));
    const auto drawing = drawgen::GeneratePage({w, h, 100, 11});
    const std::size_t stride = (w + 7) / 8;
    // Row 0 of the page is row 39 of the drawing. The page keeps its full height, so its last 39
    // rows have no drawing left and must be white, which is 0 here.
    EXPECT_TRUE(
        std::equal(page->rows.begin(), page->rows.begin() + (h - cut) * stride, drawing.begin() + cut * stride));
    EXPECT_TRUE(std::all_of(page->rows.end() - cut * stride, page->rows.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(VyrscanScan, TheScanSettingsReachTheScanner) {
    Config("[Source]\nSheets=1\n[Trace]\nFile=" + m_dir.File("trace.txt") + "\n");
    const Outcome r = Vyrscan(
        "--resolution 300 --size B2-L --fixed-form --bw-mode text --background-clear --threshold 12 --despeckle 2 "
        "--sharpness 3 --mirror --reverse --scan-wait 30 --auto-start 5");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string trace = ReadText(m_dir.File("trace.txt"));
    // Each line has to be in the trace with TWRC_SUCCESS, so the scanner took the value as well as
    // being sent it; the order is not checked. The values sent are not always the ones typed:
    // threshold 12 goes out as 375 and sharpness 3 as 2. Some options set two capabilities: B2-L
    // gives image size 7 and landscape 1, and --auto-start 5 gives the switch 1 and the time 5.
    for (const char* set : {
             "MSG_SET ICAP_XRESOLUTION TWON_ONEVALUE TWTY_FIX32 300 -> TWRC_SUCCESS",
             "MSG_SET ICAP_IMAGESIZE TWON_ONEVALUE TWTY_UINT16 7 -> TWRC_SUCCESS",  // B2
             "MSG_SET ICAP_LANDSCAPE TWON_ONEVALUE TWTY_BOOL 1 -> TWRC_SUCCESS",
             "MSG_SET ICAP_LENGTHCONTROL TWON_ONEVALUE TWTY_BOOL 0 -> TWRC_SUCCESS",
             "MSG_SET ICAP_BWMODE TWON_ONEVALUE TWTY_UINT16 1 -> TWRC_SUCCESS",
             "MSG_SET ICAP_BACKGROUNDCLEAR TWON_ONEVALUE TWTY_BOOL 1 -> TWRC_SUCCESS",
             "MSG_SET ICAP_BRIGHTNESS TWON_ONEVALUE TWTY_FIX32 375 -> TWRC_SUCCESS",  // step 12
             "MSG_SET ICAP_DESPECKLE TWON_ONEVALUE TWTY_INT16 2 -> TWRC_SUCCESS",
             "MSG_SET ICAP_SHARPNESS TWON_ONEVALUE TWTY_UINT16 2 -> TWRC_SUCCESS",
             "MSG_SET ICAP_MIRROR TWON_ONEVALUE TWTY_BOOL 1 -> TWRC_SUCCESS",
             "MSG_SET ICAP_REVERSE TWON_ONEVALUE TWTY_BOOL 1 -> TWRC_SUCCESS",
             "MSG_SET CAP_AUTOSTART TWON_ONEVALUE TWTY_BOOL 1 -> TWRC_SUCCESS",
             "MSG_SET CAP_AUTOSTARTTIME TWON_ONEVALUE TWTY_UINT16 5 -> TWRC_SUCCESS",
             "MSG_SET CAP_SCANWAITTIME TWON_ONEVALUE TWTY_UINT16 30 -> TWRC_SUCCESS",
         })
        EXPECT_NE(trace.find(set), std::string::npos) << set;
    const std::optional<Page> page = ReadTiff(r.paths.at(0));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width, static_cast<std::uint32_t>(Px(728, 300)));  // turned: the long side across
    EXPECT_EQ(page->height, static_cast<std::uint32_t>(Px(515, 300)));
}

TEST_F(VyrscanScan, SizeModeOneTakesWidthAndLength) {
    // A3-L is 420 mm across and 297 mm long, so width and length swapped on their way to the
    // scanner would show in the page size.
    Config("[Source]\nSheets=1\nSizeMode=1\n");
    const Outcome r = Vyrscan("--size A3-L --fixed-form --resolution 100");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.paths.size(), 1u);
    const std::optional<Page> page = ReadTiff(r.paths[0]);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width, static_cast<std::uint32_t>(Px(420, 100)));
    EXPECT_EQ(page->height, static_cast<std::uint32_t>(Px(297, 100)));
}

TEST_F(VyrscanScan, AFixedNameIsWrittenExactlyAndEndsTheScan) {
    fs::create_directories(Out());
    // "old" is no TIFF, so the ReadTiff below succeeds only if the scan replaced the file instead
    // of taking a free number beside it.
    WriteText(Out("plan.tif"), "old");
    const Outcome r = Vyrscan("--fixed-name --name plan --size A4 --resolution 100");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.paths, std::vector<std::string>{Out("plan.tif")});
    EXPECT_TRUE(ReadTiff(Out("plan.tif")));
}

TEST_F(VyrscanScan, ABatchListNamesThePagesAndCountsThem) {
    // The first field switches an entry on or off, a // line is a comment, and quotes around a
    // name are dropped. No --pages is given: the two enabled entries set the count.
    WriteText(m_dir.File("list.txt"), "// north side first\n1,north\n0,skipped\n1,\"south\"\n");
    const Outcome r = Vyrscan("--batch '" + m_dir.File("list.txt") + "' --size A4 --resolution 100");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.paths, (std::vector<std::string>{Out("north.tif"), Out("south.tif")}));

    // The same again would replace them: refused unless asked for.
    const Outcome again = Vyrscan("--batch '" + m_dir.File("list.txt") + "' --size A4 --resolution 100");
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("--overwrite replaces them"), std::string::npos) << again.err;
    EXPECT_EQ(Vyrscan("--batch '" + m_dir.File("list.txt") + "' --overwrite --size A4 --resolution 100").status, 0);
}

TEST_F(VyrscanScan, BatchListsThatCannotServeAreRefusedBeforeTheScan) {
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"0,a\n0,b\n", "has no enabled entry"},
        {"1,../escape\n", "is not a plain file name"},
        {"1,\n", "the entry name is empty"},
    };
    for (const auto& [list, message] : cases) {
        WriteText(m_dir.File("list.txt"), list);
        const Outcome r = Vyrscan("--batch '" + m_dir.File("list.txt") + "'");
        EXPECT_EQ(r.status, 2) << list;
        EXPECT_NE(r.err.find(message), std::string::npos) << list << ": " << r.err;
        EXPECT_TRUE(r.paths.empty());
    }
    const Outcome r = Vyrscan("--batch '" + m_dir.File("none.txt") + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
    // Joined to the output folder, ../escape would name a file one level up, so that is where to
    // look for it.
    EXPECT_FALSE(fs::exists(m_dir.File("escape.tif")));
}

TEST_F(VyrscanScan, AnAbandonedPageFailsTheScanAndLeavesNoFile) {
    Config("[Source]\nSheets=3\n[Faults]\nFailAfterBlocks=0\n");
    const Outcome r = Vyrscan("--pages 3 --size A4 --resolution 100");
    // The device failed the page: a device error's status.
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("vyrscan: error: the scanner said: Error during device I/O"), std::string::npos) << r.err;
    EXPECT_TRUE(r.paths.empty());
    EXPECT_NE(r.err.find("vyrscan: error: page 1 was abandoned"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Out("Data001.tif")));
}

TEST_F(VyrscanScan, AFileThatCannotBeCreatedFailsTheScanWithTheLibrarysMessage) {
    fs::create_directories(Out("blocked.tif"));  // a folder where the file should go
    const Outcome r = Vyrscan("--fixed-name --name blocked --size A4 --resolution 100");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.paths.empty());
    EXPECT_NE(r.err.find(Out("blocked.tif")), std::string::npos) << r.err;  // the library's box names it
    EXPECT_NE(r.err.find("vyrscan: error: page 1 was not scanned"), std::string::npos) << r.err;
}

TEST_F(VyrscanScan, AnEmptyFeederEndsTheScanAfterTheWait) {
    Config("[Source]\nSheets=2\n");
    // Two of four pages come, then the wait of 1 s runs out: the pages written are kept and the
    // status is 3. With no page at all, as in the second run, the same message becomes an error
    // and the status is 1.
    const Outcome r = Vyrscan("--pages 4 --scan-wait 1 --size A4 --resolution 100");
    EXPECT_EQ(r.status, 3) << r.err;  // fewer pages than asked
    EXPECT_EQ(r.paths.size(), 2u);
    EXPECT_NE(r.err.find("no sheet came within 1 s"), std::string::npos) << r.err;

    Config("[Source]\nSheets=0\n");
    const Outcome none = Vyrscan("--scan-wait 1");
    EXPECT_EQ(none.status, 1) << none.err;
    EXPECT_NE(none.err.find("error: no sheet came within 1 s"), std::string::npos) << none.err;
}

TEST_F(VyrscanScan, ASourceIsChosenByName) {
    Install("generic.ds");
    // Its settings beside it, where it looks for them also when vyrscan has
    // to hide the W-10, which the library would open whenever it is there.
    WriteText(m_dir.File("windir/twain_32/generic.ini"), "[Source]\nPageSize=A3\nResolution=150\n");
    // No size or resolution is given, so a page of A3 at 150 dpi shows that the settings in
    // generic.ini were used and thus that the generic source, not the W-10, was opened.
    const Outcome r = Vyrscan("--source 'Generic Sheet Scanner'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("'Generic Sheet Scanner' is not the VYR W-10 Scanner"), std::string::npos) << r.err;
    ASSERT_EQ(r.paths.size(), 1u);
    const std::optional<Page> page = ReadTiff(r.paths[0]);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width, static_cast<std::uint32_t>(Px(297, 150)));
    EXPECT_EQ(page->height, static_cast<std::uint32_t>(Px(420, 150)));
    // No private Windows directory is left behind.
    for (const auto& e : fs::directory_iterator(m_dir.path()))
        EXPECT_EQ(e.path().filename().string().find("vyrscan-twain-"), std::string::npos) << e.path();

    const Outcome unknown = Vyrscan("--source 'Flatbed 9000'");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no data source named 'Flatbed 9000'; the manager finds: 'Generic Sheet Scanner' "
                               "'VYR W-10 Scanner'"),
              std::string::npos)
        << unknown.err;
}

TEST_F(VyrscanScan, WithoutAManagerTheScanFailsAtOnce) {
    fs::remove(m_dir.File("windir/Twain_32.dll"));
    const Outcome r = Vyrscan("");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no TWAIN manager"), std::string::npos) << r.err;
}

TEST_F(VyrscanScan, SizesTheScannerDoesNotHaveAreRefused) {
    // The combination is refused, not the size: A3-L with --fixed-form is scanned in an earlier
    // test.
    const Outcome r = Vyrscan("--size A3 --landscape");  // synchro
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--landscape needs --fixed-form"), std::string::npos) << r.err;
    EXPECT_TRUE(r.paths.empty());
}

}  // namespace

namespace {

using namespace vyrscan_test;

// A word for the fixture's shell line, whatever it holds.
std::string ShellWord(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The previewer gets its arguments whole: runs of spaces, a leading '-' and
// quote characters in the folder or the name arrive as they were written.
TEST_F(VyrscanScan, PreviewStartsThePreviewerOnTheLastPageWritten) {
    // A previewer that only writes down how it was started.
    const std::string fake = m_dir.File("fake pelorin");
    WriteText(fake, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n");
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    struct Case {
        std::string folder, name;  // empty: the fixture's
    };
    const Case cases[] = {
        {"", ""},
        {"two  spaces", "a  b"},
        {"-leading", "-d"},
        {"it's `quoted`", "'q' `r`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + "|" + c.name);
        std::string args = "--pages 2 --size A4 --fixed-form --resolution 100 --preview";
        if (!c.folder.empty()) {
            fs::create_directories(m_dir.File(c.folder));
            args += " --out " + ShellWord(m_dir.File(c.folder));
        }
        if (!c.name.empty()) args += " --name " + ShellWord(c.name);
        const std::string argsFile = fake + ".args";
        fs::remove(argsFile);
        const Outcome r = Vyrscan(args, "VYR_PELORIN='" + fake + "' ");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.paths.size(), 2u);
        if (!c.folder.empty()) {
            EXPECT_EQ(r.paths.back().rfind(m_dir.File(c.folder) + "/" + c.name, 0), 0u);
        }
        for (int i = 0; i < 500 && !fs::exists(argsFile); ++i) ::usleep(10000);
        EXPECT_EQ(ReadText(argsFile), "-d\n" + m_dir.File("app") + "\n" + r.paths.back() + "\n");
        EXPECT_TRUE(fs::exists(r.paths.back()));
    }
}

}  // namespace
