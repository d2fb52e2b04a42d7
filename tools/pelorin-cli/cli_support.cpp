#include "tools/pelorin-cli/cli_support.h"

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

std::string CliText(UINT id) { return Trimmed(FindString(GetCurrentResourceModule(), id).value_or("")); }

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

bool Load(const char* path, CliHost& host, PageImage& page, ViewState& view) {
    const bool loaded = LoadPage(host, page, view, path);
    host.warnings = ReportBoxes(path);
    return loaded;
}

bool Inspect(const char* path, CliHost& host, PageImage& page, ViewState& view) {
    const bool loaded = InspectPage(host, page, view, path);
    host.warnings = ReportBoxes(path);
    return loaded;
}
