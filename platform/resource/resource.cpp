/*
 * Loads resource modules and answers lookups in them. A file is read whole under a size limit,
 * parsed, refused when it holds nothing, and registered as a live handle that the caller owns
 * until FreeResourceModule. Failures leave their message in a per-thread string. The registry is
 * guarded by a mutex and the current module is an atomic pointer, but lookups take no lock, so a
 * module must not be freed while another thread still reads it.
 */
#include "platform/resource/resource.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "platform/base/file.h"
#include "platform/resource/resource_module.h"
#include "platform/resource/resource_parser.h"

namespace {

thread_local std::string t_lastError;

std::atomic<HINSTANCE> g_currentModule{nullptr};

// Every module handed out and not yet freed, so that a stale or foreign
// handle given to FreeResourceModule is refused instead of deleted.
std::mutex g_liveMutex;
// Touched only under g_liveMutex.
std::unordered_set<HINSTANCE> g_liveModules;

// Ownership passes from the unique_ptr to the raw handle here; from then on only
// FreeResourceModule deletes the module.
HINSTANCE Register(std::unique_ptr<ResourceModule> module) {
    std::lock_guard lock(g_liveMutex);
    HINSTANCE handle = module.release();
    g_liveModules.insert(handle);
    return handle;
}

// Reads at most one byte past the limit, so that a larger file (or an endless
// device) is recognised without reading it all.
bool ReadCapped(const char* path, std::string& out, std::string& error) {
    UniqueFile file(std::fopen(path, "rb"));
    if (!file) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    char chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        out.append(chunk, n);
        if (out.size() > kMaxResourceFileBytes) {
            error = "file larger than 4 MiB";
            return false;
        }
        // A short read means end of file or an error; the ferror test after the loop tells them
        // apart.
        if (n < sizeof chunk) break;
    }
    if (std::ferror(file.get())) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

template <typename Map>
const typename Map::mapped_type* FindIn(const Map& map, UINT id) {
    // The returned pointer stays valid until the module is freed, as std::map does not move its
    // elements and no lookup changes the map.
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

HINSTANCE ParseResourceModule(std::string_view text, std::string_view nameForErrors) {
    ParseResult result = ParseResourceText(text, nameForErrors);
    if (!result.module) {
        t_lastError = std::move(result.error);
        return nullptr;
    }
    // A module without a single resource would show every box blank.
    const ResourceModule& m = *result.module;
    if (m.strings.empty() && m.menus.empty() && m.accelerators.empty() && m.dialogs.empty() && m.icons.empty() &&
        m.bitmaps.empty()) {
        t_lastError = std::string(nameForErrors) + ": the module holds no resources";
        return nullptr;
    }
    return Register(std::move(result.module));
}

HINSTANCE LoadResourceModule(const char* path) {
    if (path == nullptr) {
        t_lastError = "(null): no path";
        return nullptr;
    }
    std::string text, error;
    if (!ReadCapped(path, text, error)) {
        t_lastError = std::string(path) + ": " + error;
        return nullptr;
    }
    return ParseResourceModule(text, path);
}

std::string GetLastResourceError() { return t_lastError; }

BOOL FreeResourceModule(HINSTANCE module) {
    {
        // Erasing under the lock lets just one of several concurrent calls with the same handle go
        // on to the delete. The handle is only compared, not dereferenced, until it is known to be
        // live.
        std::lock_guard lock(g_liveMutex);
        if (module == nullptr || g_liveModules.erase(module) == 0) return 0;
    }
    HINSTANCE expected = module;
    // Clears the current module only if it is still this one, and before the delete, so that later
    // calls do not fetch a dead handle.
    g_currentModule.compare_exchange_strong(expected, nullptr);
    delete module;
    return 1;
}

HINSTANCE GetCurrentResourceModule() { return g_currentModule.load(std::memory_order_acquire); }

void SetCurrentResourceModule(HINSTANCE module) { g_currentModule.store(module, std::memory_order_release); }

int LoadString(HINSTANCE module, UINT id, char* buffer, int bufferSize) {
    if (buffer == nullptr || bufferSize <= 0) return 0;
    buffer[0] = '\0';
    if (module == nullptr) return 0;
    const std::string* s = FindIn(module->strings, id);
    if (s == nullptr) return 0;
    // With bufferSize 3 and the three bytes 61 C3 A9, n starts at 2; byte 2 is a continuation
    // byte, so n drops to 1 and only "a" is copied.
    std::size_t n = std::min(s->size(), static_cast<std::size_t>(bufferSize) - 1);
    // Cut before a character that does not fit whole (the text is valid UTF-8).
    if (n < s->size())
        while (n > 0 && (static_cast<unsigned char>((*s)[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, s->data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

std::optional<std::string> FindString(HINSTANCE module, UINT id) {
    if (module == nullptr) return std::nullopt;
    const std::string* s = FindIn(module->strings, id);
    if (s == nullptr) return std::nullopt;
    return *s;
}

const Menu* FindMenu(HINSTANCE module, UINT id) { return module ? FindIn(module->menus, id) : nullptr; }

const AcceleratorTable* FindAccelerators(HINSTANCE module, UINT id) {
    return module ? FindIn(module->accelerators, id) : nullptr;
}

const DialogTemplate* FindDialog(HINSTANCE module, UINT id) { return module ? FindIn(module->dialogs, id) : nullptr; }

const ImageResource* FindIcon(HINSTANCE module, UINT id) { return module ? FindIn(module->icons, id) : nullptr; }

const ImageResource* FindBitmap(HINSTANCE module, UINT id) { return module ? FindIn(module->bitmaps, id) : nullptr; }

std::string_view MenuItem::Label() const {
    const std::string_view t = text;
    // Without a tab, find gives npos and the whole text is the label. "Save\tCtrl+S" splits into
    // "Save" and "Ctrl+S"; both views point into text and last only as long as it does.
    return t.substr(0, t.find('\t'));
}

std::string_view MenuItem::Shortcut() const {
    const std::string_view t = text;
    const std::size_t tab = t.find('\t');
    return tab == std::string_view::npos ? std::string_view() : t.substr(tab + 1);
}

const DialogControl* DialogTemplate::FindControl(int controlId) const {
    // Controls with the id IDC_STATIC may repeat in a dialog; the first in file order is returned.
    for (const auto& c : controls)
        if (c.id == controlId) return &c;
    return nullptr;
}
