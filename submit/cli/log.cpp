#include "submit/cli/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/base/environment.h"
#include "platform/base/file.h"
#include "platform/base/local_time.h"
#include "platform/base/write_target.h"

namespace {

UniqueFile g_logStream;

const char* Label(int level) {
    switch (level) {
    case 1: return "FATAL: ";
    case 2: return "ERROR: ";
    case 3: return "INFO: ";
    default: return "";
    }
}

std::FILE* Stream() {
    if (!g_logStream) {
        const auto path = GetEnv("VYR_LOG");
        if (path && !path->empty()) g_logStream = OpenAppendStream(*path);
    }
    return g_logStream.get();
}

}  // namespace

// Returns snprintf's count, the length the whole record needs, which may exceed the buffer.
int FormatLogRecord(char* out, int size, int level, int year, int month, int day, int hour, int minute, int second,
                    const char* text) {
    // The record form "%04.4d-%s-%02.2d ..." prints the same as these precisions.
    const char* mon = MonthAbbreviation(month) ? MonthAbbreviation(month) : "???";
    return std::snprintf(out, static_cast<std::size_t>(size), "%.4d-%s-%.2d %.2d:%.2d:%.2d %s%s", year, mon,
                         day, hour, minute, second, Label(level), text);
}

void LogMessage(int level, const char* format, ...) {
    if (level > kLogThreshold || format == nullptr || format[0] == '\0') return;
    std::FILE* stream = Stream();
    if (stream == nullptr) return;
    char text[kLogRecordSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // Time and label share this buffer with the text, so a long text loses its end here.
    char record[kLogRecordSize];
    FormatLogRecord(record, sizeof record, level, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                    t.tm_sec, text);
    // Printed through "%s" because the text may itself contain percent signs; no newline is added.
    std::fprintf(stream, "%s", record);
    std::fflush(stream);
}

void ResetLogStream() { g_logStream.reset(); }
