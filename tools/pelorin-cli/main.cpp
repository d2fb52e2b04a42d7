// pelorin-cli: loads a file as the previewer does and tells what it found,
// writes the reduced display of the page as a PGM picture, or edits and
// saves it (edit_command.h). The boxes of loading and saving are not
// shown: their text goes to standard error once.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/file.h"
#include "platform/base/write_target.h"
#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "tools/pelorin-cli/cli_support.h"
#include "tools/pelorin-cli/edit_command.h"
#include "viewer/io/load_page.h"
#include "vyr_version.h"

namespace {

constexpr const char* kUsageLines =
    "Usage: pelorin-cli [--resources FILE] info FILE\n"
    "  or:  pelorin-cli [--resources FILE] render FILE OUT.pgm [--zoom Z | --fit WxH]\n"
    "  or:  pelorin-cli [--resources FILE] edit FILE -o OUT [--to FORMAT] [OPERATION...]\n"
    "  or:  pelorin-cli COMMAND --help | --help | --version\n";

constexpr const char* kIntro =
    "\n"
    "Loads FILE as the previewer does (TIFF, CALS, BMP, RTL, PDF or JPEG, by content).\n"
    "Options and FILE come in any order (the operations of edit apply in theirs);\n"
    "--name=value is --name value, and -- ends the options.\n";

constexpr const char* kInfoHelp =
    "\n"
    "  info            the format, size, resolution and TIFF compression of the page,\n"
    "                  the number of pages in the file (the first is the page), and\n"
    "                  what loading warned of (rows missing)\n";

constexpr const char* kRenderHelp =
    "\n"
    "  render          the page reduced by area averaging, as a binary PGM (black is 0);\n"
    "                  by default at the previewer's first zoom (the longer side at most\n"
    "                  700 pixels)\n"
    "  --zoom Z        scale factor from 0.02 to 1.0\n"
    "  --fit WxH       the zoom that fits the page into W x H pixels\n";

constexpr const char* kEditHelp =
    "\n"
    "  edit            applies the operations in the order given, then saves the page\n"
    "  -o OUT          where to save it (--output OUT); - writes it to standard output\n"
    "  --to FORMAT     tif (or tiff; Group 4), tif-g3, tif-none, cal (or cals), bmp, rtl,\n"
    "                  pdf, jpg (or jpeg). Without it, the format that OUT's extension\n"
    "                  names (.tif .tiff .cal .cals .bmp .rtl .pdf .jpg .jpeg), else the\n"
    "                  format the page was loaded from. The extension of the format is\n"
    "                  appended unless OUT has one of its own; prints the path saved.\n"
    "                  Operations: --rotate-right, --rotate-left, --rotate-180,\n"
    "                  --angle DEG (-45 to 45, clockwise), --deskew-line X1,Y1,X2,Y2,\n"
    "                  --despeckle N [--rect L,T,R,B] (N from 1 to 100, the whole page\n"
    "                  unless --rect follows), --erase L,T,R,B (right and bottom\n"
    "                  exclusive), --undo (takes back the operation before it)\n";

constexpr const char* kCommonHelp =
    "  --resources FILE  the language resource module for the texts of refusals\n"
    "                  (default: share/vyr/Tollang.dll beside the program)\n"
    "\n"
    "Exit status: 0 success, 1 the file was not loaded, 2 wrong usage, 3 the picture\n"
    "or the page could not be written (with the reason), 4 an editing operation could\n"
    "not be done.\n";

void PrintHelp(std::FILE* to, std::string_view command) {
    std::fputs(kUsageLines, to);
    std::fputs(kIntro, to);
    if (command.empty() || command == "info") std::fputs(kInfoHelp, to);
    if (command.empty() || command == "render") std::fputs(kRenderHelp, to);
    if (command.empty() || command == "edit") std::fputs(kEditHelp, to);
    std::fputs(kCommonHelp, to);
}

int UsageError(std::string_view command, const std::string& why) {
    std::fprintf(stderr, "pelorin-cli%s%.*s: %s (see pelorin-cli%s%.*s --help)\n", command.empty() ? "" : " ",
                 static_cast<int>(command.size()), command.data(), why.c_str(), command.empty() ? "" : " ",
                 static_cast<int>(command.size()), command.data());
    return kExitUsage;
}

// Goes up two levels from the path of the running program, so /opt/x/bin/pelorin-cli gives
// /opt/x/share/vyr/Tollang.dll whatever the working directory is. If the link cannot be read the
// result is empty, which main takes as no module to load. Whether the module exists is not checked
// here.
std::string DefaultResources() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (exe.parent_path().parent_path() / "share" / "vyr" / "Tollang.dll").string();
}

// There is no default case, so a compiler that warns about switches can point at a format added to
// the enumeration but not here.
const char* FormatName(SourceFormat format) {
    switch (format) {
        case SourceFormat::Tiff:
            return "TIFF";
        case SourceFormat::Jpeg:
            return "JPEG";
        case SourceFormat::Bmp:
            return "BMP";
        case SourceFormat::Cals:
            return "CALS";
        case SourceFormat::Rtl:
            return "RTL";
        case SourceFormat::Pdf:
            return "PDF";
    }
    return "?";
}

// Takes the value of the TIFF Compression tag. Where TIFF has two numbers for one method they
// share a name: 6 and 7 for JPEG, 8 and 32946 for Deflate.
const char* CompressionName(std::uint16_t code) {
    switch (code) {
        case 1:
            return "none";
        case 2:
            return "CCITT modified Huffman";
        case 3:
            return "CCITT Group 3";
        case 4:
            return "CCITT Group 4";
        case 5:
            return "LZW";
        case 6:
        case 7:
            return "JPEG";
        case 8:
        case 32946:
            return "Deflate";
        case 32773:
            return "PackBits";
        case 32809:
            return "ThunderScan";
        case 34925:
            return "LZMA";
        case 50000:
            return "Zstandard";
        default:
            // The page loaded: libtiff decoded it, whatever the code.
            return "decoded by libtiff";
    }
}

int Info(const char* path) {
    CliHost host;
    PageImage page;
    ViewState view;
    if (!Inspect(path, host, page, view)) return kExitLoad;
    std::printf("file         %s\n", path);
    std::printf("format       %s\n", FormatName(page.format));
    std::printf("size         %d x %d pixels\n", page.width, page.height);
    if (page.resolution > 0)
        std::printf("resolution   %d dpi\n", page.resolution);
    else
        std::printf("resolution   none\n");
    if (page.format == SourceFormat::Tiff)
        std::printf("compression  %u (%s)\n", page.tiffCompression, CompressionName(page.tiffCompression));
    std::printf("pages        %d\n", page.source.pageCount);
    // What loading warned of (rows missing) is part of what the file holds.
    for (std::string warning : host.warnings) {
        std::replace(warning.begin(), warning.end(), '\n', ' ');
        std::printf("warning      %s\n", warning.c_str());
    }
    return 0;
}

// Accepts the text only if strtod uses up all of it and the value is in range; otherwise zoom
// keeps its old value. "0.5" passes, "0.5x" and an empty text do not.
bool ParseZoom(const char* text, double& zoom) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left from an
    // earlier call would refuse a good number.
    errno = 0;
    const double v = std::strtod(text, &end);
    // The range test is a negated "inside" rather than an "outside", so that NaN, which strtod can
    // read and which fails both comparisons, is refused too.
    if (errno != 0 || end == text || *end != '\0' || !(v >= kMinZoom && v <= kMaxZoom)) return false;
    zoom = v;
    return true;
}

// For "700x500" the first strtol stops at the x and the second starts behind it and must reach the
// end of the text. Width and height are set together or not at all.
bool ParseSize(const char* text, std::int32_t& width, std::int32_t& height) {
    char* end = nullptr;
    const long w = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X')) return false;
    const char* rest = end + 1;
    const long h = std::strtol(rest, &end, 10);
    // A number too large for long comes back from strtol as the largest or smallest long and fails
    // the limits here, so errno need not be asked. The upper limit also lets both values fit the
    // 32-bit casts below.
    if (end == rest || *end != '\0' || w < 1 || h < 1 || w > 1000000 || h > 1000000) return false;
    width = static_cast<std::int32_t>(w);
    height = static_cast<std::int32_t>(h);
    return true;
}

// The reduced page band by band through the view, so that a large page at
// a large zoom needs no display buffer of its whole size.
int Render(const std::vector<const char*>& args) {
    std::vector<CliArg> parsed;
    if (const std::string why = SplitArgs(args, {"--zoom", "--fit"}, {}, parsed); !why.empty())
        return UsageError("render", why);
    double zoom = 0;
    std::int32_t fitW = 0, fitH = 0;
    std::vector<std::string> operands;
    for (const CliArg& a : parsed) {
        if (a.operand) {
            operands.push_back(a.name);
        } else if (a.name == "--zoom") {
            if (!ParseZoom(a.value->c_str(), zoom))
                return UsageError("render", "--zoom takes a number from 0.02 to 1.0, not " + *a.value);
            fitW = fitH = 0;
        } else if (!ParseSize(a.value->c_str(), fitW, fitH)) {
            return UsageError("render", "--fit takes WxH, e.g. 700x700, not " + *a.value);
        } else {
            zoom = 0;
        }
    }
    if (operands.size() != 2)
        return UsageError("render", operands.size() < 2 ? "FILE and OUT.pgm are needed" : "only FILE and OUT.pgm");
    const char* path = operands[0].c_str();
    const char* out = operands[1].c_str();
    CliHost host;
    PageImage page;
    ViewState view;
    if (!Load(path, host, page, view)) return kExitLoad;
    if (fitW > 0) zoom = FitZoom(page.width, page.height, fitW, fitH);
    if (zoom > 0) {
        view.zoom = zoom;
        SetScaledSize(page, view, zoom);
        if (!BuildZoomTables(page, view, host)) return 1;
    } else if (view.colCount.empty()) {
        return 1;  // the first zoom's tables could not be made; the error is out
    }

    WriteTargetStatus status;
    UniqueFile file = OpenWriteStream(out, WriteOpen::kCreateOrTruncate, &status);
    if (!file) {
        std::fprintf(stderr, "pelorin-cli: cannot write %s\n", WriteTargetMessage(status).c_str());
        return kExitOutput;
    }
    std::fprintf(file.get(), "P5\n%d %d\n255\n", view.scaledWidth, view.scaledHeight);
    constexpr std::int32_t kBand = 256;
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(view.scaledWidth));
    view.viewWidth = view.scaledWidth;
    view.displayStride = DisplayStride(view.viewWidth);
    view.scrollX = 0;
    for (std::int32_t y = 0; y < view.scaledHeight; y += kBand) {
        const std::int32_t rows = std::min(kBand, view.scaledHeight - y);
        if (rows != view.viewHeight) {
            view.viewHeight = rows;
            if (!AllocateDisplay(view)) {
                host.RaiseErrorDialog();
                return 1;
            }
        }
        view.scrollY = y;
        if (!RenderView(page, view, host, 0, y, view.viewWidth, rows)) return 1;
        // The buffer holds the band bottom row first.
        for (std::int32_t i = 0; i < rows; ++i) {
            const std::uint8_t* row = view.display.data() + static_cast<std::size_t>(rows - 1 - i) *
                                                                static_cast<std::size_t>(view.displayStride);
            for (std::size_t x = 0; x < gray.size(); ++x) gray[x] = static_cast<std::uint8_t>(255 - row[x]);
            if (std::fwrite(gray.data(), 1, gray.size(), file.get()) != gray.size()) {
                std::fprintf(stderr, "pelorin-cli: cannot write %s: %s\n", out, std::strerror(errno));
                return kExitOutput;
            }
        }
    }
    if (std::fclose(file.release()) != 0) {
        std::fprintf(stderr, "pelorin-cli: cannot write %s: %s\n", out, std::strerror(errno));
        return kExitOutput;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (PrintVersionIfAsked(argc, argv, "pelorin-cli")) return 0;
    std::vector<const char*> args;
    std::string resources = DefaultResources();
    bool help = false;
    // --resources and --help belong to every command, wherever they stand
    // before a "--".
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") {
            args.insert(args.end(), argv + i, argv + argc);
            break;
        }
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--resources" || a.rfind("--resources=", 0) == 0) {
            if (a == "--resources" && i + 1 >= argc) return UsageError("", "--resources needs a value");
            resources = a == "--resources" ? argv[++i] : std::string(a.substr(12));
        } else {
            args.push_back(argv[i]);
        }
    }
    const std::string_view command = args.empty() ? std::string_view() : std::string_view(args[0]);
    const bool known = command == "info" || command == "render" || command == "edit";
    if (help) {
        PrintHelp(stdout, known ? command : std::string_view());
        return 0;
    }
    if (args.empty()) {
        PrintHelp(stderr, {});
        return kExitUsage;
    }
    if (!known) return UsageError("", "unknown command " + std::string(command));
    // Loading asks the presenter; this program reports the boxes itself.
    SetHeadlessMessageBoxEcho(false);
    HINSTANCE module = resources.empty() ? nullptr : LoadResourceModule(resources.c_str());
    SetCurrentResourceModule(module);

    const std::vector<const char*> rest(args.begin() + 1, args.end());
    int status = kExitUsage;
    if (command == "info") {
        std::vector<CliArg> parsed;
        const std::string why = SplitArgs(rest, {}, {}, parsed);
        if (!why.empty())
            status = UsageError("info", why);
        else if (parsed.size() != 1)
            status = UsageError("info", parsed.empty() ? "FILE is missing" : "one FILE only");
        else
            status = Info(parsed[0].name.c_str());
    } else if (command == "edit") {
        status = Edit(rest);
    } else {
        status = Render(rest);
    }
    SetCurrentResourceModule(nullptr);
    if (module != nullptr) FreeResourceModule(module);
    return status;
}
