/*
 * Maps the Windows module calls onto the dynamic loader. LoadLibrary registers a module and runs
 * its DllMain if it has one; later loads of the same library only raise a count, and the
 * FreeLibrary that brings it to 0 runs DllMain again and unloads. Lookups by name and by ordinal
 * both end in OwnSymbol, which refuses symbols of dependencies. One lock covers the table of
 * modules, and handles are checked against it before use.
 */
#include "platform/base/module.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <map>
#include <mutex>

struct ModuleHandle {
    void* dl = nullptr;
    std::string path;
    int refs = 0;
};

namespace {

// Recursive, because DllMain runs with the lock held and may itself load modules or look up
// symbols on the same thread.
std::recursive_mutex g_moduleMutex;
std::map<void*, ModuleHandle*> g_modules;  // by dlopen handle
// Written only when LoadLibrary fails and not cleared on success, so read it right after a
// failure.
thread_local std::string t_lastError;

// Call with the lock held. Handles are compared with the table's values and not followed, so a
// stale one is refused.
bool Live(HMODULE m) {
    for (const auto& [dl, handle] : g_modules)
        if (handle == m) return true;
    return false;
}

// dlsym also searches a module's dependencies; an entry counts only when it
// lives in the module itself.
void* OwnSymbol(void* dl, const char* name) {
    void* sym = ::dlsym(dl, name);
    if (sym == nullptr) return nullptr;
    link_map* map = nullptr;
    Dl_info info{};
    if (::dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || ::dladdr(sym, &info) == 0)
        return nullptr;
    // l_addr is the load offset, which equals the base address for a library linked at 0; for
    // others the file names are compared instead.
    return reinterpret_cast<std::uintptr_t>(info.dli_fbase) == map->l_addr ||
                   (info.dli_fname != nullptr && map->l_name != nullptr &&
                    std::strcmp(info.dli_fname, map->l_name) == 0)
               ? sym
               : nullptr;
}

}  // namespace

HMODULE LoadLibrary(const char* path) {
    if (path == nullptr || *path == '\0') {
        t_lastError = "no module name";
        return nullptr;
    }
    std::lock_guard lock(g_moduleMutex);
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the module's symbols from resolving those of libraries loaded later.
    void* dl = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
        const char* err = ::dlerror();
        t_lastError = err != nullptr ? err : "cannot load module";
        return nullptr;
    }
    // dlopen returns the same handle for a library already loaded, even through another path, so
    // this finds it and DllMain isn't run twice.
    auto it = g_modules.find(dl);
    if (it != g_modules.end()) {
        ::dlclose(dl);  // our own count stands for the extra reference
        ++it->second->refs;
        return it->second;
    }
    auto* module = new ModuleHandle{dl, path, 1};
    // Registered before DllMain runs, so the module can already use its own handle there.
    g_modules[dl] = module;
    if (auto main = reinterpret_cast<DllMainProc>(OwnSymbol(dl, "DllMain"))) {
        // A 0 from DllMain undoes the registration and the load. A module without DllMain counts
        // as started.
        if (main(module, DLL_PROCESS_ATTACH, nullptr) == 0) {
            g_modules.erase(dl);
            delete module;
            ::dlclose(dl);
            t_lastError = std::string(path) + ": the module refused to start";
            return nullptr;
        }
    }
    return module;
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard lock(g_moduleMutex);
    if (!Live(module)) return 0;
    // After two loads the first call only lowers the count to 1; the second unloads.
    if (--module->refs > 0) return 1;
    // Runs while the module is still registered and mapped, so its handle works until DllMain
    // returns.
    if (auto main = reinterpret_cast<DllMainProc>(OwnSymbol(module->dl, "DllMain")))
        main(module, DLL_PROCESS_DETACH, nullptr);
    g_modules.erase(module->dl);
    ::dlclose(module->dl);
    delete module;
    return 1;
}

void* GetProcAddress(HMODULE module, const char* name) {
    std::lock_guard lock(g_moduleMutex);
    if (!Live(module) || name == nullptr) return nullptr;
    return OwnSymbol(module->dl, name);
}

void* GetProcAddress(HMODULE module, WORD ordinal) {
    std::lock_guard lock(g_moduleMutex);
    if (!Live(module) || ordinal == 0) return nullptr;
    // The module exports a null-terminated array of names, and ordinal n is the nth of them,
    // counted from 1. An ordinal past the end gives null.
    auto table = static_cast<const char* const*>(OwnSymbol(module->dl, kExportOrdinalTable));
    if (table == nullptr) return nullptr;
    // The table is the module's own; walk it only as far as its terminator.
    for (WORD i = 1; *table != nullptr; ++i, ++table)
        if (i == ordinal) return OwnSymbol(module->dl, *table);
    return nullptr;
}

std::string GetModuleFileName(HMODULE module) {
    std::lock_guard lock(g_moduleMutex);
    // The path is the one given at the first load, as it was written.
    return Live(module) ? module->path : std::string();
}

std::string GetLastModuleError() { return t_lastError; }
