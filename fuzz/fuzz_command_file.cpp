// Command files: any bytes split into at most 255 arguments that the
// option parser takes without writing past a field. "-c" is left out so
// that the input names no further files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "submit/cli/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    std::vector<std::string> args;
    if (!SplitCommandText(std::string_view(reinterpret_cast<const char*>(data), size), &args)) return 0;
    if (args.size() > static_cast<std::size_t>(kMaxCommandArgs)) __builtin_trap();
    std::vector<char*> argv;
    std::string name = "vyrprint";
    argv.push_back(name.data());
    for (auto& a : args) {
        if (a == "-c" || a == "-help2" || a == "-version") a = "-v";
        argv.push_back(a.data());
    }
    SubmitOptions o{};
    ParseOptions("vyrprint", argv.data(), static_cast<int>(argv.size()), &o);
    for (const char* field : {o.printerName, o.serverName, o.settingFile, o.dataFile, o.throughName, o.jobName})
        if (std::strlen(field) >= static_cast<std::size_t>(kOptText)) __builtin_trap();
    if (std::strlen(o.formatName) >= static_cast<std::size_t>(kOptFormatName)) __builtin_trap();
    return 0;
}
