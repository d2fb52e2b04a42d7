#include "viewer/io/save_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Rows are written a few kilobytes at a time; this saves most system calls.
constexpr std::size_t kStreamBuffer = 1 << 20;

}  // namespace

SaveTarget::~SaveTarget() { Discard(); }

void SaveTarget::Discard() {
    m_stream.reset();
    m_file.Discard();
}

bool SaveTarget::Open(const std::string& target) {
    Discard();
    m_status = m_file.Open(target);
    return static_cast<bool>(m_status);
}

std::FILE* SaveTarget::Stream() {
    if (!m_stream && m_file.Fd() >= 0) {
        // A second descriptor of the same open file: the replacement keeps
        // its own (and the lock) until Commit.
        UniqueFd fd(::fcntl(m_file.Fd(), F_DUPFD_CLOEXEC, 0));
        if (!fd) return nullptr;
        m_stream.reset(::fdopen(fd.Get(), "wb"));
        if (!m_stream) return nullptr;
        fd.Release();  // the stream owns it now
        std::setvbuf(m_stream.get(), nullptr, _IOFBF, kStreamBuffer);
    }
    return m_stream.get();
}

bool SaveTarget::Commit(bool ownerReadWrite) {
    if (m_file.Fd() < 0) return false;
    if (m_stream && std::fclose(m_stream.release()) != 0) {
        Discard();
        return false;
    }
    m_status = m_file.Commit(ownerReadWrite ? (S_IRUSR | S_IWUSR) : 0);
    return static_cast<bool>(m_status);
}
