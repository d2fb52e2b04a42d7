// Dates of the PDF information dictionary: local clock time with the offset
// of the zone's standard time, "(D:YYYYMMDDHHMMSS+HH'MM')".
#pragma once

#include <ctime>
#include <string>

// The date of the moment when, in the zone the environment names (TZ).
std::string PdfDate(std::time_t when);
// The same for now.
std::string PdfDate();
