// Load and unload of the library: the language resource module comes from
// the process's current directory, and without it the load fails.
#include <dlfcn.h>

#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/vyrtwain.h"

// A result of 0 on attach makes the load fail.
extern "C" __attribute__((visibility("default"))) BOOL DllMain(HMODULE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        HINSTANCE resources = CCommonFunc::SelectResource(GetCurrentDirectory().c_str());
        if (resources == nullptr) {
            // The text is written out here because no resource module is there to supply it.
            MessageBox(nullptr, "Can't find a resource dll.", "VyrTwain.dll", MB_OK | MB_ICONERROR);
            return 0;
        }
        SetCurrentResourceModule(resources);
        return 1;
    }
    if (reason == DLL_PROCESS_DETACH) {
        if (HINSTANCE current = GetCurrentResourceModule()) {
            // The current module is cleared before it is freed, so that no later lookup finds a
            // freed one.
            SetCurrentResourceModule(nullptr);
            FreeResourceModule(current);
        }
    }
    return 1;
}

// Finds the library's own path from the address of this function and loads it by that path. Each
// handle obtained is to be given back through UnloadVyrTwain.
HMODULE LoadVyrTwain() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LoadVyrTwain), &info) == 0 || info.dli_fname == nullptr) return nullptr;
    return LoadLibrary(info.dli_fname);
}

void UnloadVyrTwain(HMODULE library) {
    if (library != nullptr) FreeLibrary(library);
}
