// Where a page's file goes, decided when the page starts, and how it is put
// in place when the page ends.
//
// The page writes only the file it was named, and only as the user named it:
// the target is resolved under the protected_symlinks rule (a link another
// user planted in a shared folder is refused, as are folders, devices, FIFOs
// and sockets). A file that is not there yet is created by the page
// (O_CREAT | O_EXCL) and written in place; a numbered name is created
// exclusively too, on to the next number when it was taken meanwhile. An existing file is kept whole until the page is
// complete: the page goes to a replacement that is renamed or copied over it
// at the end, and a failed or cancelled page leaves it as it was.
//
// Every path the writers open is a file this page created: the new file, or
// the replacement's temporary file.
#pragma once

#include <string>

#include "platform/base/write_target.h"

class PageTarget {
public:
    // Resolves and prepares *named. A name the numbering gave is claimed
    // here, and *named becomes the number taken. False when it is refused or
    // can't be created; *reason then says why a refused name was refused,
    // in a line that names the path (empty for a plain system error).
    bool Open(std::string* named, std::string* reason);
    // The path the page's writers write: the new file, or the replacement.
    const std::string& WritePath() const { return m_writePath; }
    // The page created the file (it did not exist before).
    bool Created() const { return m_created; }
    bool IsOpen() const { return !m_writePath.empty(); }
    // The page is complete: a replacement goes over the old file. False when
    // it could not (the old file is then as it was).
    bool Commit();
    // The page failed: a replacement is dropped (the old file stays whole);
    // a file the page created is removed unless keepCreated.
    void Abandon(bool keepCreated);

private:
    bool OpenLocked(std::string* named, std::string* reason);
    // Takes the target off the unfinished ones; under their lock.
    void Forget();

    std::string m_writePath;
    bool m_created = false;
    FileReplacement m_replacement;
};

// Removes the files of every page target that is open (created or being
// replaced, not yet committed) and holds every target from then on: no
// page creates or completes a file afterwards. For a process that ends
// right after it.
void RemoveUnfinishedPageFiles();
