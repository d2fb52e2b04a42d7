// pelorin-cli as a user runs it: its output, its pictures and its exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "outside_tool.h"
#include "platform/resource/resource.h"
#include "test_fs.h"
#include "tiff_test_support.h"

namespace {

// What one run of the program left behind. The status is the exit code, or -1 when the shell did
// not exit normally, which matches no status expected here.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Single quotes make the shell take blanks and special characters literally. The text must not
// contain a single quote itself, as that would end the quoting early.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

class PelorinCli : public ::testing::Test {
protected:
    // prefix: shell words before the program (a limit to run it under).
    CliRun Cli(const std::string& args, const std::string& prefix = "") {
        const std::string command = prefix + std::string(PELORIN_CLI) + " " + args + " >" +
                                    Quoted(dir.File("out.txt")) + " 2>" + Quoted(dir.File("err.txt"));
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(dir.File("out.txt")), ReadText(dir.File("err.txt"))};
    }
    // The gray values of a binary PGM, with its size.
    static std::vector<std::uint8_t> Pgm(const std::string& path, int& width, int& height) {
        const std::string data = ReadText(path);
        int maxval = 0, used = 0;
        if (std::sscanf(data.c_str(), "P5 %d %d %d%n", &width, &height, &maxval, &used) != 3 || maxval != 255)
            return {};
        return std::vector<std::uint8_t>(data.begin() + used + 1, data.end());
    }
    // A text of a shipped resource module, without its trailing newlines.
    static std::string Text(UINT id, const std::string& name = "Tollang.dll") {
        HINSTANCE module = LoadResourceModule((VYR_SOURCE_DIR "/resources/" + name).c_str());
        std::string text = FindString(module, id).value_or("");
        FreeResourceModule(module);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    TempDir dir;
};

TEST_F(PelorinCli, InfoTellsWhatLoadingFound) {
    // The file holds a TIFF under a .jpg name, so the expected format line shows that the content
    // decides and not the extension.
    TiffOptions o;
    o.compression = COMPRESSION_CCITTFAX4;
    o.resolutionUnit = RESUNIT_CENTIMETER;
    // In dots per centimetre: 157.48 * 2.54 = 399.9992, and the expected 399 shows that the
    // fraction is cut off, not rounded.
    o.xResolution = 157.48f;
    ASSERT_TRUE(WriteBilevelTiff(dir.File("scan.jpg"), DrawingBitmap(900, 300), o));
    const CliRun run = Cli("info " + Quoted(dir.File("scan.jpg")));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("format       TIFF\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("size         900 x 300 pixels\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("resolution   399 dpi\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("compression  4 (CCITT Group 4)\n"), std::string::npos) << run.out;
}

TEST_F(PelorinCli, InfoNamesTheCompressionOfEveryTiffThatLoads) {
    // std::pair deduces const char* for the names, so literals of different lengths still give one
    // element type for the list. The file is written anew on each pass.
    for (const auto& [compression, name] : {std::pair{COMPRESSION_ADOBE_DEFLATE, "Deflate"},
                                            std::pair{COMPRESSION_LZW, "LZW"}, std::pair{COMPRESSION_NONE, "none"}}) {
        TiffOptions o;
        o.compression = compression;
        ASSERT_TRUE(WriteBilevelTiff(dir.File("page.tif"), DrawingBitmap(90, 30), o));
        const CliRun run = Cli("info " + Quoted(dir.File("page.tif")));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("compression  " + std::to_string(compression) + " (" + name + ")\n"), std::string::npos)
            << run.out;
    }
}

// A Group 4 page is told of without being held, with what loading says of
// a damaged strip: the rows before it are the page.
TEST_F(PelorinCli, InfoOfGroupFourPagesGoodAndDamaged) {
    struct Case {
        const char* name;
        std::uint32_t strip;  // the strip filled with fill from its byte skip
        std::uint64_t skip;
        char fill;
        const char* err;
        int missingFrom;  // > 0: the first row (from 1) the warning names
    };
    const Case cases[] = {
        {"good", 0, 0, 0, "", 0},
        {"a strip of zeros", 2, 0, '\0', "DecodeMMR_and_Rotate: Decode error. LineNo = 0.\n", 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffOptions o;
        o.compression = COMPRESSION_CCITTFAX4;
        o.rowsPerStrip = 8;
        const std::string path = dir.File("page.tif");
        ASSERT_TRUE(WriteBilevelTiff(path, DrawingBitmap(300, 64), o));
        if (*c.err != 0) {
            ASSERT_TRUE(DamageStrip(path, c.strip, c.skip, c.fill));
        }
        const CliRun run = Cli("info " + Quoted(path));
        EXPECT_EQ(run.status, 0);
        // The rows that did not come: the message's text, on one line in
        // what info tells and as an error line.
        std::string warning;
        if (c.missingFrom > 0) {
            char text[512];  // 9021: rows missing, first and last
            std::snprintf(text, sizeof text, Text(9021).c_str(), c.missingFrom, 64);
            warning = text;
        }
        std::string oneLine = warning;
        std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
        EXPECT_EQ(run.out, "file         " + path +
                               "\nformat       TIFF\nsize         300 x 64 pixels\nresolution   400 dpi\n"
                               "compression  4 (CCITT Group 4)\npages        1\n" +
                               (warning.empty() ? "" : "warning      " + oneLine + "\n"));
        EXPECT_EQ(run.err, c.err + (warning.empty() ? "" : "pelorin-cli: " + path + ": " + warning + "\n"));
    }
}

TEST_F(PelorinCli, RefusalsGiveTheMessageTextOnceAndFail) {
    WriteText(dir.File("notes.txt"), "just some words\n");
    ASSERT_TRUE(WriteGrayTiff(dir.File("gray.tif"), 32, 32));
    struct Case {
        const char* file;
        UINT id;
    };
    for (const Case& c : {Case{"notes.txt", 9001}, Case{"gray.tif", 9000}}) {
        const std::string expected = Text(c.id);
        // Text() gives an empty string for a missing id, and comparing with that would demand a
        // message without any words.
        ASSERT_FALSE(expected.empty());
        const CliRun run = Cli("info " + Quoted(dir.File(c.file)));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // Comparing the whole stream, and not searching in it, is what proves that the message
        // comes only once.
        EXPECT_EQ(run.err, "pelorin-cli: " + dir.File(c.file) + ": " + expected + "\n");
        EXPECT_EQ(Cli("render " + Quoted(dir.File(c.file)) + " " + Quoted(dir.File("x.pgm"))).status, 1);
    }
}

// Files that do not load, as users meet them: one line names the file and
// why, in the module's language, and the status says it was not loaded.
// What cannot end (a device, a FIFO) is refused at once.
TEST_F(PelorinCli, AFileThatDoesNotLoadIsNamedWithTheReason) {
    VYR_REQUIRE_TOOLS("convert", "qpdf", "tiffcp", "setpriv");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);  // nobody may pass, not read
    ASSERT_TRUE(WriteBilevelTiff(dir.File("page.tif"), DrawingBitmap(200, 150)));
    ASSERT_EQ(Cli("edit " + Quoted(dir.File("page.tif")) + " -o " + Quoted(dir.File("page.pdf"))).status, 0);
    const auto shell = [&](const std::string& command) { return std::system(command.c_str()) == 0; };
    ASSERT_TRUE(shell("cd " + Quoted(dir.path()) +
                      " && qpdf --object-streams=generate page.pdf rewritten.pdf"
                      " && convert -size 32x24 xc:orange colour.jpg && tiffcp page.tif ifd-last.tif"
                      " && head -c 300 ifd-last.tif > cut.tif && : > empty.tif && cp page.tif locked.tif"
                      " && chmod 000 locked.tif && mkfifo fifo && mkdir folder"));
    struct Case {
        std::string path;
        UINT reason;
        std::string prefix;  // who runs it
        const char* trace;   // the BMP reader's, of a file it cannot open
    };
    const std::string nobody = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const Case cases[] = {
        {dir.File("missing.tif"), 9050, "", "came4\n"},
        {dir.File("locked.tif"), 9051, nobody, "came4\n"},
        {dir.File("folder"), 9053, "", ""},
        {"/dev/zero", 9054, "", ""},
        {dir.File("fifo"), 9055, "", ""},
        {dir.File("empty.tif"), 9056, "", ""},
        {dir.File("cut.tif"), 9057, "", ""},
        {dir.File("colour.jpg"), 9058, "", ""},
        {dir.File("rewritten.pdf"), 9060, "", ""},
    };
    for (const char* module : {"Tollang.dll", "Tollangjp.dll"}) {
        const std::string resources = VYR_SOURCE_DIR "/resources/" + std::string(module);
        for (const Case& c : cases) {
            SCOPED_TRACE(module + (": " + c.path));
            const CliRun run = Cli("--resources " + Quoted(resources) + " info " + Quoted(c.path), c.prefix);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, c.trace + ("pelorin-cli: " + c.path + ": " + Text(c.reason, module) + "\n"));
        }
    }
    const CliRun render = Cli("render " + Quoted(dir.File("colour.jpg")) + " " + Quoted(dir.File("x.pgm")));
    EXPECT_EQ(render.status, 1);
    EXPECT_EQ(render.err, "pelorin-cli: " + dir.File("colour.jpg") + ": " + Text(9058) + "\n");
}

// A page at the head of a huge sparse file, whose coded data are said to
// run on for gigabytes: only what its rows can need is read. Run with an
// address-space limit that a read of it all would break.
TEST_F(PelorinCli, AHugeFileBehindASmallPageIsNotReadWhole) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#else
    TiffOptions g4;
    g4.compression = COMPRESSION_CCITTFAX4;
    const std::string tif = dir.File("page.tif");
    ASSERT_TRUE(WriteBilevelTiff(tif, DrawingBitmap(64, 48), g4));
    ASSERT_EQ(Cli("edit " + Quoted(tif) + " -o " + Quoted(dir.File("page")) + " --to cal").status, 0);
    ASSERT_TRUE(PatchTag(tif, TIFFTAG_STRIPBYTECOUNTS, 0xF0000000u, true));
    ASSERT_EQ(::truncate(tif.c_str(), std::int64_t{8} << 30), 0);
    ASSERT_EQ(::truncate(dir.File("page.cal").c_str(), std::int64_t{8} << 30), 0);
    for (const char* name : {"page.tif", "page.cal"}) {
        SCOPED_TRACE(name);
        const CliRun run = Cli("info " + Quoted(dir.File(name)), "ulimit -v 2097152; ");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("size         64 x 48 pixels\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
#endif
}

// The page is the first of the file; info tells how many there are, and an
// edit saved as TIFF keeps them all.
TEST_F(PelorinCli, InfoCountsThePagesAndAnEditKeepsThem) {
    VYR_REQUIRE_TOOLS("tiffcp", "tiffinfo");
    ASSERT_TRUE(WriteBilevelTiff(dir.File("a.tif"), DrawingBitmap(90, 30, 1)));
    ASSERT_TRUE(WriteBilevelTiff(dir.File("b.tif"), DrawingBitmap(60, 40, 2)));
    ASSERT_EQ(std::system(("tiffcp " + Quoted(dir.File("a.tif")) + " " + Quoted(dir.File("b.tif")) + " " +
                           Quoted(dir.File("a.tif")) + " " + Quoted(dir.File("three.tif")))
                              .c_str()),
              0);
    const CliRun info = Cli("info " + Quoted(dir.File("three.tif")));
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("size         90 x 30 pixels\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("pages        3\n"), std::string::npos) << info.out;
    const CliRun edit =
        Cli("edit " + Quoted(dir.File("three.tif")) + " -o " + Quoted(dir.File("edited.tif")) + " --rotate-right");
    ASSERT_EQ(edit.status, 0) << edit.err;
    const CliRun again = Cli("info " + Quoted(dir.File("edited.tif")));
    EXPECT_NE(again.out.find("size         30 x 90 pixels\n"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("pages        3\n"), std::string::npos) << again.out;
    // A single page as PDF.
    const CliRun pdf = Cli("edit " + Quoted(dir.File("three.tif")) + " -o " + Quoted(dir.File("one")) + " --to pdf");
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    EXPECT_NE(Cli("info " + Quoted(dir.File("one.pdf"))).out.find("pages        1\n"), std::string::npos);
}

TEST_F(PelorinCli, RenderWritesTheDisplayAsGray) {
    // Box k of 2 x 2 pixels holds k black pixels: at zoom 0.5 the display is
    // 0, 63, 127, 191, 255, painted as gray 255 - v.
    Bitmap b{10, 2, {0x2F, 0xC0, 0x02, 0xC0}};
    // Each row takes two bytes. Row 0 is 00 10 11 11 11 and row 1 is 00 00 00 10 11, so the five
    // boxes hold 0, 1, 2, 3 and 4 black pixels. One black pixel of four gives 255 / 4 = 63 and is
    // painted as 255 - 63 = 192.
    ASSERT_TRUE(WriteBilevelTiff(dir.File("boxes.tif"), b));
    const CliRun run =
        Cli("render " + Quoted(dir.File("boxes.tif")) + " " + Quoted(dir.File("boxes.pgm")) + " --zoom 0.5");
    ASSERT_EQ(run.status, 0) << run.err;
    int width = 0, height = 0;
    // Pgm() fills in width and height, so it has to run before the two checks that follow.
    EXPECT_EQ(Pgm(dir.File("boxes.pgm"), width, height), (std::vector<std::uint8_t>{255, 192, 128, 64, 0}));
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 1);
}

TEST_F(PelorinCli, RenderSizes) {
    struct Case {
        std::uint32_t width, height;
        const char* options;
        int outWidth, outHeight;
    };
    // A fit takes the smaller of the two ratios: 400 x 200 into 100 x 100 gives 0.25 and so 100 x
    // 50. The second ratio, 0.5, would make the picture too wide.
    const Case cases[] = {
        {1400, 700, "", 700, 350},             // the previewer's first zoom
        {400, 200, "--fit 100x100", 100, 50},  // fit
        {400, 200, "--zoom 1", 400, 200},
        {300, 1000, "--zoom 0.02", 6, 20},
        {5, 5, "--fit 1000x1000", 5, 5},  // never enlarged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Bitmap page = DrawingBitmap(c.width, c.height);
        TiffOptions o;
        o.compression = COMPRESSION_CCITTFAX4;
        ASSERT_TRUE(WriteBilevelTiff(dir.File("p.tif"), page, o));
        const CliRun run =
            Cli("render " + Quoted(dir.File("p.tif")) + " " + Quoted(dir.File("p.pgm")) + " " + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        int width = 0, height = 0;
        const auto gray = Pgm(dir.File("p.pgm"), width, height);
        EXPECT_EQ(width, c.outWidth);
        EXPECT_EQ(height, c.outHeight);
        // One byte for each pixel and no padding at the end of a row.
        EXPECT_EQ(gray.size(), static_cast<std::size_t>(c.outWidth) * c.outHeight);
    }
    // The top row of the picture comes first: a page black only in its top half.
    Bitmap half{64, 64, std::vector<std::uint8_t>(8 * 64)};
    std::fill(half.bits.begin(), half.bits.begin() + 8 * 32, 0xFF);
    ASSERT_TRUE(WriteBilevelTiff(dir.File("half.tif"), half));
    ASSERT_EQ(
        Cli("render " + Quoted(dir.File("half.tif")) + " " + Quoted(dir.File("half.pgm")) + " --zoom 0.25").status, 0);
    int width = 0, height = 0;
    const auto gray = Pgm(dir.File("half.pgm"), width, height);
    ASSERT_EQ(gray.size(), 256u);
    EXPECT_EQ(gray.front(), 0);
    EXPECT_EQ(gray.back(), 255);
}

TEST_F(PelorinCli, UsageAndOutputErrors) {
    ASSERT_TRUE(WriteBilevelTiff(dir.File("p.tif"), DrawingBitmap(40, 40)));
    const CliRun help = Cli("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: pelorin-cli"), std::string::npos);
    // A complete and valid command, so an option added to it is the only thing that can be
    // refused.
    const std::string render = "render " + Quoted(dir.File("p.tif")) + " " + Quoted(dir.File("o.pgm"));
    // Mistakes in the arguments give status 2, distinct from 1 for a file that cannot be loaded
    // and 3 for a picture that cannot be written. A zoom of 2 is refused although it is a number,
    // while RenderSizes shows that 1 is accepted.
    for (const std::string& args : std::vector<std::string>{
             "", "info", "frobnicate x", "render " + Quoted(dir.File("p.tif")), render + " --zoom 2",
             render + " --zoom abc", render + " --fit 700", render + " --size 7x7", render + " --zoom"}) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_NE(run.err, "") << args;
    }
    const CliRun unwritable = Cli("render " + Quoted(dir.File("p.tif")) + " " + Quoted(dir.File("no/such/dir/o.pgm")));
    EXPECT_EQ(unwritable.status, 3);
    EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos);
}

TEST_F(PelorinCli, EditAppliesTheOperationsInOrderAndSaves) {
    ASSERT_TRUE(WriteBilevelTiff(dir.File("p.tif"), DrawingBitmap(300, 120)));
    const std::string in = Quoted(dir.File("p.tif"));
    struct Case {
        // The options after the output name, in the order the program is to apply them.
        std::string args;
        std::string saved;  // the name printed and written
        std::string info;   // lines info tells of it
    };
    // A quarter turn makes 300 x 120 into 120 x 300. In the second case the undo takes back just
    // the half turn, so the quarter turn remains. The output is given as "out", and the format
    // adds the extension; without --to the result is an uncompressed TIFF. The position of --to
    // among the operations makes no difference.
    const Case cases[] = {
        {"--to bmp --rotate-right", "out.bmp", "format       BMP\nsize         120 x 300 pixels\n"},
        {"--to cal --rotate-left --rotate-180 --undo", "out.cal", "size         120 x 300 pixels\n"},
        {"--to tif-g3 --angle 2 --despeckle 3 --rect 0,0,100,100 --erase 1,1,50,50", "out.tif",
         "compression  3 (CCITT Group 3)\n"},
        {"--deskew-line 10,110,110,100 --to pdf", "out.pdf", "format       PDF\nsize         300 x 120 pixels\n"},
        {"", "out.tif", "compression  1 (none)\n"},
    };
    for (const Case& c : cases) {
        const CliRun run = Cli("edit " + in + " -o " + Quoted(dir.File("out")) + " " + c.args);
        EXPECT_EQ(run.status, 0) << c.args << ": " << run.err;
        EXPECT_EQ(run.out, dir.File(c.saved) + "\n") << c.args;
        // Reading the result with info also proves that the saved file can be loaded again.
        const CliRun info = Cli("info " + Quoted(dir.File(c.saved)));
        EXPECT_NE(info.out.find(c.info), std::string::npos) << c.args << ": " << info.out;
    }
}

TEST_F(PelorinCli, EditRefusals) {
    ASSERT_TRUE(WriteBilevelTiff(dir.File("p.tif"), DrawingBitmap(40, 40)));
    const std::string edit = "edit " + Quoted(dir.File("p.tif")) + " ";
    const std::string out = "-o " + Quoted(dir.File("o"));
    for (const std::string& args :
         {edit, edit + out + " --to gif", edit + out + " --rect 0,0,1,1", edit + out + " --despeckle 0",
          edit + out + " --angle 46", edit + out + " --erase 1,2,3", edit + out + " --rotate-sideways"}) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_NE(run.err, "") << args;
    }
    const CliRun undo = Cli(edit + out + " --undo");
    EXPECT_EQ(undo.status, 4);
    EXPECT_NE(undo.err.find("nothing to undo"), std::string::npos);
    const CliRun level = Cli(edit + out + " --deskew-line 1,5,9,5");
    EXPECT_EQ(level.status, 4);
    const CliRun unsaved = Cli(edit + "-o " + Quoted(dir.File("no/such/dir/o")) + " --to rtl");
    EXPECT_EQ(unsaved.status, 3);
    EXPECT_NE(unsaved.err.find(Text(9009).substr(0, 28)), std::string::npos) << unsaved.err;
}

TEST_F(PelorinCli, EditRefusesATallJpeg) {
    ASSERT_TRUE(WriteBilevelTiff(dir.File("tall.tif"), Bitmap{8, 70000, std::vector<std::uint8_t>(70000, 0)}));
    const CliRun run = Cli("edit " + Quoted(dir.File("tall.tif")) + " -o " + Quoted(dir.File("t")) + " --to jpg");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find(Text(9008).substr(0, 30)), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.jpg")));
}

// The command line as other Unix tools have it: help per command, options
// anywhere, errors that name the argument, formats by name or by OUT's
// extension, standard output, and an exit status for each kind of failure.
TEST_F(PelorinCli, ReadsItsCommandLineLikeAUnixTool) {
    ASSERT_TRUE(WriteBilevelTiff(dir.File("p.tif"), DrawingBitmap(60, 40)));
    const std::string p = Quoted(dir.File("p.tif"));
    const auto out = [&](const std::string& name) { return Quoted(dir.File(name)); };
    struct Case {
        std::string args;
        int status;
        std::string inOut;  // what standard output starts with ("" to skip)
        std::string inErr;  // what standard error holds ("" for nothing)
        std::string file;   // a file that must now exist with this format ("" none)
        std::string format;
    };
    const std::vector<Case> cases = {
        {"edit --help", 0, "Usage: pelorin-cli", "", "", ""},
        {"render --help", 0, "Usage: pelorin-cli", "", "", ""},
        {"info " + p + " --help", 0, "Usage: pelorin-cli", "", "", ""},
        {"-o " + out("a.pdf") + " --rotate-right edit " + p, 2, "", "unknown command -o", "", ""},
        {"edit -o " + out("a.pdf") + " --rotate-right " + p, 0, dir.File("a.pdf") + "\n", "", "a.pdf", "PDF"},
        {"edit " + p + " --output=" + out("b.tiff"), 0, dir.File("b.tiff") + "\n", "", "b.tiff", "TIFF"},
        {"edit " + p + " -o " + out("c.JPEG"), 0, "", "", "c.JPEG", "JPEG"},
        {"edit " + p + " -o " + out("d.cals"), 0, "", "", "d.cals", "CALS"},
        {"edit " + p + " -o " + out("e") + " --to cals", 0, dir.File("e.cal") + "\n", "", "e.cal", "CALS"},
        {"edit " + p + " -o " + out("f.tiff") + " --to tiff", 0, "", "", "f.tiff", "TIFF"},
        {"edit " + p + " -o " + out("g.pdf") + " --to jpeg", 0, dir.File("g.pdf.jpg") + "\n", "", "g.pdf.jpg", "JPEG"},
        {"edit " + p + " -o - --to pdf", 0, "%PDF-", "", "", ""},
        {"edit --to=bmp -o - -- " + p, 0, "BM", "", "", ""},
        {"edit " + p + " -o " + out("h") + " --angle", 2, "", "--angle needs a value", "", ""},
        {"edit " + p + " -o " + out("h") + " --frobnicate", 2, "", "unknown option --frobnicate", "", ""},
        {"edit " + p + " -o " + out("h") + " --to gif", 2, "", "not gif", "", ""},
        {"edit " + p + " " + p + " -o " + out("h"), 2, "", "one FILE only", "", ""},
        {"edit -o " + out("h"), 2, "", "FILE is missing", "", ""},
        {"render " + p + " --zoom 3 " + out("r.pgm"), 2, "", "--zoom takes a number from 0.02 to 1.0, not 3", "", ""},
        {"render --fit 30x30 " + p + " " + out("r.pgm"), 0, "", "", "", ""},
        {"info", 2, "", "pelorin-cli info: FILE is missing", "", ""},
        {"info " + out("none.tif"), 1, "", "none.tif", "", ""},
        {"edit " + p + " -o " + out("h") + " --undo", 4, "", "nothing to undo", "", ""},
        {"edit " + p + " -o " + out("no/such/h.pdf"), 3, "", "No such file or directory", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out.substr(0, c.inOut.size()), c.inOut);
        if (c.inErr.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
        }
        if (!c.file.empty()) {
            const CliRun info = Cli("info " + out(c.file));
            EXPECT_NE(info.out.find("format       " + c.format + "\n"), std::string::npos) << info.out << info.err;
        }
    }
    // Standard output holds the page and nothing else.
    const CliRun piped = Cli("edit " + p + " -o - --to tif");
    WriteText(dir.File("piped.tif"), piped.out);
    const CliRun info = Cli("info " + out("piped.tif"));
    EXPECT_NE(info.out.find("size         60 x 40 pixels\n"), std::string::npos) << info.out << info.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("-.tif")));
}

}  // namespace
