// Whole-file copies of finished temporary files to their output names.
#pragma once

#include <string>

// Copies from to to in 64 KiB blocks. With replace, an existing target is
// overwritten; without it, an existing target makes the copy fail. A failed
// copy removes the partial target it created.
bool CopyFileInBlocks(const std::string& from, const std::string& to, bool replace);
