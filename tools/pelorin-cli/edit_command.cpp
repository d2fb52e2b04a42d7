#include "tools/pelorin-cli/edit_command.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/file.h"
#include "tools/pelorin-cli/cli_support.h"
#include "viewer/edit/edit.h"
#include "viewer/io/save_page.h"

namespace {

struct FormatName {
    const char* name;
    const char* alias;  // the other spelling of the name, or ""
    int filter;         // Save As filter index
    SourceFormat format;
};
constexpr FormatName kFormats[] = {
    {"tif", "tiff", 1, SourceFormat::Tiff},
    {"tif-g3", "tiff-g3", 2, SourceFormat::Tiff},
    {"tif-none", "tiff-none", 3, SourceFormat::Tiff},
    {"cal", "cals", 4, SourceFormat::Cals},
    {"bmp", "", 5, SourceFormat::Bmp},
    {"rtl", "", 6, SourceFormat::Rtl},
    {"pdf", "", 7, SourceFormat::Pdf},
    {"jpg", "jpeg", 8, SourceFormat::Jpeg},
};

const FormatName* FormatNamed(std::string_view name) {
    for (const FormatName& f : kFormats)
        if (name == f.name || (*f.alias != '\0' && name == f.alias)) return &f;
    return nullptr;
}

// The name's extension (after the last dot of its last component), in
// lower case; "" without one.
std::string ExtensionOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(base.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The format a name's extension stands for (Group 4 for a TIFF).
const FormatName* FormatOfExtension(std::string_view path) {
    const std::string ext = ExtensionOf(path);
    if (ext == "tif" || ext == "tiff") return FormatNamed("tif");
    if (ext == "jpg" || ext == "jpeg") return FormatNamed("jpg");
    if (ext == "cal" || ext == "cals") return FormatNamed("cal");
    if (ext == "pdf" || ext == "rtl" || ext == "bmp") return FormatNamed(ext);
    return nullptr;
}

enum class Op { Right, Left, Half, Angle, Deskew, Despeckle, Erase, Undo };

// Which fields count depends on op: angle is in degrees for Angle, n is the speck size for
// Despeckle, and v holds line ends for Deskew or a rectangle for Despeckle and Erase. Apply reads
// wholePage for Despeckle alone.
struct Step {
    Op op;
    double angle = 0;
    std::int32_t n = 0;
    std::int32_t v[4] = {0, 0, 0, 0};  // a rectangle or a line
    bool wholePage = true;
};

struct EditArgs {
    std::string in;
    std::optional<std::string> out;
    const FormatName* to = nullptr;  // null: from OUT's extension, else the loaded format
    std::vector<Step> steps;
};

int Usage(const std::string& why) {
    std::fprintf(stderr, "pelorin-cli edit: %s (see pelorin-cli edit --help)\n", why.c_str());
    return kExitUsage;
}

bool ParseInt(const char* text, long lo, long hi, std::int32_t& out) {
    char* end = nullptr;
    // strtol reports overflow only through errno and does not clear it on success, so an old value
    // would look like an error.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // An empty text leaves end at the start, and "12x" leaves it at the x; both are refused.
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// "A,B,C,D" of integers.
bool ParseFour(const char* text, std::int32_t (&v)[4]) {
    std::string s(text);
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        // The fourth field takes the rest of the text. In "1,2,3,4,5" it is "4,5", which ParseInt
        // refuses at the comma, so extra numbers do not slip through.
        const std::size_t comma = i < 3 ? s.find(',', at) : s.size();
        if (comma == std::string::npos) return false;
        if (!ParseInt(s.substr(at, comma - at).c_str(), -(1L << 30), 1L << 30, v[i])) return false;
        at = comma + 1;
    }
    return true;
}

bool ParseAngle(const char* text, double& degrees) {
    char* end = nullptr;
    errno = 0;
    degrees = std::strtod(text, &end);
    // strtod also reads words such as "inf" and "nan", which the finite test turns away.
    return errno == 0 && end != text && *end == '\0' && std::isfinite(degrees) && std::fabs(degrees) <= 45;
}

// An operation that takes a value; false with the message given.
const char* ParseValueStep(std::string_view flag, const char* value, Step& step) {
    if (flag == "--angle") {
        step.op = Op::Angle;
        return ParseAngle(value, step.angle) ? nullptr : "--angle takes degrees from -45 to 45";
    }
    if (flag == "--deskew-line") {
        step.op = Op::Deskew;
        return ParseFour(value, step.v) ? nullptr : "--deskew-line takes X1,Y1,X2,Y2";
    }
    if (flag == "--despeckle") {
        step.op = Op::Despeckle;
        return ParseInt(value, 1, kMaxSpeckSize, step.n) ? nullptr : "--despeckle takes a size from 1 to 100";
    }
    // Whatever is left is taken as --erase, so a new value option needs its own branch above as
    // well as a place in the list in ParseArgs.
    step.op = Op::Erase;
    step.wholePage = false;
    return ParseFour(value, step.v) ? nullptr : "--erase takes L,T,R,B";
}

std::string ParseArgs(const std::vector<const char*>& args, EditArgs& out) {
    std::vector<CliArg> parsed;
    const std::string split =
        SplitArgs(args, {"-o", "--output", "--to", "--rect", "--angle", "--deskew-line", "--despeckle", "--erase"},
                  {"--rotate-right", "--rotate-left", "--rotate-180", "--undo"}, parsed);
    if (!split.empty()) return split;
    for (const CliArg& a : parsed) {
        Step step{};
        const char* value = a.value ? a.value->c_str() : nullptr;
        if (a.operand) {
            if (!out.in.empty()) return "one FILE only (" + a.name + " is a second)";
            if (a.name.empty()) return "FILE must not be empty";
            out.in = a.name;
        } else if (a.name == "--rotate-right" || a.name == "--rotate-left" || a.name == "--rotate-180" ||
                   a.name == "--undo") {
            step.op = a.name == "--rotate-right"  ? Op::Right
                      : a.name == "--rotate-left" ? Op::Left
                      : a.name == "--undo"        ? Op::Undo
                                                  : Op::Half;
            out.steps.push_back(step);
        } else if (a.name == "-o" || a.name == "--output") {
            // "" or "dir/" would save as ".tif" in that folder.
            if (*value == '\0' || std::string_view(value).back() == '/')
                return a.name + " takes a file name (not an empty one, nor a folder), or - for standard output";
            out.out = value;
        } else if (a.name == "--to") {
            out.to = FormatNamed(value);
            if (out.to == nullptr)
                return "--to takes tif (tiff), tif-g3, tif-none, cal (cals), bmp, rtl, pdf or jpg (jpeg), not " +
                       std::string(value);
        } else if (a.name == "--rect") {
            if (out.steps.empty() || out.steps.back().op != Op::Despeckle || !out.steps.back().wholePage)
                return "--rect follows --despeckle N";
            if (!ParseFour(value, out.steps.back().v)) return "--rect takes L,T,R,B";
            out.steps.back().wholePage = false;
        } else {
            if (const char* why = ParseValueStep(a.name, value, step)) return why;
            out.steps.push_back(step);
        }
    }
    if (out.in.empty()) return "FILE is missing";
    if (!out.out) return "-o OUT is missing";
    return {};
}

// One operation on the page; a message when it could not be done.
const char* Apply(const Step& s, PageImage& page, UndoCopy& undo) {
    const std::int32_t* v = s.v;
    switch (s.op) {
        case Op::Right:
            return RotateRight90(page, undo) ? nullptr : "not enough memory to turn the page";
        case Op::Left:
            return RotateLeft90(page, undo) ? nullptr : "not enough memory to turn the page";
        case Op::Half:
            return Rotate180(page, undo) ? nullptr : "not enough memory to turn the page";
        case Op::Angle:
            // The option is in degrees, the rotation in radians. The deskew angle below is passed
            // on as it comes.
            return RotateByAngle(page, undo, s.angle * kRadiansPerDegree) ? nullptr : "not enough memory to turn the page";
        case Op::Deskew: {
            const std::optional<double> a = DeskewLineAngle(v[0], v[1], v[2], v[3]);
            if (!a) return "the deskew line must not be level or upright";
            return RotateByAngle(page, undo, *a) ? nullptr : "not enough memory to turn the page";
        }
        case Op::Despeckle:
            // The page size is read when the step runs, so after a quarter turn it is that of the
            // turned page.
            if (s.wholePage) return Despeckle(page, undo, s.n, 0, 0, page.width, page.height) ? nullptr : "not enough memory";
            return Despeckle(page, undo, s.n, v[0], v[1], v[2], v[3]) ? nullptr : "not enough memory";
        case Op::Erase:
            return EraseArea(page, undo, v[0], v[1], v[2], v[3]) ? nullptr : "not enough memory";
        case Op::Undo:
            // A negative result is the only one that counts as failure here.
            return RestoreUndoCopy(page, undo) >= 0 ? nullptr : "there is nothing to undo";
    }
    return nullptr;
}

}  // namespace

namespace {

// The page saved to a file of a private folder, then copied to standard
// output: the savers write files by name, renamed into place.
int SaveToStandardOutput(const PageImage& page, const std::string& extension) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp != nullptr && *tmp == '/' ? std::string(tmp) : std::string("/tmp")) + "/pelorin-cli-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        std::fprintf(stderr, "pelorin-cli: cannot make a folder for the page in %s: %s\n",
                     tmp != nullptr && *tmp == '/' ? tmp : "/tmp", std::strerror(errno));
        return kExitOutput;
    }
    const std::string path = dir + "/page." + extension;
    int status = 0;
    if (SavePage(nullptr, page, path.c_str()) != 0) {
        ReportBoxes("standard output");
        status = kExitOutput;
    } else if (UniqueFile in{std::fopen(path.c_str(), "rb")}) {
        char buffer[1 << 16];
        std::size_t n = 0;
        while (status == 0 && (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
            if (std::fwrite(buffer, 1, n, stdout) != n) status = kExitOutput;
        if (status == 0 && (std::ferror(in.get()) || std::fflush(stdout) != 0)) status = kExitOutput;
        if (status != 0) std::fprintf(stderr, "pelorin-cli: cannot write standard output: %s\n", std::strerror(errno));
    } else {
        std::fprintf(stderr, "pelorin-cli: cannot read back %s: %s\n", path.c_str(), std::strerror(errno));
        status = kExitOutput;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return status;
}

const char* ExtensionOfFormat(SourceFormat format) {
    switch (format) {
        case SourceFormat::Tiff:
            return "tif";
        case SourceFormat::Cals:
            return "cal";
        case SourceFormat::Bmp:
            return "bmp";
        case SourceFormat::Rtl:
            return "rtl";
        case SourceFormat::Pdf:
            return "pdf";
        case SourceFormat::Jpeg:
            return "jpg";
    }
    return "tif";
}

}  // namespace

int Edit(const std::vector<const char*>& args) {
    EditArgs a;
    if (const std::string why = ParseArgs(args, a); !why.empty()) return Usage(why);
    const bool toStdout = *a.out == "-" || *a.out == "/dev/stdout";
    // Without --to, a known extension of OUT names the format.
    const FormatName* format = a.to != nullptr ? a.to : toStdout ? nullptr : FormatOfExtension(*a.out);
    CliHost host;
    PageImage page;
    ViewState view;
    if (!Load(a.in.c_str(), host, page, view)) return kExitLoad;
    UndoCopy undo;
    for (const Step& s : a.steps)
        if (const char* why = Apply(s, page, undo)) {
            std::fprintf(stderr, "pelorin-cli: %s: %s\n", a.in.c_str(), why);
            return kExitOperation;
        }
    const std::string target = toStdout ? "page" : *a.out;
    std::optional<std::string> path;
    if (format != nullptr) {
        const std::optional<SaveChoice> choice = TakeSaveFilter(nullptr, page, format->filter, target);
        if (choice) {
            ApplySaveChoice(page, *choice);
            path = choice->path;
            // A name that already ends in one of the format's extensions
            // (".tiff", ".jpeg", ".cals") is kept as it is.
            const FormatName* named = FormatOfExtension(target);
            if (named != nullptr && named->format == format->format) path = target;
        }
    } else {
        path = WithSaveExtension(target, page.format);
    }
    if (!path) {
        ReportBoxes(toStdout ? "standard output" : a.out->c_str());
        return kExitOutput;
    }
    if (toStdout) return SaveToStandardOutput(page, ExtensionOfFormat(page.format));
    if (SavePage(nullptr, page, path->c_str()) != 0) {
        ReportBoxes(path->c_str());
        return kExitOutput;
    }
    std::printf("%s\n", path->c_str());
    return 0;
}
