// The Open and Save As dialogs of the previewer.
#include <cstring>
#include <string>
#include <vector>

#include "platform/resource/resource.h"
#include "viewer/app/app.h"
#include "viewer/app/app_state.h"

namespace {

constexpr int kMaxFilterName = 50;
// Filter indices count from 1, so 7 selects the last entry of kOpenFilters, "*.*".
constexpr DWORD kInitialOpenFilter = 7;

struct OpenFilter {
    UINT nameId;
    const char* pattern;
};
constexpr OpenFilter kOpenFilters[] = {{12100, "*.tif"}, {12101, "*.cal"}, {12102, "*.bmp"}, {12103, "*.rtl"},
                                       {12104, "*.pdf"}, {12105, "*.jpg"}, {12106, "*.*"}};

// Name and pattern pairs, each NUL-ended, and the closing NUL.
std::string FilterList(const std::vector<std::pair<std::string, std::string>>& pairs) {
    // One pair of "A" and "*.a" becomes A, NUL, *.a, NUL, NUL. The NULs are appended as
    // characters, since appending "\0" as a string would add nothing.
    std::string list;
    for (const auto& [name, pattern] : pairs) {
        list += name;
        list += '\0';
        list += pattern;
        list += '\0';
    }
    list += '\0';
    return list;
}

// The record only borrows the filter text and the path buffer, so both must outlive the dialog
// call. That is why the callers keep the list in a named variable.
OPENFILENAME FileRecord(HWND hwnd, const std::string& filters, DWORD filterIndex, char* file) {
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.hInstance = g_previewer.languageModule;
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = filterIndex;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_HIDEREADONLY;
    return ofn;
}

// A dialog that refused a path too long for the buffer names it.
void ReportRefusedChoice(HWND hwnd) {
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) ShowPathRefused(hwnd, CommDlgRefusedPath());
}

}  // namespace

bool ChooseOpenPath(HWND hwnd) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const OpenFilter& f : kOpenFilters) {
        char name[kMaxFilterName + 1] = "";
        LoadString(g_previewer.languageModule, f.nameId, name, sizeof name);
        pairs.emplace_back(name, f.pattern);
    }
    const std::string filters = FilterList(pairs);
    char file[MAX_PATH] = "";
    OPENFILENAME ofn = FileRecord(hwnd, filters, kInitialOpenFilter, file);
    if (!GetOpenFileName(&ofn)) {
        ReportRefusedChoice(hwnd);
        return false;
    }
    std::memcpy(g_previewer.filePath, file, sizeof file);
    return true;
}

std::optional<SaveChoice> ChooseSavePath(HWND hwnd) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const SaveFilterEntry& e : SaveFilterList()) pairs.emplace_back(e.name, e.pattern);
    const std::string filters = FilterList(pairs);
    char file[MAX_PATH] = "";
    OPENFILENAME ofn = FileRecord(hwnd, filters, static_cast<DWORD>(InitialSaveFilter(g_previewer.page)), file);
    if (!GetSaveFileName(&ofn)) {
        ReportRefusedChoice(hwnd);
        return std::nullopt;
    }
    return TakeSaveFilter(hwnd, g_previewer.page, static_cast<int>(ofn.nFilterIndex), file);
}
