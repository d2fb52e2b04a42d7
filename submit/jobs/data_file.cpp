/*
 * Opens a data file, waiting while it is locked, and derives the names a job shows for it.
 */
#include "submit/jobs/data_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/base/environment.h"

namespace {
constexpr int kDefaultWaitMs = 777;
constexpr std::size_t kNameLimit = 255;
}  // namespace

// The first call fixes the value for the whole run. Only a complete number from 1 to 60000 counts:
// "500" gives 500, while "0", "5s" and "70000" give 777.
int FollowWaitMs() {
    static const int ms = [] {
        const auto v = GetEnv("VYR_FOLLOW_WAIT_MS");
        if (!v || v->empty()) return kDefaultWaitMs;
        char* end = nullptr;
        const long n = std::strtol(v->c_str(), &end, 10);
        return *end == '\0' && n >= 1 && n <= 60000 ? static_cast<int>(n) : kDefaultWaitMs;
    }();
    return ms;
}

UniqueFile OpenDataFile(const char* path) {
    for (;;) {
        UniqueFile file = OpenFile(path, "rb");
        if (file) return file;
        // Only a lock clears by waiting; permissions do not.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return file;
        // Gives up once the path is gone; while it exists and stays locked, the loop has no limit.
        struct stat st {};
        if (::stat(path, &st) != 0) return file;
        std::this_thread::sleep_for(std::chrono::milliseconds(FollowWaitMs()));
    }
}

std::string BaseNameOf(const char* path, bool colon) {
    const char* name = path;
    // With colon, "C:a.plt" gives "a.plt"; a path ending in a separator gives an empty name.
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || (colon && *p == ':')) name = p + 1;
    return name;
}

std::string DataName(const char* jobName, const std::string& base) {
    std::string name = jobName && *jobName ? jobName : base;
    if (name.size() > kNameLimit) name.resize(kNameLimit);
    return name;
}
