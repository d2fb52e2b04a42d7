// The scan: the data source, the checks that need the library, the library's
// set-up and clean-up around one session, and the exit status.
#pragma once

#include <string>

#include "hosts/vyrscan/console.h"
#include "hosts/vyrscan/options.h"

// The library is started; the current directory is appDir; options.outDir
// and options.batchList are absolute. Returns the exit status.
int RunScan(const ScanOptions& options, const std::string& appDir, Console& console);
