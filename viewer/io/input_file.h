// Opening a file the previewer reads: only a regular file, so that every
// reader has an end and a size to check against. A FIFO, a device such as
// /dev/zero, a socket or a folder is refused without blocking on it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/base/file.h"

struct RegularFileInfo {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
};

// A blocking read-only descriptor on path when it names a regular file;
// none otherwise. info, when given, gets what fstat said of it.
UniqueFd OpenRegularFile(const char* path, RegularFileInfo* info = nullptr);

// The same for an open descriptor.
bool DescribeRegularFile(int fd, RegularFileInfo& info);

// OpenRegularFile as a stdio stream ("rb").
UniqueFile OpenRegularStream(const char* path, RegularFileInfo* info = nullptr);

// Whether the regular file at path begins with one of the signatures: for
// a reader that tells a damaged file of its format from a file of another.
bool FileStartsWith(const char* path, std::initializer_list<std::string_view> signatures);
