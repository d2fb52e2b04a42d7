/*
 * Carries a save from a temporary file to the finished target. Open resolves the path and creates
 * the file, a writer fills it through Stream or by the name from WritePath, and Commit closes it,
 * sets its mode and renames it. A non-empty m_writePath marks a save still pending: Commit refuses
 * without one, and Discard clears it.
 */
#include "viewer/io/save_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/base/paths.h"

namespace {

// Rows are written a few kilobytes at a time; this saves most system calls.
constexpr std::size_t kStreamBuffer = 1 << 20;

mode_t NewFileMode() {
    // umask tells the old mask only by setting a new one, hence the second call that puts it back.
    // A mask of 022 gives 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Saving through a symbolic link replaces the file it names, not the link.
std::string Resolved(const std::string& path) {
    // realpath fails for a target that does not exist yet; the path is then kept as given.
    std::string out = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        out = real;
        std::free(real);
    }
    return out;
}

}  // namespace

SaveTarget::~SaveTarget() { Discard(); }

void SaveTarget::Discard() {
    m_stream.reset();
    m_fd.Reset();
    // In place, m_writePath is the target itself and must not be removed.
    if (!m_inPlace && !m_writePath.empty()) ::unlink(m_writePath.c_str());
    m_writePath.clear();
}

bool SaveTarget::Open(const std::string& target) {
    Discard();
    m_target = Resolved(target);
    struct stat st {};
    if (::stat(m_target.c_str(), &st) == 0) {
        // A rename needs write permission on the folder, not on the file, so without this check a
        // read-only target would be replaced.
        if (::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0) return false;
        m_mode = st.st_mode & 07777;
        if (!S_ISREG(st.st_mode)) {
            m_fd = UniqueFd(::open(m_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            if (!m_fd) return false;
            m_inPlace = true;
            m_writePath = m_target;
            return true;
        }
    } else {
        m_mode = NewFileMode();
    }
    m_inPlace = false;
    const PathParts parts = SplitPath(m_target);
    m_fd = CreateTempFile(parts.dir.empty() ? "." : parts.dir, "." + parts.fname + parts.ext + ".", &m_writePath);
    return static_cast<bool>(m_fd);
}

std::FILE* SaveTarget::Stream() {
    if (!m_stream && m_fd) {
        m_stream.reset(::fdopen(m_fd.Get(), "wb"));
        if (!m_stream) return nullptr;
        m_fd.Release();  // the stream owns it now
        std::setvbuf(m_stream.get(), nullptr, _IOFBF, kStreamBuffer);
    }
    return m_stream.get();
}

bool SaveTarget::Commit(bool ownerReadWrite) {
    if (m_writePath.empty()) return false;
    bool ok = true;
    if (m_stream) ok = std::fclose(m_stream.release()) == 0;
    // The descriptor is still here when no stream took it over, as with writers that open by name.
    // close stands before ok so that it runs even after an earlier failure.
    if (m_fd) ok = ::close(m_fd.Release()) == 0 && ok;
    const mode_t mode = m_mode | (ownerReadWrite ? (S_IRUSR | S_IWUSR) : 0);
    // A device or pipe written in place keeps its node as it is.
    if (ok && !m_inPlace)
        ok = ::chmod(m_writePath.c_str(), mode) == 0 && ::rename(m_writePath.c_str(), m_target.c_str()) == 0;
    if (ok)
        m_writePath.clear();
    else
        Discard();
    return ok;
}
