// drawgen: writes a generated engineering drawing as PBM or TIFF.
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "drawgen/drawgen.h"
#include "platform/base/file.h"
#include "platform/base/write_target.h"
#include "tools/drawgen/page_writer.h"
#include "vyr_version.h"

namespace {

// Turns command-line options into a page specification, builds a drawing generator from it and
// writes the page to a file or standard output. Parse only collects the options; MakeSpec then
// checks how they combine and settles the size in pixels, while FormatOf picks the format from the
// output name. Bad input at these stages is thrown as UsageError, and main turns it into a message
// and an exit code. Output is opened only after all these checks pass, so a mistyped option leaves
// an existing file untouched.
constexpr int kMaxDimension = 200000;
constexpr int kMaxDpi = 10000;

constexpr char kUsage[] =
    "Usage: drawgen [--size NAME [--landscape] | --width W --height H] [--dpi N] [--seed S] -o OUT\n"
    "  or:  drawgen --help | --version\n"
    "\n"
    "Writes a generated engineering drawing, 1 bit per pixel.\n"
    "\n"
    "  --size NAME    paper size: A0 A1 A2 A3 A4 ANSI-A ANSI-B ANSI-C ANSI-D ANSI-E\n"
    "                 (any case; portrait, a -L suffix as in A1-L means landscape)\n"
    "  --landscape    the long side across\n"
    "  --width W      page width in pixels (1..200000)\n"
    "  --height H     page height in pixels (1..200000)\n"
    "  --dpi N        resolution, default 200 (1..10000)\n"
    "  --seed S       picks the drawing, default 1 (0..4294967295)\n"
    "  -o OUT         OUT.pbm: PBM (P4); OUT.tif or OUT.tiff: uncompressed TIFF;\n"
    "                 - : PBM to standard output\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "Exit status: 0 written, 1 the page could not be written (a half-written file is\n"
    "removed), 2 a bad command line.\n";

// The optional fields keep "not given" apart from any value, which MakeSpec needs to reject --size
// together with --width or --height, and main to insist on an output.
struct Options {
    std::optional<std::string> size;
    bool landscape = false;
    std::optional<int> width;
    std::optional<int> height;
    int dpi = 200;
    std::uint32_t seed = 1;
    std::optional<std::string> output;
    bool help = false;
};

// A mistake in the command line, kept as its own type so that main can answer it with exit code 2
// and a hint at --help, while other exceptions give 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Accepts text only if the whole of it is a decimal number within lo..hi, both ends included;
// "12x", "+5" and an empty string are refused as not a number.
template <typename T>
T ParseNumber(std::string_view option, std::string_view text, T lo, T hi) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // A number too big for T still has its digits consumed, so ptr reaches the end and 99999999999
    // falls through to the range message below instead of being called not a number.
    if (text.empty() || ec == std::errc::invalid_argument || ptr != end) {
        throw UsageError(std::string(option) + ": '" + std::string(text) + "' is not a number");
    }
    if (ec == std::errc::result_out_of_range || value < lo || value > hi) {
        throw UsageError(std::string(option) + ": " + std::string(text) + " is out of range " + std::to_string(lo) +
                         ".." + std::to_string(hi));
    }
    return value;
}

// Reads the arguments left to right; a repeated option overwrites the earlier one, and --help does
// not stop the scan, so a bad option after it still throws.
Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string_view> inlineValue;
        if (arg.starts_with("--")) {
            // Splits at the first '=', so "--output=a=b.pbm" gives the value "a=b.pbm". Short
            // options are not split.
            if (const auto eq = arg.find('='); eq != std::string_view::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        // Advances i when it takes the next argument, so a branch must call it at most once. That
        // argument is taken as it stands, even with a leading dash, which is what lets "-o -"
        // work.
        auto value = [&]() -> std::string_view {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw UsageError(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--size") {
            options.size = std::string(value());
        } else if (arg == "--landscape") {
            options.landscape = true;
        } else if (arg == "--width") {
            options.width = ParseNumber(arg, value(), 1, kMaxDimension);
        } else if (arg == "--height") {
            options.height = ParseNumber(arg, value(), 1, kMaxDimension);
        } else if (arg == "--dpi") {
            options.dpi = ParseNumber(arg, value(), 1, kMaxDpi);
        } else if (arg == "--seed") {
            // T is named because the bounds 0 and 0xFFFFFFFFu have different types and could not
            // be deduced to one.
            options.seed = ParseNumber<std::uint32_t>(arg, value(), 0, 0xFFFFFFFFu);
        } else if (arg == "-o" || arg == "--output") {
            options.output = std::string(value());
        } else {
            throw UsageError("unknown option '" + std::string(arg) + "'");
        }
        // Options that take a value have used the inline one by now; the two flags never look at
        // it, so it is refused here rather than silently dropped.
        if (inlineValue && (arg == "--help" || arg == "--landscape")) {
            throw UsageError(std::string(arg) + " takes no value");
        }
    }
    return options;
}

// Accepts exactly one way of giving the size: a paper name, or both width and height.
drawgen::PageSpec MakeSpec(const Options& options) {
    drawgen::PageSpec spec{0, 0, options.dpi, options.seed};
    if (options.size) {
        if (options.width || options.height) throw UsageError("give --size or --width and --height, not both");
        auto paper = drawgen::FindPaperSize(*options.size);
        if (!paper) {
            throw UsageError("unknown paper size '" + *options.size +
                             "' (known: A0..A4, ANSI-A..ANSI-E, with -L for landscape)");
        }
        if (options.landscape) paper = drawgen::Landscape(*paper);
        const drawgen::PixelSize pixels = drawgen::PaperPixels(*paper, options.dpi);
        // A valid name and a valid dpi can still be too much together: A0 is 841 mm, about 33.1
        // inches, across, so 10000 dpi needs some 331000 pixels.
        if (pixels.width > kMaxDimension || pixels.height > kMaxDimension) {
            throw UsageError(std::string(paper->name) + " at " + std::to_string(options.dpi) + " dpi is " +
                             std::to_string(pixels.width) + " x " + std::to_string(pixels.height) +
                             " pixels, more than " + std::to_string(kMaxDimension));
        }
        // Holds a paper size at a tiny dpi to the same minimum of 1 pixel that --width and
        // --height have.
        spec.width = std::max(1, pixels.width);
        spec.height = std::max(1, pixels.height);
    } else {
        if (options.landscape) throw UsageError("--landscape needs --size");
        if (!options.width || !options.height) throw UsageError("give --size NAME or both --width and --height");
        spec.width = *options.width;
        spec.height = *options.height;
    }
    return spec;
}

// Ignores case in text only, so suffix must be given in lower case: ".PBM" matches ".pbm", but not
// the other way round.
bool EndsWith(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes.
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    }
    return true;
}

drawgen::PageFormat FormatOf(const std::string& output) {
    if (output == "-" || EndsWith(output, ".pbm")) return drawgen::PageFormat::Pbm;
    if (EndsWith(output, ".tif") || EndsWith(output, ".tiff")) return drawgen::PageFormat::Tiff;
    throw UsageError("cannot tell the format of '" + output + "': use .pbm, .tif, .tiff or -");
}

int Write(const std::string& output, drawgen::PageFormat format, const drawgen::DrawingGenerator& page, int dpi) {
    std::string error;
    if (output == "-") {
        if (!drawgen::WritePage(stdout, format, page, dpi, error)) {
            std::fprintf(stderr, "drawgen: cannot write to standard output: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    WriteTargetStatus status;
    UniqueFile file = OpenWriteStream(output, WriteOpen::kCreateOrTruncate, &status);
    if (!file) {
        std::fprintf(stderr, "drawgen: cannot write %s\n", WriteTargetMessage(status).c_str());
        return 1;
    }
    bool ok = drawgen::WritePage(file.get(), format, page, dpi, error);
    if (std::fclose(file.release()) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    if (!ok) {
        // A half-written page would pass for a short one.
        std::remove(output.c_str());
        std::fprintf(stderr, "drawgen: cannot write %s: %s\n", output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before Parse, which has no branch for --version and would reject it as unknown.
    if (PrintVersionIfAsked(argc, argv, "drawgen")) return 0;
    try {
        const Options options = Parse(argc, argv);
        // Checked before the output, so --help works without -o.
        if (options.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!options.output) throw UsageError("no output given (-o OUT)");
        const drawgen::PageFormat format = FormatOf(*options.output);
        const drawgen::PageSpec spec = MakeSpec(options);
        // The size limit belongs to TIFF, whose offsets are 32 bits wide; PBM output skips the
        // test.
        if (format == drawgen::PageFormat::Tiff && !drawgen::FitsTiff(spec.width, spec.height)) {
            std::fprintf(stderr, "drawgen: %d x %d pixels do not fit a TIFF file (4 GiB)\n", spec.width, spec.height);
            return 1;
        }
        const drawgen::DrawingGenerator page(spec);
        return Write(*options.output, format, page, spec.dpi);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "drawgen: %s\n%s", e.what(), "Try 'drawgen --help'.\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drawgen: %s\n", e.what());
        return 1;
    }
}
