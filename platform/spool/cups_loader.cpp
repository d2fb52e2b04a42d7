/*
 * Finds the CUPS module beside the library holding this code, loads it on the first request for
 * queues and forwards every request to its single entry point. A failed load is reported once on
 * stderr and leaves an empty list for the rest of the process, since the loaded state is kept in a
 * function-local static.
 */
#include "platform/spool/cups_loader.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/base/paths.h"

CupsModule::CupsModule(const std::string& path) {
    // RTLD_NOW makes an unresolved libcups symbol fail here, where it is reported, and not in a
    // later call.
    void* dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl != nullptr) m_queues = reinterpret_cast<CupsQueuesProc>(::dlsym(dl, kCupsQueuesEntry));
    if (m_queues != nullptr) return;
    // dlerror's text names the file already.
    if (const char* why = ::dlerror(); why != nullptr)
        std::fprintf(stderr, "CUPS queues not listed: %s\n", why);
    else
        std::fprintf(stderr, "CUPS queues not listed: %s: no %s\n", path.c_str(), kCupsQueuesEntry);
}

std::vector<PrinterEntry> CupsModule::Queues() const {
    std::vector<PrinterEntry> out;
    if (m_queues != nullptr) m_queues(&out);
    return out;
}

std::string CupsModulePath() {
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&CupsModulePath), &self) == 0 || self.dli_fname == nullptr)
        return kCupsModuleFile;
    return JoinPath(SplitPath(self.dli_fname).dir, kCupsModuleFile);
}

std::vector<PrinterEntry> CupsQueues() {
    // Loaded once, by the first caller; libcups stays out of start-up.
    static const CupsModule module(CupsModulePath());
    return module.Queues();
}
