// Writing a file the user named, and only that file.
//
// Links: any component of a target may be a symbolic link (a chain of
// them); each one is followed as the kernel's protected_symlinks rule
// allows: a link in a sticky, world-writable folder is followed only when
// it belongs to the folder's owner or to the caller, so that a link another
// user planted in a shared folder never redirects a write. Everything is
// looked up and opened through the descriptor of the link's folder
// (openat, O_NOFOLLOW), so a link swapped in between the check and the
// open fails the open instead of being followed.
//
// Kinds: a folder, a device, a FIFO or a socket is refused as a target
// (nothing is opened, so a FIFO never blocks and a device is never
// truncated). A dangling link the user named creates the file it points
// to. A new file is created with O_CREAT | O_EXCL (mode 0666 less the
// umask), never through a name that appeared meanwhile.
//
// Every failure leaves the file system as it was and says why in a
// WriteTargetError; WriteTargetMessage turns it into a line that names the
// path.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/base/file.h"

enum class WriteTargetError {
    kNone,
    kEmptyPath,     // "" names no file
    kIsFolder,      // the target (or what its link names) is a folder
    kNotRegular,    // a device, FIFO or socket
    kPlantedLink,   // a link in a sticky shared folder, owned by someone else
    kTooManyLinks,  // a chain of links longer than the kernel follows (40)
    kExists,        // kCreateNew and the name is taken
    kChanged,       // the target was replaced by another file while the save ran
    kPartial,       // an in-place copy failed midway: the target holds part of the new content
    kSystem,        // a system call failed; errnoValue says which error
};

struct WriteTargetStatus {
    WriteTargetError error = WriteTargetError::kNone;
    int errnoValue = 0;
    std::string path;   // the path the failure is about (as named, or where its links led)
    std::string named;  // the path as named, when path is where its links led
    explicit operator bool() const { return error == WriteTargetError::kNone; }
};

// "PATH: is a folder", "PATH: not a regular file (a device, FIFO or socket)",
// "PATH: a link in a shared folder that belongs to another user", strerror,
// …; PATH is "NAMED (PATH)" when links led elsewhere.
std::string WriteTargetMessage(const WriteTargetStatus& status);

// Where a named path ends once its links are followed under the rule above.
struct ResolvedTarget {
    std::string dir;   // the folder of the final name ("." for a bare name), no trailing '/'
    std::string name;  // the final name inside dir
    std::string path;  // dir + '/' + name
    bool exists = false;
    struct stat st {};  // lstat of the final name when exists (a regular file)
};

WriteTargetStatus ResolveWriteTarget(const std::string& path, ResolvedTarget* out);

enum class WriteOpen {
    kCreateNew,         // the name must be free: O_CREAT | O_EXCL
    kCreateOrTruncate,  // a new file, or the existing regular file emptied
    kCreateOrKeep,      // a new file, or the existing regular file as it is (for appending or in-place copies)
};

// Opens the target write-only (O_CLOEXEC). The descriptor is blocking. An
// existing file is opened without following a link and checked with fstat
// before it is truncated. In *resolved, exists says whether the file was
// there before and st is the opened file's.
UniqueFd OpenWriteTarget(const std::string& path, WriteOpen how, WriteTargetStatus* status,
                         ResolvedTarget* resolved = nullptr);

// A log the system appends to: a new file, or the existing regular file
// opened with O_APPEND, under the same rules (so an entry never goes
// through another user's link or into a FIFO).
UniqueFd OpenAppendTarget(const std::string& path, WriteTargetStatus* status = nullptr);

// The same as stdio streams, for writers that print: "wb" on
// OpenWriteTarget's descriptor, "ab" on OpenAppendTarget's.
UniqueFile OpenWriteStream(const std::string& path, WriteOpen how, WriteTargetStatus* status = nullptr);
UniqueFile OpenAppendStream(const std::string& path, WriteTargetStatus* status = nullptr);

// A save that keeps the target's identity and leaves the old file whole
// until the new content is complete.
//
// The new content goes to a temporary file. Commit then either renames it
// over the target, when that keeps what the file was (the folder is
// writable, the file has one link, and owner, group, mode, extended
// attributes and ACLs could be given to the new file), or copies it into
// the target in place (a writable file in a read-only folder, hard links,
// a file we cannot give its owner). The in-place copy first reserves the
// new size, so a full disk fails before the old bytes change; a failure
// while copying leaves a partial target, and says so. A new target, or a
// dangling link's target, is created; a name that appeared meanwhile is
// not replaced.
//
// The temporary file is a hidden sibling ".NAME.~save.XXXXXX" (in the
// temporary directory when the folder is not writable), created
// exclusively, locked (flock) before it has a name, and held locked while
// the save runs; Open removes those of the same target left by a killed
// save (ours, regular, one link, unlocked).
class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();  // removes what was not committed

    // newMode: the permission bits of a file that does not exist yet
    // (0666 less the umask when -1); an existing file keeps its own. An
    // existing target we may not write fails here, as does a new one in a
    // folder we may not write.
    WriteTargetStatus Open(const std::string& target, int newMode = -1);
    // Read-write; writers may also dup it (the lock is shared).
    int Fd() const { return m_fd.Get(); }
    // The temporary file's path, for writers that open by name (libtiff).
    const std::string& WritePath() const { return m_tempPath; }
    // A name that opens the temporary file itself even if someone swapped
    // its name meanwhile (/proc/self/fd/N; WritePath without /proc): what
    // writers that open by name should be given.
    const std::string& OpenPath() const { return m_openPath; }
    const ResolvedTarget& Target() const { return m_target; }
    // Flushes (fsync), then renames or copies as above; addBits are
    // permission bits the file gets besides its own. After a failure the
    // temporary file is gone and the target is as it was, except after a
    // failed in-place copy.
    WriteTargetStatus Commit(mode_t addBits = 0);
    void Discard();

private:
    WriteTargetStatus CommitNew(const struct stat& temp, mode_t addBits);
    WriteTargetStatus CommitByRename(const struct stat& now, mode_t addBits, bool* tried);
    WriteTargetStatus CommitInPlace(const struct stat& temp, const struct stat& now, mode_t addBits);

    ResolvedTarget m_target;
    UniqueFd m_dirFd;        // the target's folder
    UniqueFd m_tempDirFd;    // the temporary file's folder (the same one when it is writable)
    bool m_sibling = false;  // the temporary file is in the target's folder
    std::string m_tempName;
    std::string m_tempPath;
    std::string m_openPath;
    UniqueFd m_fd;
    int m_newMode = -1;
};
