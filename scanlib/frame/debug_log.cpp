// The debug log: one entry per call, appended to VyrScan.log on the system
// drive, each opened and closed again so that threads may interleave whole
// entries.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/base/file.h"
#include "platform/base/local_time.h"
#include "platform/base/write_target.h"
#include "scanlib/frame/common_func.h"

void CCommonFunc::WriteLog(const char* format, ...) {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char line[1024];
    int stamp = std::snprintf(line, sizeof line, "%04d/%02d/%02d %02d:%02d:%02d : ", t.wYear, t.wMonth, t.wDay, t.wHour,
                              t.wMinute, t.wSecond);
    if (stamp < 0) return;

    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int text = std::vsnprintf(line + stamp, sizeof line - static_cast<std::size_t>(stamp), format, args);
    va_end(args);

    // An entry longer than the line buffer is written whole rather than cut.
    std::string entry;
    if (text >= 0 && static_cast<std::size_t>(stamp + text) >= sizeof line) {
        entry.assign(line, static_cast<std::size_t>(stamp));
        std::string rest(static_cast<std::size_t>(text) + 1, '\0');
        std::vsnprintf(rest.data(), rest.size(), format, again);
        rest.pop_back();
        entry += rest;
    } else if (text >= 0) {
        entry.assign(line, static_cast<std::size_t>(stamp + text));
    }
    va_end(again);
    if (text < 0) return;

    // Never through another user's link in a shared system drive, never into
    // a FIFO or device; an entry that cannot be written is dropped.
    UniqueFd fd = OpenAppendTarget(LogFilePath());
    if (!fd) return;
    // One write per entry keeps entries of different threads whole.
    std::size_t done = 0;
    while (done < entry.size()) {
        const ssize_t w = ::write(fd.Get(), entry.data() + done, entry.size() - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
}
