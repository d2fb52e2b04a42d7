// The data sources the TWAIN manager finds, asked of the manager directly as
// any TWAIN host can; --list-sources prints them.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "twain/twain_protocol.h"

struct SourceListing {
    std::string managerPath;
    std::vector<TW_IDENTITY> sources;
    std::optional<TW_UINT32> defaultId;
};

// Nothing when the manager can't be loaded or opened; *error says why.
std::optional<SourceListing> EnumerateSources(std::string* error);

std::string ProductName(const TW_IDENTITY& identity);
// vyrscan's identity towards the manager.
TW_IDENTITY HostIdentity();
// The source is one of the SANE bridge's devices (its version names SANE).
bool IsSaneSource(const TW_IDENTITY& identity);

// The exit status: 0 when the manager answered, 1 when it can't be used.
int ListSources(std::FILE* out);
