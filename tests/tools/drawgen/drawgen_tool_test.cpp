#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "link_cases.h"
#include "outside_tool.h"
#include "codecs/tiff/tiff_file.h"
#include "drawgen/drawgen.h"

namespace drawgen {
namespace {

namespace fs = std::filesystem;

// One finished run: status is the exit status, or -1 when the command did not exit normally.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so a missing output shows up as a content
// mismatch.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns page bytes into a string so that they can be joined to a PBM header and compared with file
// contents.
std::string AsString(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class DrawgenTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "drawgen_XXXXXX").string();
        // mkdtemp replaces the X's in pattern with the name it created. A fatal failure here keeps
        // the test body from running.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // args may name files in the test's directory as DIR.
    ToolRun Tool(std::string args) const {
        for (std::size_t at; (at = args.find("DIR")) != std::string::npos;) args.replace(at, 3, m_dir.string());
        const fs::path out = m_dir / "stdout", err = m_dir / "stderr";
        // The program and the redirect paths are quoted, but args is not: the shell has to split
        // it into separate arguments.
        const std::string command =
            std::string("'") + DRAWGEN_TOOL + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
        // system returns a wait status, not an exit code, so it is decoded on the next line. A
        // program the shell cannot find gives 127, which also fails the tests that expect 0.
        const int raw = std::system(command.c_str());
        ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
        // The captures are removed once read, so only what the tool wrote stays in the directory.
        fs::remove(out);
        fs::remove(err);
        return run;
    }

    fs::path m_dir;
};

TEST_F(DrawgenTool, WritesPbm) {
    const ToolRun run = Tool("--size A4 --dpi 50 --seed 5 -o DIR/page.pbm");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(run.err.empty()) << run.err;
    const std::string file = ReadFile(m_dir / "page.pbm");
    // A4 is 210 by 297 mm: 210 / 25.4 * 50 = 413.4 and 297 / 25.4 * 50 = 584.6, rounded to 413 by
    // 585.
    const std::string header = "P4\n413 585\n";
    ASSERT_EQ(file.substr(0, header.size()), header);
    // A plain bool comparison keeps a failure from printing the whole binary page.
    EXPECT_TRUE(file.substr(header.size()) == AsString(GeneratePage({413, 585, 50, 5}))) << "pixels differ";
}

TEST_F(DrawgenTool, StandardOutputCarriesThePbmAndDefaultsApply) {
    // Defaults: 200 dpi, seed 1.
    const ToolRun toFile = Tool("--width 333 --height 517 -o DIR/page.PBM");
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    // This run spells out the defaults the first one left to the tool, and uses the --name=value
    // form. Both must match the same expected bytes, which ties the defaults to 200 dpi and seed
    // 1. The first run also shows that an upper-case .PBM extension is accepted.
    const ToolRun toStdout = Tool("--width=333 --height=517 --dpi 200 --seed 1 -o -");
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    const std::string expected = "P4\n333 517\n" + AsString(GeneratePage({333, 517, 200, 1}));
    EXPECT_TRUE(ReadFile(m_dir / "page.PBM") == expected);
    EXPECT_TRUE(toStdout.out == expected);
}

TEST_F(DrawgenTool, PaperNamesAndLandscape) {
    struct Case {
        const char* args;
        const char* header;
    };
    // A3 is 297 by 420 mm, so at 100 dpi the landscape page is 1654 by 1169. The third case
    // combines the -L name with --landscape and must stay landscape, not turn back to portrait.
    // ANSI-B is 11 by 17 inches, giving 1100 by 1700. Names are matched in either letter case.
    const Case cases[] = {
        {"--size A3 --landscape --dpi 100", "P4\n1654 1169\n"},
        {"--size a3-l --dpi 100", "P4\n1654 1169\n"},
        {"--size A3-L --landscape --dpi 100", "P4\n1654 1169\n"},
        {"--size ANSI-B --dpi 100", "P4\n1100 1700\n"},
        {"--size ansi-a --dpi 72", "P4\n612 792\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Tool(std::string(c.args) + " -o -");
        ASSERT_EQ(run.status, 0) << c.args << ": " << run.err;
        EXPECT_EQ(run.out.substr(0, std::string(c.header).size()), c.header) << c.args;
    }
}

TEST_F(DrawgenTool, WritesTiffThatLibtiffReadsBack) {
    for (const char* name : {"page.tif", "page.TIFF"}) {
        const ToolRun run = Tool(std::string("--size A4 --landscape --dpi 75 --seed 9 -o DIR/") + name);
        ASSERT_EQ(run.status, 0) << run.err;
        // The expected size goes through the library's own paper functions: A4 landscape at 75 dpi
        // is 877 by 620 pixels.
        const PixelSize size = PaperPixels(Landscape(*FindPaperSize("A4")), 75);
        const std::vector<std::uint8_t> expected = GeneratePage({size.width, size.height, 75, 9});

        std::string error, warning;
        // "c": no strip chopping, so the file's own strip layout shows.
        UniqueTiff tif = OpenTiff((m_dir / name).c_str(), "rc", {.firstError = &error, .firstWarning = &warning});
        ASSERT_NE(tif, nullptr);
        // TIFFGetField writes through untyped variadic pointers, so each variable must have
        // exactly the type libtiff uses for its tag: 32 bits for sizes, 16 bits for the small
        // fields, float for resolutions.
        std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
        std::uint16_t bits = 0, samples = 0, compression = 0, photometric = 0, unit = 0, fill = 0;
        float xres = 0, yres = 0;
        EXPECT_TRUE(TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width));
        EXPECT_TRUE(TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height));
        EXPECT_TRUE(TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits));
        EXPECT_TRUE(TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples));
        EXPECT_TRUE(TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &compression));
        EXPECT_TRUE(TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric));
        EXPECT_TRUE(TIFFGetField(tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip));
        EXPECT_TRUE(TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres));
        EXPECT_TRUE(TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres));
        EXPECT_TRUE(TIFFGetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit));
        // The defaulted getter also succeeds when the file omits the tag, and then gives the TIFF
        // default.
        EXPECT_TRUE(TIFFGetFieldDefaulted(tif.get(), TIFFTAG_FILLORDER, &fill));
        EXPECT_EQ(width, static_cast<std::uint32_t>(size.width));
        EXPECT_EQ(height, static_cast<std::uint32_t>(size.height));
        EXPECT_EQ(bits, 1);
        EXPECT_EQ(samples, 1);
        EXPECT_EQ(compression, COMPRESSION_NONE);
        EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(fill, FILLORDER_MSB2LSB);
        // The whole page must be a single strip. At 110 bytes a row and 620 rows it holds 68200
        // bytes, enough for libtiff to split it on reading without the "c" mode.
        EXPECT_EQ(rowsPerStrip, height);
        EXPECT_EQ(TIFFNumberOfStrips(tif.get()), 1u);
        EXPECT_FLOAT_EQ(xres, 75);
        EXPECT_FLOAT_EQ(yres, 75);
        EXPECT_EQ(unit, RESUNIT_INCH);
        // Fatal because the comparison below uses the scanline size as the row distance in
        // expected: 877 pixels need 110 bytes, so row 2 starts at byte 220.
        ASSERT_EQ(static_cast<std::size_t>(TIFFScanlineSize(tif.get())),
                  (static_cast<std::size_t>(size.width) + 7) / 8);

        std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif.get())));
        for (std::uint32_t y = 0; y < height; ++y) {
            ASSERT_EQ(TIFFReadScanline(tif.get(), row.data(), y), 1) << "row " << y;
            ASSERT_TRUE(
                std::equal(row.begin(), row.end(), expected.begin() + static_cast<std::ptrdiff_t>(y * row.size())))
                << name << " row " << y;
        }
        // A further directory would be a second page.
        EXPECT_FALSE(TIFFReadDirectory(tif.get())) << "one page only";
        // Closes the file before the messages are checked, so that anything reported while closing
        // is included.
        tif.reset();
        EXPECT_EQ(error, "");
        EXPECT_EQ(warning, "");
    }
}

TEST_F(DrawgenTool, HelpPrintsUsage) {
    const ToolRun run = Tool("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage: drawgen"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ANSI-E"), std::string::npos) << run.out;
}

// Each case pairs a faulty command line with a fragment of the message it must cause. Common to
// all cases are a non-zero exit, the "drawgen: " prefix on standard error, an empty standard
// output and no output file.
TEST_F(DrawgenTool, BadArgumentsFailWithAMessage) {
    struct Case {
        const char* args;
        const char* message;
    };
    // Several values sit just past a limit: 200001 is one over the largest side, and 4294967296 is
    // 2^32, one more than 32 bits hold. A0 at 5000 dpi has a long side of about 234055 pixels. The
    // last case has sides that are allowed, but 25000 bytes times 200000 rows is 5000000000 bytes,
    // beyond the 32-bit offsets of a classic TIFF.
    const Case cases[] = {
        {"--size A9 -o DIR/out.pbm", "unknown paper size 'A9'"},
        {"--width 0 --height 10 -o DIR/out.pbm", "--width: 0 is out of range"},
        {"--width 10 --height 200001 -o DIR/out.pbm", "--height: 200001 is out of range"},
        {"--width 10 --height -5 -o DIR/out.pbm", "--height: -5 is out of range"},
        {"--width 99999999999 --height 10 -o DIR/out.pbm", "out of range"},
        {"--width 10 -o DIR/out.pbm", "both --width and --height"},
        {"--size A4 --width 10 --height 10 -o DIR/out.pbm", "not both"},
        {"--width 10 --height 10 --landscape -o DIR/out.pbm", "--landscape needs --size"},
        {"--width ten --height 10 -o DIR/out.pbm", "--width: 'ten' is not a number"},
        {"--width 10x --height 10 -o DIR/out.pbm", "'10x' is not a number"},
        {"--width 10 --height 10 --dpi 0 -o DIR/out.pbm", "--dpi: 0 is out of range"},
        {"--width 10 --height 10 --seed -1 -o DIR/out.pbm", "--seed: '-1' is not a number"},
        {"--width 10 --height 10 --seed 4294967296 -o DIR/out.pbm", "--seed: 4294967296 is out of range"},
        {"--size A0 --dpi 5000 -o DIR/out.pbm", "more than 200000"},
        {"--width 10 --height 10", "no output"},
        {"--width 10 --height 10 -o DIR/out.png", "cannot tell the format of"},
        {"--width 10 --height 10 -o", "-o needs a value"},
        {"--bogus -o DIR/out.pbm", "unknown option '--bogus'"},
        {"--landscape=yes --size A4 -o DIR/out.pbm", "takes no value"},
        {"--width 10 --height 10 -o DIR/missing/out.pbm", "cannot write"},
        {"--width 10 --height 10 -o DIR", "cannot tell the format"},
        {"--width 200000 --height 200000 -o DIR/out.tif", "do not fit a TIFF file"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Tool(c.args);
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.err.find("drawgen: "), std::string::npos) << c.args << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << c.args;
        // These are the names the cases ask for inside the test directory.
        EXPECT_FALSE(fs::exists(m_dir / "out.pbm") || fs::exists(m_dir / "out.tif") || fs::exists(m_dir / "out.png"))
            << c.args << " left a file";
    }
}

TEST_F(DrawgenTool, UnwritableFileIsReportedAndRemoved) {
    // A write that fails as on a full disk: the half-written page is removed.
    {
        FileSizeLimit full(4096);
        const ToolRun run = Tool("--size A4 --dpi 100 -o DIR/full.pbm");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / "full.pbm"))) << "half-written output kept";
    // A device is refused before anything is written, and left as it is.
    fs::create_symlink("/dev/full", m_dir / "dev.pbm");
    const ToolRun run = Tool("--size A4 --dpi 100 -o DIR/dev.pbm");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(m_dir / "dev.pbm")));
}

// -o writes only where it names, under the link cases.
TEST_F(DrawgenTool, WritesOnlyTheNamedFile) {
    link_cases::ExpectOnlyTheNamedFileChanges([&](const std::string& path) {
        const ToolRun run = Tool("--size A4 --dpi 50 -o '" + path + "'");
        if (run.status != 0) {
            EXPECT_NE(run.err.find(path), std::string::npos) << run.err;  // named in the refusal
            return false;
        }
        // The names end in .tif, so the page is a TIFF.
        return ReadFile(path).rfind("II*", 0) == 0;
    });
}

}  // namespace
}  // namespace drawgen
