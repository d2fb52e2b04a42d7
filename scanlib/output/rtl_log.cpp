#include "scanlib/output/rtl_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/base/file.h"
#include "platform/base/local_time.h"
#include "platform/base/paths.h"
#include "platform/base/write_target.h"

std::string RtlLogPath() { return JoinPath(GetSystemDrive(), "VyrScan_rtl.log"); }

void RtlLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list sizing;
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.pop_back();
    }
    va_end(args);
    if (length < 0) return;

    SYSTEMTIME t{};
    GetLocalTime(&t);
    // Never through another user's link in a shared folder, never into a
    // FIFO or device; an entry that can't be written is dropped.
    UniqueFile log = OpenAppendStream(RtlLogPath());
    if (!log) return;
    // The entry leaves in one buffered write at the close (entries are short).
    std::fprintf(log.get(), "%04d/%02d/%02d %02d:%02d:%02d : %s", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                 t.wSecond, text.c_str());
}
