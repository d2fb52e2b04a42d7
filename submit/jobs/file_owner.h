// The account that owns a file.
#pragma once

#include <cstddef>

// The owner's account name into buffer (size bytes, at most 128
// characters kept). 0, or a system error code (Win32 numbering).
unsigned int FileOwnerName(const char* path, char* buffer, std::size_t size);
