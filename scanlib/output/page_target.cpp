#include "scanlib/output/page_target.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "scanlib/acquire/file_naming.h"

namespace {

// The write paths of the open targets. A file is created, committed or
// removed under this lock, so that the host's last clean-up sees every
// file that exists unfinished and no later one.
std::mutex g_unfinishedLock;
std::vector<std::string>& Unfinished() {
    static std::vector<std::string> paths;
    return paths;
}

}  // namespace

void RemoveUnfinishedPageFiles() {
    // Held for good: the process ends next.
    g_unfinishedLock.lock();
    for (const std::string& path : Unfinished()) ::unlink(path.c_str());
    Unfinished().clear();
}

void PageTarget::Forget() {
    auto& paths = Unfinished();
    if (const auto it = std::find(paths.begin(), paths.end(), m_writePath); it != paths.end()) paths.erase(it);
    m_writePath.clear();
}

bool PageTarget::Open(std::string* named, std::string* reason) {
    if (IsOpen()) Abandon(/*keepCreated=*/false);
    const std::lock_guard hold(g_unfinishedLock);
    const bool opened = OpenLocked(named, reason);
    if (opened) Unfinished().push_back(m_writePath);
    return opened;
}

bool PageTarget::OpenLocked(std::string* named, std::string* reason) {
    reason->clear();
    WriteTargetStatus status;
    switch (ClaimNumberedName(*named)) {
        case NumberedClaim::kClaimed:
            m_writePath = *named;
            m_created = true;
            return true;
        case NumberedClaim::kFailed:
            return false;
        case NumberedClaim::kNotNumbered:
            break;
    }
    ResolvedTarget resolved;
    status = ResolveWriteTarget(*named, &resolved);
    if (status && !resolved.exists) {
        // A name taken since the look is not written through: it fails here.
        if (const UniqueFd created = OpenWriteTarget(*named, WriteOpen::kCreateNew, &status, &resolved)) {
            m_writePath = resolved.path;
            m_created = true;
            return true;
        }
    } else if (status) {
        status = m_replacement.Open(*named);
        if (status) {
            m_writePath = m_replacement.WritePath();
            m_created = false;
            return true;
        }
    }
    // A name refused for what it is gets its reason; the system's own
    // refusals are what the library's message already says.
    if (status.error != WriteTargetError::kSystem) *reason = WriteTargetMessage(status);
    return false;
}

bool PageTarget::Commit() {
    if (!IsOpen()) return false;
    const std::lock_guard hold(g_unfinishedLock);
    const bool ok = m_created || static_cast<bool>(m_replacement.Commit());
    Forget();
    return ok;
}

void PageTarget::Abandon(bool keepCreated) {
    if (!IsOpen()) return;
    const std::lock_guard hold(g_unfinishedLock);
    if (!m_created) {
        m_replacement.Discard();
    } else if (!keepCreated) {
        ::unlink(m_writePath.c_str());
    }
    Forget();
}
