#include "submit/jobs/data_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/base/environment.h"
#include "platform/base/input_file.h"
#include "submit/net/sink.h"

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

namespace {

void RefuseDataFile(const char* path, const InputStatus& status, const char* what = "data file") {
    std::fprintf(stderr, "%s\n", InputFileMessage(path, what, status, 0).c_str());
}

// One attempt; a lease that another process holds is the lock of Windows.
UniqueFile OpenOnce(const char* path, bool* locked, const char* what = "data file") {
    InputStatus status;
    UniqueFile file = OpenInputFile(path, &status);
    *locked =
        !file && status.fault == InputFault::kOpen && (status.errnoValue == EAGAIN || status.errnoValue == EWOULDBLOCK);
    if (status.fault == InputFault::kNotRegular) RefuseDataFile(path, status, what);
    return file;
}

}  // namespace

bool IsRegularDataFile(const char* path, const struct stat& entry) {
    if (S_ISREG(entry.st_mode)) return true;
    RefuseDataFile(path, InputStatus{InputFault::kNotRegular, 0});
    return false;
}

UniqueFile OpenDataFileOnce(const char* path, const char* what) {
    bool locked = false;
    return OpenOnce(path, &locked, what);
}

UniqueFile OpenDataFile(const char* path) {
    for (;;) {
        bool locked = false;
        UniqueFile file = OpenOnce(path, &locked);
        // Only a lock clears by waiting; permissions do not.
        if (file || !locked) return file;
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

bool DataName(const char* jobName, const std::string& base, std::string* name) {
    *name = jobName && *jobName ? jobName : base;
    if (name->size() <= kNameLimit) return true;
    std::fprintf(stderr, "%s: the data name takes at most %zu characters; nothing was sent, written or deleted\n",
                 name->c_str(), kNameLimit);
    return false;
}

void RemoveJobFile(const char* path) {
    struct stat st {};
    if (path != nullptr && ::lstat(path, &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) ::unlink(path);
}

int CopyAtMost(Sink& sink, std::FILE* in, long long size, long long* copied) {
    *copied = 0;
    // 128 pieces of 8192 bytes per read and write: the connection sends
    // whole packets straight from them; the bytes on the wire are the same.
    std::vector<char> piece(kSinkCopyPiece * 128);
    while (*copied < size) {
        const auto want =
            static_cast<std::size_t>(std::min<long long>(size - *copied, static_cast<long long>(piece.size())));
        const std::size_t got = std::fread(piece.data(), 1, want, in);
        if (got > 0 && SinkWrite(sink, piece.data(), got) != 0) return kJobWriteFailed;
        *copied += static_cast<long long>(got);
        if (got < want) return std::ferror(in) ? kJobReadFailed : kJobDone;
    }
    return kJobDone;
}
