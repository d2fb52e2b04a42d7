// Local time and tick counts.
#pragma once

#include "platform/base/win_types.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* time);

// "Jan" … "Dec" for 1 … 12 and "Sun" … "Sat" for 0 … 6, in English whatever
// the locale (as the C library's time text has them); null out of range.
const char* MonthAbbreviation(int month);
const char* DayAbbreviation(int dayOfWeek);
// Milliseconds since an arbitrary start, wrapping at 2^32 like the original.
DWORD GetTickCount();
