// The settings files of the job packs: any bytes as a default-mode, vyrp1 or
// pellp settings file (the first byte chooses), built into a pack written
// to a file, or as a stamp or placement settings file copied under its
// header. Nothing is deleted; the files the input names are only read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "submit/jobs/file_settings.h"
#include "submit/jobs/job_pack.h"
#include "submit/jobs/process_settings.h"

namespace {

const std::string& WorkDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/fuzz_job_settings-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const std::string dir = WorkDir();
    std::snprintf(TmpDir, sizeof TmpDir, "%s", dir.c_str());
    std::snprintf(StartTime, sizeof StartTime, "Sun Nov 19 09:05:03 2000");
    const std::string settings = dir + "/settings.txt";
    const std::string pack = dir + "/pack.bin";
    if (std::FILE* f = std::fopen(settings.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    switch (data[0] % 4) {
        case 0:
            BuildJobPack2(nullptr, nullptr, pack.c_str(), settings.c_str(), 0, "fuzz", data[0] & 4);
            break;
        case 1:
        case 2:
            BuildOneFileJob(nullptr, nullptr, pack.c_str(), settings.c_str(), 0, "fuzz", nullptr, data[0] % 4, 0);
            break;
        default: {
            StampFieldSource fields;
            fields.FileName = "A1.plt";
            fields.FileNumber = 1;
            if (std::FILE* out = std::fopen(pack.c_str(), "wb")) {
                CopySettingFile(settings.c_str(), "[Stamp Setting]", "AStamp_", out, &fields);
                std::fclose(out);
            }
        }
    }
    return 0;
}
