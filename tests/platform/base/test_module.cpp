// A loadable module for the loader tests.
#include <cstdlib>

#include "platform/base/module.h"

extern "C" {

// The accessors below hand out the addresses of these counters, so a test can watch them change
// without another call.
int g_attachCount = 0;
int g_detachCount = 0;

__attribute__((visibility("default"))) BOOL DllMain(HMODULE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        // A refusal returns before the count, so g_attachCount holds accepted loads only.
        if (std::getenv("VYR_TEST_MODULE_REFUSE") != nullptr) return 0;
        ++g_attachCount;
    } else if (reason == DLL_PROCESS_DETACH) {
        ++g_detachCount;
    }
    return 1;
}

__attribute__((visibility("default"))) int Answer() { return 42; }
__attribute__((visibility("default"))) int Twice(int v) { return 2 * v; }
__attribute__((visibility("default"))) int* AttachCount() { return &g_attachCount; }
__attribute__((visibility("default"))) int* DetachCount() { return &g_detachCount; }

// A const array is local to its file by default; this extern declaration makes it visible to the
// loader. Position gives the ordinal, starting at 1, and the null entry ends the table.
__attribute__((visibility("default"))) extern const char* const VyrExportOrdinals[];
const char* const VyrExportOrdinals[] = {"Answer", "Twice", nullptr};
}
