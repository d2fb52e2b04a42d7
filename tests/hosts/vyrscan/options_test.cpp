// The command line as the library sees it: good lines give the fields of
// ScanSetInfo and ScanSetData, bad ones a clear refusal.
#include "hosts/vyrscan/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hosts/vyrscan/device_options.h"

namespace {

// Turns argument lists into parsed command lines, and those into the scan library's two records,
// then compares single fields or refusal texts. The helper below puts the program name in front,
// so a case lists only what the user types. Accepted lines go on through Make, which needs a parse
// without an error; refused lines are judged by their error text alone. The last test calls the
// file name and path length checks directly, changing the options after parsing to reach exact
// lengths.
CommandLine Parse(std::vector<const char*> args) {
    // ParseCommandLine takes the usual argc and argv, with the program name in slot 0 and the
    // first real argument in slot 1. The vector is a copy that ends with this call, so the
    // inserted name never shows up in a case's own list.
    args.insert(args.begin(), "vyrscan");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// What one set of options becomes for the library, gathered in one value so that a case's getter
// can reach a field of either record or one of the two loose numbers. Both records have an
// nResolution, and the cases read each of them.
struct Records {
    ScanSetInfo info;
    ScanSetData data;
    int continueFlag;
    int imageType;
};

// Call this only after the error has been found empty: it reads the image type through
// options.format, which has to point at a known format by then.
Records Make(const CommandLine& c) {
    // The braces fill Records in the order of its members, so the two must change together. The
    // size positions are fixed at 4 and 1 and not looked up from a size name, which keeps the
    // paper size tables out of this test.
    return {MakeScanSetInfo(c.options, SizePositions{4, 1}), MakeScanSetData(c.options), ContinueFlag(c.options),
            c.options.format->imageType};
}

// One row checks one field; a line that sets several fields appears in several rows. The getter
// returns double so that counts, flags and zoom percentages fit the same column, and the small
// whole numbers used here are exact in a double.
struct GoodCase {
    std::vector<const char*> args;
    const char* field;
    std::function<double(const Records&)> get;
    double expected;
};

TEST(VyrscanOptions, GoodCommandLinesFillTheLibrarysRecords) {
    // Both spellings of a value occur, as in "--pages 3" and "--pages=3". The size row packs two
    // positions into one number: 4 * 10 + 1 = 41. Where two options contradict each other the
    // later one wins: --continuous sets the count to -1, then --pages 2 makes it 2. Automatic
    // threshold has two rows because it also switches background clearing on.
    const std::vector<GoodCase> cases = {
        // The defaults: one Group 4 TIFF page at 400 dpi, synchro, middle threshold.
        {{}, "image type", [](const Records& r) { return r.imageType; }, 0},
        {{}, "nScanCount", [](const Records& r) { return r.data.nScanCount; }, 1},
        {{}, "continue flag", [](const Records& r) { return r.continueFlag; }, 0},
        {{}, "nResolution", [](const Records& r) { return r.info.nResolution; }, 400},
        {{}, "data nResolution", [](const Records& r) { return r.data.nResolution; }, 400},
        {{}, "nLengthControl", [](const Records& r) { return r.info.nLengthControl; }, 1},
        {{}, "nThreshold", [](const Records& r) { return r.info.nThreshold; }, 9},
        {{}, "nSharpness", [](const Records& r) { return r.info.nSharpness; }, 1},
        {{}, "nScanWaitTime", [](const Records& r) { return r.info.nScanWaitTime; }, 60},
        {{}, "bZoomSelect", [](const Records& r) { return r.info.bZoomSelect; }, 0},
        {{}, "fZoom", [](const Records& r) { return r.data.fZoom; }, 100},
        {{}, "bPanelControl", [](const Records& r) { return r.data.bPanelControl; }, 0},
        {{}, "bAutoStart", [](const Records& r) { return r.info.bAutoStart; }, 0},
        {{},
         "size from the resolver",
         [](const Records& r) { return r.info.nImageSize * 10 + r.info.nImageLength; },
         41},
        // Formats by name, with their image types.
        {{"--format", "tif-g3"}, "image type", [](const Records& r) { return r.imageType; }, 1},
        {{"--format", "tif-none"}, "image type", [](const Records& r) { return r.imageType; }, 2},
        {{"--format", "cals"}, "image type", [](const Records& r) { return r.imageType; }, 3},
        {{"--format=jpeg"}, "image type", [](const Records& r) { return r.imageType; }, 4},
        {{"--format", "bmp"}, "image type", [](const Records& r) { return r.imageType; }, 5},
        {{"--format", "rtl"}, "image type", [](const Records& r) { return r.imageType; }, 6},
        {{"--format", "pdf"}, "image type", [](const Records& r) { return r.imageType; }, 7},
        // Pages.
        {{"--pages", "3"}, "nScanCount", [](const Records& r) { return r.data.nScanCount; }, 3},
        {{"--pages=3"}, "continue flag", [](const Records& r) { return r.continueFlag; }, 1},
        {{"--continuous"}, "nScanCount", [](const Records& r) { return r.data.nScanCount; }, -1},
        {{"--continuous", "--pages", "2"},
         "the later one counts",
         [](const Records& r) { return r.data.nScanCount; },
         2},
        {{"--batch", "list.txt"}, "continue flag", [](const Records& r) { return r.continueFlag; }, 1},
        {{"--fixed-name", "--name", "plan"}, "bFixedName", [](const Records& r) { return r.data.bFixedName; }, 1},
        // Geometry.
        {{"--resolution", "200"}, "nResolution", [](const Records& r) { return r.info.nResolution; }, 200},
        {{"--resolution", "200"}, "data nResolution", [](const Records& r) { return r.data.nResolution; }, 200},
        {{"--fixed-form"}, "nLengthControl", [](const Records& r) { return r.info.nLengthControl; }, 0},
        {{"--fixed-form", "--synchro"}, "nLengthControl", [](const Records& r) { return r.info.nLengthControl; }, 1},
        {{"--offset-top", "10"}, "nOffsetTop", [](const Records& r) { return r.data.nOffsetTop; }, 10},
        {{"--offset-bottom=500"}, "nOffsetBottom", [](const Records& r) { return r.data.nOffsetBottom; }, 500},
        // Image processing.
        {{"--threshold", "17"}, "nThreshold", [](const Records& r) { return r.info.nThreshold; }, 17},
        {{"--threshold", "auto"}, "bAutoBright", [](const Records& r) { return r.info.bAutoBright; }, 1},
        {{"--threshold", "auto"}, "bBackgroundClear", [](const Records& r) { return r.info.bBackgroundClear; }, 1},
        {{"--background-clear"}, "bBackgroundClear", [](const Records& r) { return r.info.bBackgroundClear; }, 1},
        {{"--bw-mode", "text"}, "nBWMode", [](const Records& r) { return r.info.nBWMode; }, 1},
        {{"--bw-mode", "halftone"}, "nBWMode", [](const Records& r) { return r.info.nBWMode; }, 2},
        {{"--despeckle", "5"}, "nDespeckle", [](const Records& r) { return r.info.nDespeckle; }, 5},
        {{"--sharpness", "5"}, "nSharpness", [](const Records& r) { return r.info.nSharpness; }, 5},
        {{"--mirror"}, "bMirror", [](const Records& r) { return r.info.bMirror; }, 1},
        {{"--reverse"}, "bReverse", [](const Records& r) { return r.info.bReverse; }, 1},
        // Zoom is sent only with the panel control on, and scans at 400 dpi.
        {{"--zoom", "50"}, "bZoomSelect", [](const Records& r) { return r.info.bZoomSelect; }, 1},
        {{"--zoom", "50"}, "fZoom", [](const Records& r) { return r.data.fZoom; }, 50},
        {{"--zoom", "50.5"}, "fZoomPercent", [](const Records& r) { return r.info.fZoomPercent; }, 50.5},
        {{"--zoom", "50"}, "bPanelControl", [](const Records& r) { return r.data.bPanelControl; }, 1},
        {{"--zoom", "50"}, "bPanelOperation", [](const Records& r) { return r.info.bPanelOperation; }, 0},
        {{"--zoom", "50", "--resolution", "400"},
         "data nResolution",
         [](const Records& r) { return r.data.nResolution; },
         400},
        {{"--panel"}, "bPanelOperation", [](const Records& r) { return r.info.bPanelOperation; }, 1},
        {{"--panel"}, "bPanelControl", [](const Records& r) { return r.data.bPanelControl; }, 1},
        // Scanner timing.
        {{"--auto-start", "5"}, "bAutoStart", [](const Records& r) { return r.info.bAutoStart; }, 1},
        {{"--auto-start", "5"}, "nAutoStartTime", [](const Records& r) { return r.info.nAutoStartTime; }, 5},
        {{"--scan-wait", "0"}, "nScanWaitTime", [](const Records& r) { return r.info.nScanWaitTime; }, 0},
    };
    for (const GoodCase& c : cases) {
        const CommandLine cmd = Parse(c.args);
        std::string line;
        // The arguments joined with spaces label the failure; for the rows of defaults the label
        // is empty and the field name has to tell them apart.
        for (const char* a : c.args) line += std::string(a) + " ";
        // An assertion and not an expectation, because Make must not run on a refused line. It
        // ends the whole test, so rows after the first refused one are not tried.
        ASSERT_EQ(cmd.error, "") << line;
        EXPECT_EQ(cmd.command, Command::Scan) << line;
        // The comparison allows only rounding in the last places, so a zoom of 50.5 must arrive
        // with its fraction and not cut to 50.
        EXPECT_DOUBLE_EQ(c.get(Make(cmd)), c.expected) << line << "-> " << c.field;
    }
}

// The folder must reach the library with exactly one slash at its end, whether or not the user
// typed one, and the extension must follow from the format, as ".cal" does from cals.
TEST(VyrscanOptions, OutputNamesAndFolder) {
    CommandLine cmd = Parse({"--out", "/data/scans/", "--name", "sheet007", "--format", "cals"});
    ASSERT_EQ(cmd.error, "");
    ScanSetData data = MakeScanSetData(cmd.options);
    EXPECT_EQ(data.strDir, "/data/scans/");
    EXPECT_EQ(data.strName, "sheet007");
    EXPECT_EQ(data.strExt, ".cal");

    // The form with "=" lets a value begin with dashes. Written as two arguments, a word with
    // leading dashes after --out counts as the next option, and the line is refused for a missing
    // value.
    EXPECT_EQ(MakeScanSetData(Parse({"--out=--odd"}).options).strDir, "--odd/");

    // The same folder as above, now without its slash, gives the same strDir. A batch run has no
    // --name, so the name stays empty and the list's path goes through unchanged.
    cmd = Parse({"--out", "/data/scans", "--batch", "/lists/a.txt"});
    data = MakeScanSetData(cmd.options);
    EXPECT_EQ(data.strDir, "/data/scans/");
    EXPECT_EQ(data.strName, "");  // the library's Data001
    EXPECT_EQ(data.strBatchList, "/lists/a.txt");

    EXPECT_EQ(Parse({"--info"}).command, Command::Info);
    EXPECT_EQ(Parse({"--list-sources"}).command, Command::ListSources);
    // Help wins even after a valid scan option, so the position of --help on the line does not
    // matter.
    EXPECT_EQ(Parse({"--pages", "2", "--help"}).command, Command::Help);
}

TEST(VyrscanOptions, BadCommandLinesAreRefusedWithTheReason) {
    const std::string longName(201, 'x');
    const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
        {{"--resolution", "abc"}, "--resolution needs dots per inch from 100 to 800, not 'abc'"},
        {{"--resolution", "99"}, "from 100 to 800, not '99'"},
        {{"--resolution", "801"}, "not '801'"},
        {{"--resolution", "300dpi"}, "not '300dpi'"},
        {{"--resolution", "+300"}, "not '+300'"},
        {{"--resolution", " 300"}, "not ' 300'"},
        {{"--resolution", "99999999999999999999"}, "from 100 to 800"},
        {{"--resolution="}, "from 100 to 800, not ''"},
        {{"--resolution"}, "--resolution needs a value"},
        {{"--out", "--pages", "3"}, "--out needs a value"},
        {{"--pages", "0"}, "--pages needs a page count from 1 to 32767, not '0'"},
        {{"--pages", "1.5"}, "not '1.5'"},
        {{"--pages", "-1"}, "not '-1'"},
        {{"--offset-top", "-1"}, "--offset-top needs millimetres from 0 to 500"},
        {{"--offset-bottom", "501"}, "--offset-bottom needs millimetres from 0 to 500"},
        {{"--threshold", "0"}, "--threshold needs a step from 1 (light) to 17 (dark), or auto, not '0'"},
        {{"--threshold", "18"}, "not '18'"},
        {{"--threshold", "dark"}, "not 'dark'"},
        {{"--despeckle", "6"}, "--despeckle needs a level from 0 to 5"},
        {{"--sharpness", "0"}, "--sharpness needs a step from 1 to 5"},
        {{"--zoom", "10"}, "--zoom needs a percentage from 25 to 400, not '10'"},
        {{"--zoom", "nan"}, "not 'nan'"},
        {{"--zoom", "inf"}, "not 'inf'"},
        {{"--zoom", "1e2x"}, "not '1e2x'"},
        {{"--scan-wait", "601"}, "--scan-wait needs seconds from 0 to 600"},
        {{"--auto-start", "61"}, "--auto-start needs seconds from 0 to 60"},
        {{"--format", "gif"},
         "--format: unknown format 'gif' (formats: tif, tif-g3, tif-none, cals, jpg, bmp, rtl, pdf)"},
        {{"--size", "Z9"}, "--size: unknown size 'Z9'"},
        {{"--size", "ANSI-D"}, "unknown size 'ANSI-D'"},
        {{"--length", "300"}, "--length needs one of the scanner's lengths in mm"},
        {{"--bw-mode", "gray"}, "--bw-mode needs line, text or halftone, not 'gray'"},
        {{"--name", "plans/a"}, "--name 'plans/a' is not a plain file name"},
        {{"--name", "a:b"}, "not a plain file name"},
        {{"--name", ".."}, "'..' is not a file name"},
        {{"--name", longName.c_str()}, "--name is longer than 200 characters"},
        {{"--out", ""}, "--out needs a value that is not empty"},
        {{"--fixed-name"}, "--fixed-name needs --name"},
        {{"--fixed-name", "--name", "a", "--pages", "2"}, "--fixed-name writes one page"},
        {{"--fixed-name", "--name", "a", "--continuous"}, "--fixed-name writes one page"},
        {{"--fixed-name", "--name", "a", "--batch", "l"}, "--fixed-name and --batch exclude each other"},
        {{"--batch", "l", "--pages", "2"}, "--batch takes the page count from the list"},
        {{"--batch", "l", "--continuous"}, "--batch takes the page count from the list"},
        {{"--zoom", "50", "--resolution", "200"}, "--zoom scans at 400 dpi; leave out --resolution"},
        {{"--bw-mode", "halftone", "--despeckle", "2"}, "--bw-mode halftone turns background clearing"},
        {{"--bw-mode", "halftone", "--threshold", "auto"}, "--bw-mode halftone turns"},
        {{"--frobnicate"}, "unknown option '--frobnicate' (see --help)"},
        {{"page.tif"}, "unknown option 'page.tif'"},
        {{"--mirror=1"}, "--mirror takes no value"},
        {{"--device-option", "resolution"}, "--device-option needs NAME=VALUE"},
        {{"--device-option", "=300"}, "--device-option needs NAME=VALUE"},
        {{"--device-option", "a b=1"}, "--device-option: 'a b' is not an option name"},
        {{"--device-option", "[Source]=1"}, "is not an option name"},
        {{"--device-option", "mode=Gray\n[Source]"}, "--device-option mode: the value must be one line"},
        {{"-l", "-5"}, "-l needs millimetres from 0 to 100000, not '-5'"},
        {{"-x", "0"}, "-x needs millimetres from more than 0"},
        {{"-y", "ten"}, "-y needs millimetres"},
        {{"-t"}, "-t needs a value"},
        {{"--size", "A4", "-x", "100"}, "--size and -x, -y both give the size of the scan area"},
        {{"--list-options"}, "--list-options needs --source NAME"},
    };
    for (const auto& [args, expected] : cases) {
        const std::string name = args.empty() ? "" : args[0];
        const CommandLine cmd = Parse(args);
        EXPECT_NE(cmd.error.find(expected), std::string::npos) << name << ": " << cmd.error;
    }
}

// What a SANE source is asked for, in its settings file's lines: the
// bridge reads these as it reads the file.
TEST(VyrscanOptions, ASaneSourcesSettingsForTheRun) {
    const struct {
        std::vector<const char*> args;
        const char* settings;
    } cases[] = {
        {{}, ""},
        // vyrscan's defaults are not the device's: only what was given goes.
        {{"--resolution", "400"}, "[Source]\nResolution=400\n"},
        {{"--device-option", "mode=Gray", "--device-option", "br-x=50.5", "--device-option", "string=a=b"},
         "[Device]\nmode=Gray\nbr-x=50.5\nstring=a=b\n"},
        {{"--threshold", "1"}, "[Source]\nThreshold=8\n"},
        {{"--threshold=9"}, "[Source]\nThreshold=128\n"},
        {{"--threshold", "17"}, "[Source]\nThreshold=248\n"},
        {{"-l", "10", "-y", "30.5"}, "[Source]\nLeft=10\nHeight=30.5\n"},
        // A sheet in the corner, turned with -L; a width alone has no length.
        {{"--size", "A4"}, "[Source]\nLeft=0\nTop=0\nWidth=210\nHeight=297\n"},
        {{"--size", "A3-L", "-t", "5"}, "[Source]\nLeft=0\nTop=5\nWidth=420\nHeight=297\n"},
        {{"--size", "36in"}, "[Source]\nLeft=0\nWidth=914.4\n"},
        {{"--device-option", "depth=8", "--resolution", "150", "-x", "20"},
         "[Device]\ndepth=8\n[Source]\nResolution=150\nWidth=20\n"},
    };
    for (const auto& c : cases) {
        const CommandLine cmd = Parse(c.args);
        ASSERT_EQ(cmd.error, "") << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(SaneRunSettings(cmd.options), c.settings) << (c.args.empty() ? "" : c.args[0]);
    }
    EXPECT_NE(SaneSettingsProblem(Parse({"--threshold", "auto"}).options), "");
    EXPECT_EQ(SaneSettingsProblem(Parse({"--threshold", "3"}).options), "");
    EXPECT_TRUE(AsksSaneOnly(Parse({"-t", "1"}).options));
    EXPECT_FALSE(AsksSaneOnly(Parse({"--resolution", "200", "--size", "A4"}).options));
    // The W-10's own processing, which a SANE source is told it lacks.
    EXPECT_EQ(Parse({"--mirror", "--zoom", "50", "--pages", "2"}).options.scannerOnly,
              (std::vector<std::string>{"--mirror", "--zoom"}));
    EXPECT_EQ(Parse({"--source", "x", "--list-options"}).command, Command::ListOptions);
}

TEST(VyrscanOptions, FileNamesAndPathLength) {
    // An empty result means that the name is usable. The refused names below are only checked for
    // having some reason, not for its wording.
    EXPECT_EQ(FileNameProblem("north-elevation_2"), "");
    EXPECT_NE(FileNameProblem(""), "");
    EXPECT_NE(FileNameProblem("a\\b"), "");
    EXPECT_NE(FileNameProblem("a*"), "");

    CommandLine cmd = Parse({"--name", "a"});
    // The folder is set after parsing so that its length is known exactly. It ends without a
    // slash, and the sum still counts one for the separator before the file name.
    cmd.options.outDir = "/" + std::string(240, 'd');
    EXPECT_EQ(CheckOutputPath(cmd.options), "");  // 1 + 240 + 1 + 1 + 7 digits + 4 = 254
    // Six characters more than before: 1 + 246 + 1 + 1 + 7 + 4 = 260, one above the limit.
    cmd.options.outDir = "/" + std::string(246, 'd');
    EXPECT_NE(CheckOutputPath(cmd.options).find("at most 259"), std::string::npos);
    // A fixed name gets no number.
    cmd.options.nameRule = NameRule::Fixed;
    // The same folder fits once the 7 digits drop out: 260 - 7 = 253.
    EXPECT_EQ(CheckOutputPath(cmd.options), "");
}

}  // namespace
