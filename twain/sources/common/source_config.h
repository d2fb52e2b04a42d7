// The configuration file of a data source: an ini file named by an
// environment variable, else a file beside the source's module. Relative
// paths inside it count from the file's own folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/profile.h"

namespace vyrds {

// Faults a test can inject ([Faults]).
struct FaultConfig {
    std::vector<std::string> refuseCaps;  // capability names or 0x numbers
    bool failImageInfo = false;
    bool failSecondImageInfo = false;
    bool failSetupMemXfer = false;
    bool failDisable = false;
    std::optional<int> cancelAfterBlocks;
    std::optional<int> failAfterBlocks;
};

struct SourceConfig {
    std::string path;  // the file read, or empty when there is none
    IniFile ini;

    std::optional<std::string> productName;
    int sheets = 1000;
    std::uint32_t seed = 1;
    std::string pagesFolder;  // empty: generated drawings
    double feedSpeed = 0;     // inches per second; 0: as fast as possible
    bool realTime = false;
    bool closeRequestWhenEmpty = false;
    std::string traceFile;
    FaultConfig faults;

    std::string String(const char* section, const char* key, const std::string& fallback = {}) const;
    int Int(const char* section, const char* key, int fallback) const;
    bool Flag(const char* section, const char* key) const { return Int(section, key, 0) != 0; }
    // A path from the file: absolute as it stands, relative to the file's folder.
    std::string PathValue(const char* section, const char* key) const;
};

// The folder of the module that holds this code (set by DllMain), or empty.
std::string OwnModuleDirectory();
void RememberOwnModule(const std::string& path);

// Reads the file named by envName, else fileName beside the module. A
// missing file gives the defaults.
SourceConfig LoadSourceConfig(const char* envName, const char* fileName);

}  // namespace vyrds
