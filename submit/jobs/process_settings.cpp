#include "submit/jobs/process_settings.h"

#include <cstdio>
#include <ctime>

#include "platform/base/local_time.h"

char TmpDir[kTmpDirSize] = ".";
char StartTime[kStartTimeSize] = "";

void TakeStartTime() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    const char* day = localtime_r(&now, &t) ? DayAbbreviation(t.tm_wday) : nullptr;
    const char* month = day ? MonthAbbreviation(t.tm_mon + 1) : nullptr;
    if (month == nullptr) {
        StartTime[0] = '\0';
        return;
    }
    // The C library's time text (asctime), in English whatever the locale, without its line end.
    std::snprintf(StartTime, sizeof StartTime, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", day, month,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 1900 + t.tm_year);
}
