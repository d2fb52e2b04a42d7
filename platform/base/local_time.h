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
// Milliseconds since an arbitrary start, wrapping at 2^32 like the original.
DWORD GetTickCount();
