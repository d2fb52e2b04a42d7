// The RTL writer's own log, switched by [DEBUG] Debug_rtl of Pref.ini.
#pragma once

#include <string>

// VyrScan_rtl.log on the system drive.
std::string RtlLogPath();

// Appends one entry: the local time, then the text. The file is opened and
// closed for every entry; an entry that cannot be written is dropped.
void RtlLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
