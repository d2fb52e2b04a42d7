// The common Open and Save As dialogs: the record checked, the filter list
// read, the choice asked of the backend and written back.
#include <algorithm>
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace {

// At most this many filter pairs are read from the list.
constexpr int kMaxFilters = 64;
constexpr std::size_t kMaxFilterText = 1024;

std::string BoundedString(const char* p) {
    const void* end = std::memchr(p, '\0', kMaxFilterText);
    return std::string(p, end != nullptr ? static_cast<const char*>(end) : p + kMaxFilterText);
}

std::vector<std::pair<std::string, std::string>> ReadFilters(const char* list) {
    std::vector<std::pair<std::string, std::string>> filters;
    if (list == nullptr) return filters;
    const char* p = list;
    while (*p != '\0' && filters.size() < kMaxFilters) {
        std::string name = BoundedString(p);
        p += name.size() + 1;
        std::string pattern = BoundedString(p);
        p += pattern.size() + 1;
        const bool last = pattern.empty();
        filters.emplace_back(std::move(name), std::move(pattern));
        if (last) break;
    }
    return filters;
}

struct DialogError {
    DWORD code = 0;
    std::string refusedPath;
};
thread_local DialogError t_lastError;

BOOL Fail(DWORD code, std::string refusedPath = {}) {
    t_lastError = {code, std::move(refusedPath)};
    return 0;
}

BOOL RunFileDialog(OPENFILENAME* ofn, bool save) {
    t_lastError = {};
    if (ofn == nullptr || ofn->lStructSize != sizeof(OPENFILENAME) || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0)
        return Fail(CDERR_STRUCTSIZE);
    FileDialogRequest request;
    request.save = save;
    request.owner = ofn->hwndOwner;
    if (ofn->lpstrTitle != nullptr) request.title = BoundedString(ofn->lpstrTitle);
    request.filters = ReadFilters(ofn->lpstrFilter);
    request.filterIndex = ofn->nFilterIndex;
    request.initialName = std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    const bool ownerWasEnabled = IsWindowEnabled(ofn->hwndOwner) != 0;
    if (ownerWasEnabled) EnableWindow(ofn->hwndOwner, FALSE);
    std::optional<FileDialogChoice> choice = CurrentUiBackend().ChooseFile(request);
    if (ownerWasEnabled) EnableWindow(ofn->hwndOwner, TRUE);
    if (!choice || choice->path.empty()) return 0;
    // A path that does not fit the caller's buffer (or the record's offsets)
    // is refused, never cut: a shorter path names another file.
    if (choice->path.size() >= ofn->nMaxFile || choice->path.size() > 0xFFFE)
        return Fail(FNERR_BUFFERTOOSMALL, choice->path);
    std::memcpy(ofn->lpstrFile, choice->path.c_str(), choice->path.size() + 1);
    const std::string& path = choice->path;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    ofn->nFileOffset = static_cast<WORD>(nameStart);
    // Without a dot in the name the extension is the empty text at its end.
    ofn->nFileExtension =
        static_cast<WORD>(dot != std::string::npos && dot >= nameStart ? dot + 1 : path.size());
    if (!request.filters.empty())
        ofn->nFilterIndex = std::clamp<DWORD>(choice->filterIndex, 1, static_cast<DWORD>(request.filters.size()));
    return 1;
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return RunFileDialog(ofn, true); }
DWORD CommDlgExtendedError() { return t_lastError.code; }
std::string CommDlgRefusedPath() { return t_lastError.refusedPath; }
