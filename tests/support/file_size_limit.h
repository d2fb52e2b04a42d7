// Writes that would make a regular file longer than a limit fail (EFBIG),
// as on a full disk, while an object of this type lives. The limit is the
// process's, so it holds for every thread (the scanning library's writer).
#pragma once

#include <signal.h>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of the process
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        Lift();
        ::signal(SIGXFSZ, m_oldHandler);
    }
    void Lift() { ::setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler = SIG_DFL;
};
