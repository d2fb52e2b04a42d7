// platform/spool/cups: the CUPS module, libvyrcups.so, the only code that
// links libcups. The platform library loads it the first time the printers
// are listed, so that a program that never lists them does not load libcups
// and its chain of libraries at start-up.
#pragma once

#include <vector>

#include "platform/spool/printer_list.h"

// The module's file, beside the platform library.
inline constexpr const char* kCupsModuleFile = "libvyrcups.so";

// Its one entry: the CUPS queues of the configured scheduler into *out
// (none when it cannot be reached).
inline constexpr const char* kCupsQueuesEntry = "VyrCupsQueues";
using CupsQueuesProc = void (*)(std::vector<PrinterEntry>* out);

extern "C" void VyrCupsQueues(std::vector<PrinterEntry>* out);
