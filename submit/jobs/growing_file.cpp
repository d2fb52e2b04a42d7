#include "submit/jobs/growing_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "submit/jobs/data_file.h"
#include "submit/net/sink.h"

namespace {

constexpr int kWaits = 30;

enum class LeaseAnswer { kNoWriter, kWriter, kUnavailable };

LeaseAnswer AskLease(int fd) {
    // A lease broken while we hold it would signal us; we hold it for two calls.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGIO, &ignore, &old);
    LeaseAnswer answer = LeaseAnswer::kNoWriter;
    // errno is judged at once, before the sigaction below could change it.
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) fcntl(fd, F_SETLEASE, F_UNLCK);
    else answer = errno == EAGAIN || errno == EBUSY ? LeaseAnswer::kWriter : LeaseAnswer::kUnavailable;
    sigaction(SIGIO, &old, nullptr);
    return answer;
}

// Whether fdinfo of an open descriptor says it was opened for writing.
bool OpenedForWriting(const std::string& fdinfo) {
    std::FILE* f = std::fopen(fdinfo.c_str(), "r");
    if (f == nullptr) return false;
    char line[128];
    bool writing = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "flags:", 6) != 0) continue;
        // The kernel prints the flags in octal: "0100001" has access mode 1, O_WRONLY, and counts
        // as a writer.
        const unsigned long flags = std::strtoul(line + 6, nullptr, 8);
        writing = (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
        break;
    }
    std::fclose(f);
    return writing;
}

}  // namespace

bool WriterSeenInProc(int fd) {
    struct stat file {};
    if (fstat(fd, &file) != 0) return false;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    bool found = false;
    while (!found) {
        const dirent* p = readdir(proc);
        if (p == nullptr) break;
        if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
        const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (fds == nullptr) continue;
        while (const dirent* f = readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            struct stat st {};
            const std::string link = fdDir + "/" + f->d_name;
            // stat follows the /proc link to the open file itself. Device and inode must both
            // match, since inode numbers repeat between file systems.
            if (::stat(link.c_str(), &st) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
            if (OpenedForWriting(std::string("/proc/") + p->d_name + "/fdinfo/" + f->d_name)) {
                found = true;
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return found;
}

namespace {

struct Follow {
    const char* path;
    std::FILE* in;
    long long known;
    Sink& sink;
    long long sent = 0;
};

// Copies what has arrived since the last pass, up to the size last seen: a
// file whose entry never grows (a file of /proc that says 0) gives nothing
// more, however much it would read.
int CopyNewBytes(Follow& f) {
    std::clearerr(f.in);
    long long copied = 0;
    const int result = CopyAtMost(f.sink, f.in, f.known - f.sent, &copied);
    f.sent += copied;
    return result;
}

}  // namespace

bool WriterHasLetGo(int fd) {
    switch (AskLease(fd)) {
    case LeaseAnswer::kNoWriter: return true;
    case LeaseAnswer::kWriter: return false;
    case LeaseAnswer::kUnavailable: break;
    }
    return !WriterSeenInProc(fd);
}

int FollowGrowingFile(const char* path, std::FILE* in, long long knownSize, Sink& sink) {
    Follow f{path, in, knownSize, sink};
    for (;;) {
        const int copied = CopyNewBytes(f);
        if (copied != kJobDone) return copied;
        bool again = false;
        for (int wait = 0; wait < kWaits && !again; ++wait) {
            struct stat st {};
            if (::stat(f.path, &st) != 0) return kJobNoFileEntry;
            // With a known size of 100 and 150 found now, known becomes 150, another pass runs and
            // the count of waits starts again at 0.
            if (st.st_size > f.known) {
                f.known = st.st_size;
                again = true;
                break;
            }
            if (WriterHasLetGo(fileno(f.in))) {
                // A larger size was handled above, so a difference here means the file became
                // shorter; one more pass runs against the new size.
                if (st.st_size == f.known) return kJobDone;
                f.known = st.st_size;
                again = true;
                break;
            }
            // Flushes on waits 3, 7, 11 and so on up to 27, before the sleep.
            if (wait % 4 == 3) SinkFlush(f.sink);
            std::this_thread::sleep_for(std::chrono::milliseconds(FollowWaitMs()));
        }
        if (!again) return kJobNoFileEntry;
    }
}
