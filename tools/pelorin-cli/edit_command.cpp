#include "tools/pelorin-cli/edit_command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "tools/pelorin-cli/cli_support.h"
#include "viewer/edit/edit.h"
#include "viewer/io/save_page.h"

namespace {

struct FormatName {
    const char* name;
    int filter;  // Save As filter index
};
constexpr FormatName kFormats[] = {{"tif", 1}, {"tif-g3", 2}, {"tif-none", 3}, {"cal", 4},
                                   {"bmp", 5}, {"rtl", 6},    {"pdf", 7},      {"jpg", 8}};

enum class Op { Right, Left, Half, Angle, Deskew, Despeckle, Erase, Undo };

struct Step {
    Op op;
    double angle = 0;
    std::int32_t n = 0;
    std::int32_t v[4] = {0, 0, 0, 0};  // a rectangle or a line
    bool wholePage = true;
};

struct EditArgs {
    const char* in = nullptr;
    const char* out = nullptr;
    int filter = 0;  // 0: the loaded format
    std::vector<Step> steps;
};

int Usage(const char* why) {
    std::fprintf(stderr, "pelorin-cli edit: %s (see pelorin-cli --help)\n", why);
    return 2;
}

bool ParseInt(const char* text, long lo, long hi, std::int32_t& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// "A,B,C,D" of integers.
bool ParseFour(const char* text, std::int32_t (&v)[4]) {
    std::string s(text);
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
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
    step.op = Op::Erase;
    step.wholePage = false;
    return ParseFour(value, step.v) ? nullptr : "--erase takes L,T,R,B";
}

const char* ParseArgs(const std::vector<const char*>& args, EditArgs& out) {
    out.in = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        const char* value = i + 1 < args.size() ? args[i + 1] : nullptr;
        Step step{};
        if (a == "--rotate-right" || a == "--rotate-left" || a == "--rotate-180" || a == "--undo") {
            step.op = a == "--rotate-right" ? Op::Right : a == "--rotate-left" ? Op::Left : a == "--undo" ? Op::Undo : Op::Half;
            out.steps.push_back(step);
            continue;
        }
        if (value == nullptr) return "an option lacks its value";
        ++i;
        if (a == "-o") {
            // "" or "dir/" would save as ".tif" in that folder.
            if (*value == '\0' || std::string_view(value).back() == '/')
                return "-o takes a file name (not an empty one, nor a folder)";
            out.out = value;
        } else if (a == "--to") {
            out.filter = 0;
            for (const FormatName& f : kFormats)
                if (std::strcmp(f.name, value) == 0) out.filter = f.filter;
            if (out.filter == 0) return "--to takes tif, tif-g3, tif-none, cal, bmp, rtl, pdf or jpg";
        } else if (a == "--rect") {
            if (out.steps.empty() || out.steps.back().op != Op::Despeckle || !out.steps.back().wholePage)
                return "--rect follows --despeckle N";
            if (!ParseFour(value, out.steps.back().v)) return "--rect takes L,T,R,B";
            out.steps.back().wholePage = false;
        } else if (a == "--angle" || a == "--deskew-line" || a == "--despeckle" || a == "--erase") {
            if (const char* why = ParseValueStep(a, value, step)) return why;
            out.steps.push_back(step);
        } else {
            return "unknown option";
        }
    }
    return out.out == nullptr ? "-o OUT is missing" : nullptr;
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
            return RotateByAngle(page, undo, s.angle * kRadiansPerDegree) ? nullptr : "not enough memory to turn the page";
        case Op::Deskew: {
            const std::optional<double> a = DeskewLineAngle(v[0], v[1], v[2], v[3]);
            if (!a) return "the deskew line must not be level or upright";
            return RotateByAngle(page, undo, *a) ? nullptr : "not enough memory to turn the page";
        }
        case Op::Despeckle:
            if (s.wholePage) return Despeckle(page, undo, s.n, 0, 0, page.width, page.height) ? nullptr : "not enough memory";
            return Despeckle(page, undo, s.n, v[0], v[1], v[2], v[3]) ? nullptr : "not enough memory";
        case Op::Erase:
            return EraseArea(page, undo, v[0], v[1], v[2], v[3]) ? nullptr : "not enough memory";
        case Op::Undo:
            return RestoreUndoCopy(page, undo) >= 0 ? nullptr : "there is nothing to undo";
    }
    return nullptr;
}

}  // namespace

int Edit(const std::vector<const char*>& args) {
    EditArgs a;
    if (const char* why = ParseArgs(args, a)) return Usage(why);
    CliHost host;
    PageImage page;
    ViewState view;
    if (!Load(a.in, host, page, view)) return 1;
    UndoCopy undo;
    for (const Step& s : a.steps)
        if (const char* why = Apply(s, page, undo)) {
            std::fprintf(stderr, "pelorin-cli: %s: %s\n", a.in, why);
            return 1;
        }
    std::optional<std::string> path;
    if (a.filter > 0) {
        const std::optional<SaveChoice> choice = TakeSaveFilter(nullptr, page, a.filter, a.out);
        if (choice) {
            ApplySaveChoice(page, *choice);
            path = choice->path;
        }
    } else {
        path = WithSaveExtension(a.out, page.format);
    }
    if (!path || SavePage(nullptr, page, path->c_str()) != 0) {
        ReportBoxes(path ? path->c_str() : a.out);
        return 1;
    }
    std::printf("%s\n", path->c_str());
    return 0;
}
