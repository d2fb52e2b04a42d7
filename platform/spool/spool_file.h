// Private: reading the printers file and the registry file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/win_types.h"

// A printer is a section of three lines: thousands fit in 1 MiB.
inline constexpr std::size_t kPrintersFileLimit = std::size_t{1} << 20;
// The port monitors' keys of every printer fit in a few KiB.
inline constexpr std::size_t kRegistryFileLimit = std::size_t{1} << 20;

// The text of the file that variable (VYR_PRINTERS, VYR_REGISTRY) names,
// what it is ("printers file") for the messages. A
// missing file holds nothing, and so does a file that holds no settings: a
// device, a FIFO or a file larger than limit (one line on standard error
// names it; not for the null device, the usual way to say "none"). A
// folder, or a file we may not read, fails: false with *error.
bool ReadSpoolFile(const char* variable, const char* what, const std::string& path, std::size_t limit,
                   std::string* text, DWORD* error);
