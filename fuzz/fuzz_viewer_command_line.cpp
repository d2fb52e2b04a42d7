// The previewer's command line: any text gives a directory and a file path
// that fit their 259 characters, or refuses a longer value (or line) whole,
// never a cut one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/app/app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string line(reinterpret_cast<const char*>(data), size);
    const CommandLine cl = ParseCommandLine(line.c_str());
    if (cl.directory.size() > 259 || cl.filePath.size() > 259) __builtin_trap();
    if (!cl.refused.empty() && cl.refused.size() <= 259) __builtin_trap();
    if (cl.filePath.find('\0') != std::string::npos || cl.directory.find('\0') != std::string::npos) __builtin_trap();
    return 0;
}
