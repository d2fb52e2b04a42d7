#include "scanlib/output/page_target.h"

#include <unistd.h>

#include <cerrno>

#include "scanlib/acquire/file_naming.h"

bool PageTarget::Open(std::string* named, std::string* reason) {
    if (IsOpen()) Abandon(/*keepCreated=*/false);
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
    const bool ok = m_created || static_cast<bool>(m_replacement.Commit());
    m_writePath.clear();
    return ok;
}

void PageTarget::Abandon(bool keepCreated) {
    if (!IsOpen()) return;
    if (!m_created) {
        m_replacement.Discard();
    } else if (!keepCreated) {
        ::unlink(m_writePath.c_str());
    }
    m_writePath.clear();
}
