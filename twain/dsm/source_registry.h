// Finding and loading the data sources: shared objects *.ds in the twain_32
// folder of the Windows directory, each exporting DS_Entry (by name, or as
// export ordinal 1).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/win_types.h"
#include "twain/twain_protocol.h"

struct SourceInfo {
    std::string path;
    TW_IDENTITY identity;  // as the source gave it, with the Id the manager assigned
};

// A loaded data source module; frees the module when it goes.
class LoadedSource {
public:
    // Nothing when the module does not load or has no entry; why says which.
    static std::optional<LoadedSource> Load(const std::string& path, std::string* why);

    LoadedSource(LoadedSource&& other) noexcept;
    LoadedSource& operator=(LoadedSource&& other) noexcept;
    LoadedSource(const LoadedSource&) = delete;
    LoadedSource& operator=(const LoadedSource&) = delete;
    ~LoadedSource();

    TW_UINT16 Call(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) const {
        return m_entry(origin, dg, dat, msg, data);
    }
    // The source's condition code after a failure it reported; TWCC_BUMMER
    // when it gives none.
    TW_UINT16 Condition(TW_IDENTITY* origin) const;

private:
    LoadedSource(HMODULE module, DSENTRYPROC entry) : m_module(module), m_entry(entry) {}

    HMODULE m_module = nullptr;
    DSENTRYPROC m_entry = nullptr;
};

// Folder of the data sources: twain_32/ in the Windows directory.
std::string SourceFolder();

// Loads every *.ds of folder in file-name order, asks each for its identity
// (DG_CONTROL/DAT_IDENTITY/MSG_GET, with app as origin, then MSG_GETNEXT for
// a module that stands for several devices, until it answers otherwise),
// numbers those that answer from firstId on, and unloads them all again.
// Files that do not load, lack the entry or refuse are left out.
std::vector<SourceInfo> DiscoverSources(const std::string& folder, TW_IDENTITY* app, TW_UINT32 firstId);

// A note on standard error, only when VYR_DSM_DEBUG is set (and not "0").
void DsmNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
