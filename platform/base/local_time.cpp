/*
 * Fills the Windows time structure from the system clock, counts ticks from the steady clock, and
 * names months and days from fixed English tables whose index ranges match wMonth and wDayOfWeek.
 */
#include "platform/base/local_time.h"

#include <sys/time.h>

#include <chrono>
#include <ctime>

void GetLocalTime(SYSTEMTIME* out) {
    if (out == nullptr) return;
    // Seconds and milliseconds come from this one reading; two readings could straddle a second
    // and disagree.
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    std::tm tm{};
    const time_t secs = tv.tv_sec;
    ::localtime_r(&secs, &tm);
    // The C structure counts years from 1900 and months from 0: March 2024 arrives as 124 and 2,
    // and leaves as 2024 and 3.
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(tv.tv_usec / 1000);
}

DWORD GetTickCount() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days. Unsigned
    // subtraction of two counts still gives the right interval across one wrap.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

const char* MonthAbbreviation(int month) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? kMonths[month - 1] : nullptr;
}

const char* DayAbbreviation(int dayOfWeek) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return dayOfWeek >= 0 && dayOfWeek <= 6 ? kDays[dayOfWeek] : nullptr;
}
