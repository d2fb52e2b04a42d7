#include "codecs/formats/pdf_date.h"

#include <cstdio>
#include <cstdlib>

std::string PdfDate(std::time_t when) {
    ::tzset();
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) local = std::tm{};
    // timezone: seconds west of Greenwich of the standard time; daylight
    // saving is left out of the offset on purpose. The sign comes from the
    // distance itself, so that zones less than an hour from UTC keep theirs.
    const long west = timezone;
    const long distance = std::labs(west);
    char text[64];
    std::snprintf(text, sizeof text, "(D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld')", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, west > 0 ? '-' : '+',
                  distance / 3600, distance % 3600 / 60);
    return text;
}

std::string PdfDate() { return PdfDate(std::time(nullptr)); }
