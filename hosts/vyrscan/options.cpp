#include "hosts/vyrscan/options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

namespace {

// Characters the library's own file-name check refuses.
constexpr std::string_view kBadNameChars = "\\/:;,*?\"<>|";
// The library announces a page's path in a 260-byte buffer.
constexpr std::size_t kMaxPath = 259;
constexpr std::size_t kMaxName = 200;
// Room for the number the library may append to a base name.
constexpr std::size_t kNumberRoom = 7;
// The scan area's numbers, in millimetres: the device's own range decides.
constexpr float kMaxAreaMm = 100000.0f;
constexpr float kLeastExtentMm = 0.001f;
// Settings of the W-10's own processing, which a SANE source does not take.
constexpr std::string_view kScannerOnly[] = {"--bw-mode",    "--background-clear", "--despeckle", "--sharpness",
                                             "--mirror",     "--reverse",          "--zoom",      "--panel",
                                             "--auto-start", "--length",           "--synchro",   "--fixed-form"};

// The first row is the default that ParseCommandLine takes by index, so tif must stay on top. The
// options hold pointers into this table, which stay valid because it is const and never grows.
const std::vector<OutputFormat> kFormats{
    {"tif", 0, ".tif", "TIFF, CCITT Group 4 (the default)"},
    {"tif-g3", 1, ".tif", "TIFF, CCITT Group 3"},
    {"tif-none", 2, ".tif", "TIFF, uncompressed"},
    {"cals", 3, ".cal", "CALS Type 1 raster"},
    {"jpg", 4, ".jpg", "JPEG (a page too long for JPEG is kept as TIFF)"},
    {"bmp", 5, ".bmp", "BMP, 1 bit per pixel"},
    {"rtl", 6, ".rtl", "HP RTL with an HP-GL/2 prologue"},
    {"pdf", 7, ".pdf", "PDF 1.3 with a Group 4 image"},
};

// Aliases are mapped to the table's own name first, so the error text and the help list one name
// per format. The comparison is exact: "TIF" finds nothing and gives null.
const OutputFormat* FindFormat(std::string_view name) {
    if (name == "tiff") name = "tif";
    if (name == "jpeg") name = "jpg";
    if (name == "cal") name = "cals";
    for (const OutputFormat& f : kFormats)
        if (name == f.name) return &f;
    return nullptr;
}

// Whole numbers only: no sign games, no trailing text, within [min, max].
bool ParseInt(std::string_view text, int min, int max, int* value) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it can't use, so "3x" parses as 3 and is refused
    // because end falls short of the text. A number too big for int arrives as an error code.
    // *value stays untouched on each failure.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
    if (v < min || v > max) return false;
    *value = v;
    return true;
}

bool ParseFloat(std::string_view text, float min, float max, float* value) {
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars also reads "inf" and "nan". A NaN compares false with both limits and would pass
    // the range test below, so it must be stopped here.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(v)) return false;
    if (v < min || v > max) return false;
    *value = v;
    return true;
}

class Parser {
public:
    explicit Parser(CommandLine& result) : m_r(result), m_o(result.options) {}

    // The result says whether the argument was this option, not whether it was good. A match with
    // an error still returns true, which ends the chain in Dispatch and keeps Step from calling
    // the option unknown.
    bool Option(std::string_view opt, const std::function<bool()>& noValue) {
        if (m_arg != opt) return false;
        if (m_hasInlineValue)
            Error(std::string(opt) + " takes no value");
        else if (!noValue())
            Error("");
        return true;
    }

    // Takes the text after "=" or else the next argument. As with Option, true means the name
    // matched, even when the value was missing or refused; the failure itself shows in m_r.error.
    bool Value(std::string_view opt, const std::function<bool(std::string_view)>& take) {
        if (m_arg != opt) return false;
        if (!m_hasInlineValue) {
            // "--out --pages 3" forgot the folder; "--out=--odd" names one.
            if (m_next == nullptr || std::string_view(m_next).starts_with("--")) {
                Error(std::string(opt) + " needs a value");
                return true;
            }
            m_value = m_next;
            // Tells Step to skip the next argument too. It is set before take runs, so it holds
            // for a refused value as well.
            m_consumedNext = true;
        }
        // The general text is for a take that returns false without giving a reason; a more exact
        // message set inside take is kept.
        if (!take(m_value) && m_r.error.empty()) Error(std::string(opt) + ": bad value '" + std::string(m_value) + "'");
        return true;
    }

    // The limits serve both the check and the message, so the two can't drift apart. "--sharpness
    // 9" gives "--sharpness needs a step from 1 to 5, not '9'". The field keeps its old value on
    // failure.
    bool Int(std::string_view opt, int min, int max, int* field, const char* what) {
        return Value(opt, [&](std::string_view v) {
            if (ParseInt(v, min, max, field)) return true;
            Error(std::string(opt) + " needs " + what + " from " + std::to_string(min) + " to " + std::to_string(max) +
                  ", not '" + std::string(v) + "'");
            return false;
        });
    }

    // Keeps the first error and drops later ones. It returns false so that a take function can
    // report and fail in one return statement; an empty text becomes "bad option" with the current
    // argument.
    bool Error(std::string text) {
        if (m_r.error.empty()) m_r.error = text.empty() ? "bad option " + std::string(m_arg) : std::move(text);
        return false;
    }

    // One argument (and the value after it when the option takes one).
    int Step(const char* arg, const char* next);

    // Lets CheckCombinations tell an option that was typed from a default of the same value, as
    // with "--pages 1" and no --pages at all.
    bool Seen(std::string_view opt) const { return m_seen.contains(std::string(opt)); }

private:
    bool Dispatch();
    bool DeviceOption(std::string_view v);
    bool Millimetres(std::string_view opt, float least, std::optional<double>* field);

    // m_o is the options member inside m_r, so both refer to one object and nothing has to be
    // copied back after parsing.
    CommandLine& m_r;
    ScanOptions& m_o;
    std::string_view m_arg;
    std::string_view m_value;
    bool m_hasInlineValue = false;
    const char* m_next = nullptr;
    bool m_consumedNext = false;
    std::set<std::string> m_seen;
};

int Parser::Step(const char* arg, const char* next) {
    std::string_view a = arg;
    m_hasInlineValue = false;
    m_consumedNext = false;
    m_next = next;
    if (a.starts_with("--")) {
        // The split is at the first "=", so "--out=a=b" names the folder "a=b". Arguments without
        // the two dashes are not split, and "-h=1" is therefore an unknown option.
        if (const auto eq = a.find('='); eq != std::string_view::npos) {
            m_value = a.substr(eq + 1);
            a = a.substr(0, eq);
            m_hasInlineValue = true;
        }
    }
    m_arg = a;
    // m_arg holds the name without its value by now, so "--pages=3" and "--pages 3" are both
    // remembered as "--pages".
    if (Dispatch())
        m_seen.insert(std::string(m_arg));
    else
        Error("unknown option '" + std::string(arg) + "' (see --help)");
    // The number of arguments used up, which the caller adds to its index: 2 for "--pages 3", 1
    // for "--pages=3" or "--mirror".
    return m_consumedNext ? 2 : 1;
}

bool Parser::Dispatch() {
    const auto set = [](auto& field, auto value) {
        return [&field, value] {
            field = value;
            return true;
        };
    };
    const auto text = [this](std::string* field, const char* opt) {
        return [this, field, opt](std::string_view v) {
            if (v.empty()) return Error(std::string(opt) + " needs a value that is not empty");
            *field = v;
            return true;
        };
    };
    return Option("--help", set(m_r.command, Command::Help)) || Option("-h", set(m_r.command, Command::Help)) ||
           Option("--info", set(m_r.command, Command::Info)) ||
           Option("--list-sources", set(m_r.command, Command::ListSources)) ||
           Value("--app-dir", text(&m_o.appDir, "--app-dir")) || Value("--out", text(&m_o.outDir, "--out")) ||
           Value("--name", text(&m_o.name, "--name")) || Value("--batch", text(&m_o.batchList, "--batch")) ||
           Value("--source", text(&m_o.source, "--source")) ||
           Value("--format",
                 [this](std::string_view v) {
                     m_o.format = FindFormat(v);
                     if (m_o.format != nullptr) return true;
                     std::string names;
                     for (const OutputFormat& f : kFormats) names += (names.empty() ? "" : ", ") + std::string(f.name);
                     return Error("--format: unknown format '" + std::string(v) + "' (formats: " + names + ")");
                 }) ||
           Int("--resolution", 100, 800, &m_o.resolution, "dots per inch") ||
           Value("--size",
                 [this](std::string_view v) {
                     std::string name(v);
                     if (name.size() > 2 && (name.ends_with("-L") || name.ends_with("-l"))) {
                         name.resize(name.size() - 2);
                         m_o.size.orientation = Orientation::Landscape;
                     }
                     if (!IsPaperSizeName(name))
                         return Error("--size: unknown size '" + std::string(v) + "' (sizes: " + PaperSizeNames() +
                                      ", a sheet with -L turned)");
                     m_o.size.name = name;
                     return true;
                 }) ||
           Option("--landscape", set(m_o.size.orientation, Orientation::Landscape)) ||
           Value("--length",
                 [this](std::string_view v) {
                     int mm = 0;
                     if (ParseInt(v, 1, 10000, &mm) && IsPaperLength(mm)) return m_o.size.lengthMm = mm, true;
                     return Error("--length needs one of the scanner's lengths in mm (" + PaperLengths() + "), not '" +
                                  std::string(v) + "'");
                 }) ||
           Option("--synchro", set(m_o.lengthControl, LengthControl::Synchro)) ||
           Option("--fixed-form", set(m_o.lengthControl, LengthControl::FixedForm)) ||
           Int("--offset-top", 0, 500, &m_o.offsetTopMm, "millimetres") ||
           Int("--offset-bottom", 0, 500, &m_o.offsetBottomMm, "millimetres") ||
           Value("--pages",
                 [this](std::string_view v) {
                     m_o.pageCount = PageCount::Counted;
                     if (ParseInt(v, 1, 32767, &m_o.pages)) return true;
                     return Error("--pages needs a page count from 1 to 32767, not '" + std::string(v) + "'");
                 }) ||
           Option("--continuous", set(m_o.pageCount, PageCount::Continuous)) ||
           Option("--fixed-name", set(m_o.nameRule, NameRule::Fixed)) ||
           Option("--overwrite", set(m_o.overwrite, true)) ||
           Value("--threshold",
                 [this](std::string_view v) {
                     if (v == "auto") return m_o.threshold = Threshold::Automatic, true;
                     if (ParseInt(v, 1, 17, &m_o.thresholdStep)) return m_o.threshold = Threshold::Fixed, true;
                     return Error("--threshold needs a step from 1 (light) to 17 (dark), or auto, not '" +
                                  std::string(v) + "'");
                 }) ||
           Option("--background-clear", set(m_o.backgroundClear, true)) ||
           Value("--bw-mode",
                 [this](std::string_view v) {
                     if (v == "line" || v == "0") return m_o.bwMode = BwMode::LineDrawing, true;
                     if (v == "text" || v == "1") return m_o.bwMode = BwMode::TextAndLine, true;
                     if (v == "halftone" || v == "2") return m_o.bwMode = BwMode::Halftone, true;
                     return Error("--bw-mode needs line, text or halftone, not '" + std::string(v) + "'");
                 }) ||
           Int("--sharpness", 1, 5, &m_o.sharpness, "a step") || Int("--despeckle", 0, 5, &m_o.despeckle, "a level") ||
           Option("--mirror", set(m_o.mirror, true)) || Option("--reverse", set(m_o.reverse, true)) ||
           Value("--zoom",
                 [this](std::string_view v) {
                     if (ParseFloat(v, 25.0f, 400.0f, &m_o.zoomPercent)) return true;
                     return Error("--zoom needs a percentage from 25 to 400, not '" + std::string(v) + "'");
                 }) ||
           Int("--scan-wait", 0, 600, &m_o.scanWaitSeconds, "seconds") ||
           Int("--auto-start", 0, 60, &m_o.autoStartSeconds, "seconds") ||
           Option("--panel", set(m_o.settings, Settings::FromPanel)) ||
           Option("--no-progress", set(m_o.progress, Progress::Off)) || Option("--preview", set(m_o.preview, true)) ||
           Value("--combine", text(&m_o.combine, "--combine")) || Option("--keep-pages", set(m_o.keepPages, true)) ||
           Option("--list-options", set(m_r.command, Command::ListOptions)) ||
           Value("--device-option", [this](std::string_view v) { return DeviceOption(v); }) ||
           Millimetres("-l", 0, &m_o.area.left) || Millimetres("-t", 0, &m_o.area.top) ||
           Millimetres("-x", kLeastExtentMm, &m_o.area.width) || Millimetres("-y", kLeastExtentMm, &m_o.area.height);
}

bool Parser::DeviceOption(std::string_view v) {
    const auto eq = v.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return Error("--device-option needs NAME=VALUE, with a name that --list-options shows, not '" + std::string(v) +
                     "'");
    const std::string_view name = v.substr(0, eq), value = v.substr(eq + 1);
    // What could not be one line of the settings they go into.
    if (name.find_first_of("[]; \t\r\n") != std::string_view::npos)
        return Error("--device-option: '" + std::string(name) + "' is not an option name");
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return Error("--device-option " + std::string(name) + ": the value must be one line");
    m_o.deviceOptions.emplace_back(name, value);
    return true;
}

bool Parser::Millimetres(std::string_view opt, float least, std::optional<double>* field) {
    return Value(opt, [&](std::string_view v) {
        float mm = 0;
        if (ParseFloat(v, least, kMaxAreaMm, &mm)) return *field = mm, true;
        return Error(std::string(opt) + " needs millimetres from " + (least > 0 ? "more than 0" : "0") + " to " +
                     std::to_string(static_cast<int>(kMaxAreaMm)) + ", not '" + std::string(v) + "'");
    });
}

// The document of --combine: its kind from --format or the name; its pages
// are written as Group 4 TIFF, whose data it takes over.
std::string SettleCombine(ScanOptions& o, const Parser& p) {
    if (o.combine.empty()) return o.keepPages ? "--keep-pages goes with --combine" : "";
    if (p.Seen("--format")) {
        if (o.format->imageType == kFormats[7].imageType)
            o.combineKind = StackKind::Pdf;
        else if (o.format->imageType == kFormats[0].imageType)
            o.combineKind = StackKind::Tiff;
        else
            return "--combine makes a PDF or a Group 4 TIFF document: --format pdf or tif";
    } else if (!StackKindOfName(o.combine, &o.combineKind)) {
        return "--combine: name the document .pdf or .tif, or give --format pdf or tif";
    }
    o.format = &kFormats[0];
    return {};
}

// Combinations that the library would silently not do as asked.
std::string CheckCombinations(const ScanOptions& o, const Parser& p) {
    if (o.nameRule == NameRule::Fixed) {
        if (o.name.empty()) return "--fixed-name needs --name";
        if (o.pageCount == PageCount::Continuous || o.pages > 1)
            return "--fixed-name writes one page; leave out --pages and --continuous";
        if (!o.batchList.empty()) return "--fixed-name and --batch exclude each other";
    }
    if (!o.batchList.empty() && (p.Seen("--pages") || p.Seen("--continuous")))
        return "--batch takes the page count from the list; leave out --pages and --continuous";
    if (const std::string why = FileNameProblem(o.name); !o.name.empty() && !why.empty()) return "--name " + why;
    if (o.zoomPercent != 0.0f && p.Seen("--resolution") && o.resolution != 400)
        return "--zoom scans at 400 dpi; leave out --resolution";
    if (o.size.name != "auto" && (o.area.width || o.area.height))
        return "--size and -x, -y both give the size of the scan area; leave one out";
    if (o.bwMode == BwMode::Halftone && (o.backgroundClear || o.despeckle != 0 || o.threshold == Threshold::Automatic))
        return "--bw-mode halftone turns background clearing, despeckling and the automatic threshold off";
    return {};
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine r;
    r.options.format = &kFormats[0];
    Parser parser(r);
    for (int i = 1; i < argc && r.error.empty();) i += parser.Step(argv[i], i + 1 < argc ? argv[i + 1] : nullptr);
    if (r.options.threshold == Threshold::Automatic) r.options.backgroundClear = true;
    r.options.resolutionGiven = parser.Seen("--resolution");
    r.options.thresholdGiven = parser.Seen("--threshold");
    r.options.scanWaitGiven = parser.Seen("--scan-wait");
    for (const std::string_view opt : kScannerOnly)
        if (parser.Seen(opt)) r.options.scannerOnly.emplace_back(opt);
    if (r.error.empty() && r.command == Command::ListOptions && r.options.source.empty())
        r.error = "--list-options needs --source NAME (see --list-sources)";
    if (r.error.empty() && r.command == Command::Scan) r.error = SettleCombine(r.options, parser);
    if (r.error.empty() && r.command == Command::Scan) r.error = CheckCombinations(r.options, parser);
    return r;
}

const std::vector<OutputFormat>& OutputFormats() { return kFormats; }

// Returns the end of a sentence, which the caller puts after its own subject, as in "--name " +
// why. The slash is among the refused characters, so an accepted name stays within the output
// folder.
std::string FileNameProblem(const std::string& name) {
    if (name.empty()) return "is empty";
    if (name.find_first_of(kBadNameChars) != std::string::npos)
        return "'" + name + "' is not a plain file name: it may not hold any of " + std::string(kBadNameChars);
    if (name == "." || name == "..") return "'" + name + "' is not a file name";
    if (name.size() > kMaxName) return "is longer than " + std::to_string(kMaxName) + " characters";
    return {};
}

std::string CheckOutputPath(const ScanOptions& options) {
    const std::string base = options.name.empty() ? "Data001" : options.name;
    // Adds up the longest case in bytes: "/scans" with the name "plan" as .tif gives 6 + 1 + 4 + 7
    // + 4 = 22, or 15 with a fixed name. The separator is counted even if outDir already ends in
    // one. A relative outDir is counted as written, so it should be made absolute first.
    const std::size_t longest = options.outDir.size() + 1 + base.size() +
                                (options.nameRule == NameRule::Fixed ? 0 : kNumberRoom) +
                                std::string_view(options.format->ext).size();
    if (longest > kMaxPath)
        return "the output path " + options.outDir + "/" + base + options.format->ext + " may grow to " +
               std::to_string(longest) + " bytes; the library takes at most " + std::to_string(kMaxPath);
    return {};
}

ScanSetInfo MakeScanSetInfo(const ScanOptions& o, const SizePositions& size) {
    ScanSetInfo info;
    info.strSetName = "vyrscan";
    // Any negative number means the start key: the flag is off and the time is sent as 0 instead
    // of -1.
    info.bAutoStart = o.autoStartSeconds >= 0 ? 1 : 0;
    info.nAutoStartTime = o.autoStartSeconds >= 0 ? o.autoStartSeconds : 0;
    // Zoom replaces the resolution with 400. MakeScanSetData has the same rule, and the two
    // records must agree.
    info.nResolution = o.zoomPercent != 0.0f ? 400 : o.resolution;
    info.nLengthControl = o.lengthControl == LengthControl::Synchro ? 1 : 0;
    info.nImageSize = size.nImageSize;
    info.nImageLength = size.nImageLength;
    // The enum's numbers go into the record as they are, so the values of BwMode must not be
    // renumbered.
    info.nBWMode = static_cast<int>(o.bwMode);
    info.bBackgroundClear = o.backgroundClear ? 1 : 0;
    info.bAutoBright = o.threshold == Threshold::Automatic ? 1 : 0;
    info.nThreshold = o.thresholdStep;
    info.nSharpness = o.sharpness;
    info.bMirror = o.mirror ? 1 : 0;
    info.bReverse = o.reverse ? 1 : 0;
    info.nScanWaitTime = o.scanWaitSeconds;
    info.nDespeckle = o.despeckle;
    info.nZoomMode = 0;  // by percentage
    // Without zoom the record gets a neutral 100 percent and bZoomSelect 0, not the 0 that marks
    // "no zoom" in the options.
    info.fZoomPercent = o.zoomPercent != 0.0f ? o.zoomPercent : 100.0f;
    info.bZoomSelect = o.zoomPercent != 0.0f ? 1 : 0;
    info.bPanelOperation = o.settings == Settings::FromPanel ? 1 : 0;
    return info;
}

ScanSetData MakeScanSetData(const ScanOptions& o) {
    ScanSetData data;
    // "." becomes "./" and "/" stays "/". An empty outDir would turn into the root folder, which
    // is one more reason for --out to refuse an empty value.
    data.strDir = o.outDir.ends_with('/') ? o.outDir : o.outDir + "/";
    data.strName = o.name;
    data.strExt = o.format->ext;
    data.nResolution = o.zoomPercent != 0.0f ? 400 : o.resolution;
    data.bFixedName = o.nameRule == NameRule::Fixed ? 1 : 0;
    // -1 stands for no fixed count. With a batch list this is the default 1, since
    // CheckCombinations refuses a count beside the list.
    data.nScanCount = o.pageCount == PageCount::Continuous ? -1 : o.pages;
    data.strBatchList = o.batchList;
    data.nOffsetTop = o.offsetTopMm;
    data.nOffsetBottom = o.offsetBottomMm;
    data.fZoom = o.zoomPercent != 0.0f ? o.zoomPercent : 100.0f;
    // Zoom is sent only when the host takes part in the panel's settings.
    data.bPanelControl = o.settings == Settings::FromPanel || o.zoomPercent != 0.0f ? 1 : 0;
    return data;
}

int ContinueFlag(const ScanOptions& o) {
    // The batch list is tested on its own because pages is still 1 then, though the list may ask
    // for more.
    return o.pageCount == PageCount::Continuous || o.pages > 1 || !o.batchList.empty() ? 1 : 0;
}
