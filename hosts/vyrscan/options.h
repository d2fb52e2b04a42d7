// vyrscan's command line, and the library's two records made from it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/vyrscan/page_stack.h"
#include "hosts/vyrscan/paper_sizes.h"
#include "scanlib/acquire/scan_set_data.h"
#include "scanlib/twain/scan_set_info.h"

enum class Command { Scan, Info, ListSources, ListOptions, Help };

// The scanner's black-and-white processing (ICAP_BWMODE).
enum class BwMode { LineDrawing = 0, TextAndLine = 1, Halftone = 2 };
enum class Threshold { Fixed, Automatic };
enum class PageCount { Counted, Continuous };
enum class NameRule { Numbered, Fixed };
enum class Settings { FromHost, FromPanel };
enum class Progress { Auto, Off };

struct OutputFormat {
    const char* name;
    int imageType;  // TWCheck's image type
    const char* ext;
    const char* description;
};

// The scan area by the names of SANE's front end, in millimetres: -l and
// -t the top-left corner, -x and -y the width and height from it.
struct ScanArea {
    std::optional<double> left, top, width, height;
    bool Given() const { return left || top || width || height; }
};

struct ScanOptions {
    std::string appDir;  // empty: the default
    std::string outDir = ".";
    std::string name;                      // empty: the library's Data001
    const OutputFormat* format = nullptr;  // ParseCommandLine sets it (tif by default)
    int resolution = 400;
    SizeRequest size;
    LengthControl lengthControl = LengthControl::Synchro;
    int offsetTopMm = 0;
    int offsetBottomMm = 0;
    PageCount pageCount = PageCount::Counted;
    int pages = 1;
    NameRule nameRule = NameRule::Numbered;
    std::string batchList;
    bool overwrite = false;
    std::string source;
    Threshold threshold = Threshold::Fixed;
    int thresholdStep = 9;  // 1..17; 9 is the middle
    bool backgroundClear = false;
    BwMode bwMode = BwMode::LineDrawing;
    int sharpness = 1;  // 1..5
    int despeckle = 0;  // 0 = off
    bool mirror = false;
    bool reverse = false;
    float zoomPercent = 0.0f;  // 0 = no zoom
    int scanWaitSeconds = 60;
    // --scan-wait was on the command line, not the default.
    bool scanWaitGiven = false;
    int autoStartSeconds = -1;  // -1 = the start key
    Settings settings = Settings::FromHost;
    Progress progress = Progress::Auto;
    bool preview = false;  // start the previewer on the last page written
    std::string combine;   // not empty: every page goes into this one document
    StackKind combineKind = StackKind::Tiff;
    bool keepPages = false;  // with combine: the page files stay in outDir
    // A SANE device's own options (--device-option NAME=VALUE), in order.
    std::vector<std::pair<std::string, std::string>> deviceOptions;
    ScanArea area;
    bool resolutionGiven = false;  // a SANE source keeps its own otherwise
    bool thresholdGiven = false;
    // Options of the W-10's own processing that were given, as typed.
    std::vector<std::string> scannerOnly;
};

struct CommandLine {
    Command command = Command::Scan;
    ScanOptions options;
    std::string error;  // not empty: refused, exit 2
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The eight output formats, in image type order.
const std::vector<OutputFormat>& OutputFormats();

// The library's records. ScanSetData::strDir is options.outDir with a
// trailing separator; outDir should be absolute by then.
ScanSetInfo MakeScanSetInfo(const ScanOptions& options, const SizePositions& size);
ScanSetData MakeScanSetData(const ScanOptions& options);
// TWCheck's continue flag: 1 when more than one page may come.
int ContinueFlag(const ScanOptions& options);
// Empty, or why name can't be an output file's name (without directory and
// extension): the characters the library's file-name check refuses.
std::string FileNameProblem(const std::string& name);
// Empty, or why the longest output path could not be announced.
std::string CheckOutputPath(const ScanOptions& options);
