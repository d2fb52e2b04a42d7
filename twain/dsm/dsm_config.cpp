#include <strings.h>

#include <cstdarg>
#include <cstdio>

#include "platform/base/environment.h"
#include "platform/base/profile.h"
#include "twain/dsm/dsm_state.h"
#include "twain/dsm/source_registry.h"

void DsmNote(const char* format, ...) {
    const auto debug = GetEnv("VYR_DSM_DEBUG");
    if (!debug || debug->empty() || *debug == "0") return;
    std::va_list args;
    va_start(args, format);
    std::fputs("Twain_32: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

DsmFaults ReadDsmFaults() {
    DsmFaults faults;
    const auto path = GetEnv("VYR_DSM_CONFIG");
    if (!path || path->empty()) return faults;
    const auto value = IniFile::Load(*path).Get("Faults", "EndOfList");
    if (!value || value->empty() || ::strcasecmp(value->c_str(), "normal") == 0) return faults;
    if (::strcasecmp(value->c_str(), "never") == 0)
        faults.endOfList = EndOfListFault::Never;
    else if (::strcasecmp(value->c_str(), "repeat") == 0)
        faults.endOfList = EndOfListFault::Repeat;
    else
        DsmNote("%s: [Faults] EndOfList=%s is not normal, never or repeat; normal used", path->c_str(), value->c_str());
    return faults;
}
