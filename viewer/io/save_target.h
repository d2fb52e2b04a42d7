// The file a save writes: a fresh sibling of the target, created
// exclusively in the same folder and renamed over the target by Commit,
// with the target's permission bits (or those a new file gets). Whatever
// is not committed is removed. An existing target that we may not write,
// or a path that names no folder, fails at Open. A target that exists but
// is no regular file (a device, a pipe) is written in place, as there is
// nothing to rename over it.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "platform/base/file.h"

class SaveTarget {
public:
    SaveTarget() = default;
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;
    ~SaveTarget();  // removes what was not committed

    bool Open(const std::string& target);
    // The name to write to (the sibling, or the target written in place).
    const std::string& WritePath() const { return m_writePath; }
    // A buffered stream on the file; writers that open by name (libtiff,
    // the JPEG writer) use WritePath instead and never call this.
    std::FILE* Stream();
    // Closes the stream (its errors count), gives the file its mode, plus
    // owner read and write when ownerReadWrite, and renames it over the
    // target. False: nothing of the save is left.
    bool Commit(bool ownerReadWrite);

private:
    void Discard();

    std::string m_target;
    std::string m_writePath;
    UniqueFd m_fd;
    UniqueFile m_stream;
    mode_t m_mode = 0;
    bool m_inPlace = false;
};
