#include "tools/pelorin-cli/cli_support.h"

#include <algorithm>
#include <cstdio>

#include "platform/resource/resource.h"
#include "platform/win/message_box.h"

namespace {

constexpr UINT kIdsOutOfMemory = 9007;

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

std::string SplitArgs(const std::vector<const char*>& args, const std::vector<std::string_view>& valued,
                      const std::vector<std::string_view>& flags, std::vector<CliArg>& out) {
    const auto among = [](const std::vector<std::string_view>& names, std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (!options || a.size() < 2 || a[0] != '-') {
            out.push_back({std::string(a), std::nullopt, true});
            continue;
        }
        const std::size_t equals = a.find('=');
        const std::string_view name = a.substr(0, equals);
        if (among(flags, name) && equals == std::string_view::npos) {
            out.push_back({std::string(name), std::nullopt, false});
        } else if (among(valued, name)) {
            if (equals != std::string_view::npos) {
                out.push_back({std::string(name), std::string(a.substr(equals + 1)), false});
            } else if (i + 1 < args.size()) {
                out.push_back({std::string(name), std::string(args[++i]), false});
            } else {
                return std::string(name) + " needs a value";
            }
        } else if (among(flags, name)) {
            return std::string(name) + " takes no value";
        } else {
            return "unknown option " + std::string(a);
        }
    }
    return {};
}

std::string CliText(UINT id) { return Trimmed(FindString(GetCurrentResourceModule(), id).value_or("")); }

// Falls back to a built-in text, so the error is never printed as an empty line when the resource
// is absent.
void CliHost::RaiseErrorDialog() {
    const std::string text = CliText(kIdsOutOfMemory);
    std::fprintf(stderr, "pelorin-cli: %s\n", text.empty() ? "not enough memory" : text.c_str());
}

std::vector<std::string> ReportBoxes(const char* path) {
    std::vector<std::string> texts;
    for (const MessageBoxRecord& box : TakeShownMessageBoxes()) {
        std::string text = Trimmed(box.request.text);
        // A save box gives the reason in a paragraph of its own: one line here.
        for (std::size_t at; (at = text.find("\n\n")) != std::string::npos;) text.replace(at, 2, ": ");
        if (text.empty()) text = "the file was not loaded (" + box.request.caption + ")";
        std::fprintf(stderr, "pelorin-cli: %s: %s\n", path, text.c_str());
        texts.push_back(text);
    }
    return texts;
}

void CliHost::Refused(const std::string& text, const std::string& reason) {
    refusal = Trimmed(reason.empty() ? text : reason);
}

namespace {

// The box of a refusal says more than one line should: the line gives
// what the refusal said, the other boxes their texts.
bool Reported(bool loaded, const char* path, CliHost& host) {
    if (!loaded && !host.refusal.empty()) {
        TakeShownMessageBoxes();
        std::fprintf(stderr, "pelorin-cli: %s: %s\n", path, host.refusal.c_str());
        return false;
    }
    host.warnings = ReportBoxes(path);
    return loaded;
}

}  // namespace

bool Load(const char* path, CliHost& host, PageImage& page, ViewState& view) {
    host.refusal.clear();
    return Reported(LoadPage(host, page, view, path), path, host);
}

bool Inspect(const char* path, CliHost& host, PageImage& page, ViewState& view) {
    host.refusal.clear();
    return Reported(InspectPage(host, page, view, path), path, host);
}
