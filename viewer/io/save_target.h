// The file a save writes: a FileReplacement of the target (a locked hidden
// temporary file, then a rename that keeps the file's owner, group, mode,
// links and extended attributes, or a copy into the file in place where a
// rename would not). Whatever is not committed is removed. Links are
// followed only as the protected_symlinks rule allows; a folder, device,
// FIFO or socket as target, an existing target that we may not write, or a
// path that names no folder fails at Open, and Status says why.
#pragma once

#include <cstdio>
#include <string>

#include "platform/base/file.h"
#include "platform/base/write_target.h"

class SaveTarget {
public:
    SaveTarget() = default;
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;
    ~SaveTarget();  // removes what was not committed

    bool Open(const std::string& target);
    // The name to write to: one that opens the temporary file itself, even
    // if its name in the folder was swapped for a link.
    const std::string& WritePath() const { return m_file.OpenPath(); }
    // A buffered stream on the file; writers that open by name (libtiff,
    // the JPEG writer) use WritePath instead and never call this.
    std::FILE* Stream();
    // Closes the stream (its errors count) and commits the file, giving it
    // owner read and write besides its mode when ownerReadWrite. False:
    // nothing of the save is left (but see FileReplacement on a failed
    // in-place copy).
    bool Commit(bool ownerReadWrite);
    // Why Open or Commit failed (kNone when the writer itself failed).
    const WriteTargetStatus& Status() const { return m_status; }

private:
    void Discard();

    FileReplacement m_file;
    UniqueFile m_stream;
    WriteTargetStatus m_status;
};
