// Opening and copying the files the writers make.
#pragma once

#include <string>

#include "platform/base/file.h"

// Opens path write-only and empty, creating it when it is not there: never
// through a link, and only a regular file is emptied (a device, FIFO or
// folder is refused before anything changes, and a FIFO never blocks the
// open). readToo opens it for reading as well. The paths given are the
// library's own: a temporary file or a file the page created.
UniqueFd OpenOwnFile(const std::string& path, bool readToo = false);

// Copies from to to in 64 KiB blocks. With replace, an existing target is
// overwritten (as OpenOwnFile opens it); without it, an existing target
// makes the copy fail. A failed copy removes the partial target it created.
bool CopyFileInBlocks(const std::string& from, const std::string& to, bool replace);
