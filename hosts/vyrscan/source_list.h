// --list-sources: the data sources the TWAIN manager finds, with their
// identities, asked of the manager directly as any TWAIN host can.
#pragma once

#include <cstdio>

// The exit status: 0 when the manager answered, 1 when it can't be used.
int ListSources(std::FILE* out);
