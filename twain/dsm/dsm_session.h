// The manager's one application session: its state, the sources found when
// it was opened, the open source, and its own status.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "twain/dsm/dsm_state.h"
#include "twain/dsm/source_registry.h"
#include "twain/twain_protocol.h"

class DsmSession {
public:
    // One call of DSM_Entry. The caller holds the manager's lock.
    TW_UINT16 Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    // The module is going away: let go of the open source and forget all.
    void Unload();

private:
    TW_UINT16 Fail(TW_UINT16 condition) {
        m_condition = condition;
        return TWRC_FAILURE;
    }

    TW_UINT16 OpenDsm(TW_IDENTITY* origin, TW_MEMREF data);
    TW_UINT16 CloseDsm();
    TW_UINT16 Identity(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 Enumerate(TW_UINT16 msg, TW_IDENTITY* out);
    TW_UINT16 OpenDs(TW_IDENTITY* origin, TW_IDENTITY* id);
    TW_UINT16 CloseDs(TW_IDENTITY* origin, TW_IDENTITY* id);
    // MSG_OPENDS or MSG_CLOSEDS to the source; its reason for a failure
    // becomes the manager's.
    TW_UINT16 AskSource(const LoadedSource& source, TW_IDENTITY* origin, TW_UINT16 msg, TW_IDENTITY* id);
    TW_UINT16 Status(TW_MEMREF data);
    TW_UINT16 ToSource(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                       TW_MEMREF data);
    TW_UINT16 CallOpenSource(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

    const SourceInfo* FindById(TW_UINT32 id) const;
    const SourceInfo* FindByName(const std::string& name) const;
    const SourceInfo* DefaultSource() const;

    DsmState m_state = DsmState::Loaded;
    TW_UINT16 m_condition = TWCC_SUCCESS;  // of the last failure, until read
    DsmFaults m_faults;
    std::string m_folder;
    std::vector<SourceInfo> m_sources;
    std::size_t m_next = 0;  // of MSG_GETNEXT
    std::optional<LoadedSource> m_open;
    TW_UINT32 m_openId = 0;
    // Calls into a source still running: a source may call back, and the
    // session must not load or unload sources under it.
    int m_callsIntoSource = 0;
    // The last user selection outlives the session, tied to the folder it
    // was made in.
    std::string m_selectedFolder;
    std::string m_selectedName;
};
