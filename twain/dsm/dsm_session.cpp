#include "twain/dsm/dsm_session.h"

#include <cstring>

#include "platform/base/environment.h"

namespace {

// The application gets the first Id of a session, the sources the ones after
// it in file-name order, so that an application identity given by mistake as
// a destination never names a source.
constexpr TW_UINT32 kApplicationId = 1;

// Counts a call into a source for as long as it runs.
class InSource {
public:
    explicit InSource(int& calls) : m_calls(calls) { ++m_calls; }
    ~InSource() { --m_calls; }
    InSource(const InSource&) = delete;
    InSource& operator=(const InSource&) = delete;

private:
    int& m_calls;
};

std::string ProductName(const TW_IDENTITY& id) {
    return std::string(id.ProductName, ::strnlen(id.ProductName, sizeof(id.ProductName)));
}

}  // namespace

void DsmSession::Unload() {
    // As if the module were loaded afresh, whether or not the system really
    // drops it.
    *this = DsmSession();
}

TW_UINT16 DsmSession::OpenDsm(TW_IDENTITY* origin, TW_MEMREF data) {
    if (m_state != DsmState::Loaded || m_callsIntoSource > 0) return Fail(TWCC_SEQERROR);
    if (data == nullptr) return Fail(TWCC_BADVALUE);  // the parent window's address
    origin->Id = kApplicationId;
    m_faults = ReadDsmFaults();
    m_folder = SourceFolder();
    {
        InSource calling(m_callsIntoSource);
        m_sources = DiscoverSources(m_folder, origin, kApplicationId + 1);
    }
    m_next = 0;
    m_state = DsmState::Open;
    return TWRC_SUCCESS;
}

TW_UINT16 DsmSession::CloseDsm() {
    if (m_state != DsmState::Open || m_callsIntoSource > 0) return Fail(TWCC_SEQERROR);
    m_sources.clear();
    m_next = 0;
    m_state = DsmState::Loaded;
    return TWRC_SUCCESS;
}

TW_UINT16 DsmSession::Identity(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT16 msg, TW_MEMREF data) {
    auto* id = static_cast<TW_IDENTITY*>(data);
    switch (msg) {
        case MSG_GETFIRST:
        case MSG_GETNEXT:
        case MSG_GETDEFAULT:
        case MSG_USERSELECT:
            return Enumerate(msg, id);
        case MSG_OPENDS:
            return OpenDs(origin, id);
        case MSG_CLOSEDS:
            return CloseDs(origin, id);
        default:
            // MSG_GET and the like are the source's own.
            return dest != nullptr ? ToSource(origin, dest, DG_CONTROL, DAT_IDENTITY, msg, data)
                                   : Fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 DsmSession::Enumerate(TW_UINT16 msg, TW_IDENTITY* out) {
    if (out == nullptr) return Fail(TWCC_BADVALUE);
    const SourceInfo* found = nullptr;
    switch (msg) {
        case MSG_GETFIRST:
            if (m_sources.empty()) return TWRC_ENDOFLIST;
            found = &m_sources.front();
            m_next = 1;
            break;
        case MSG_GETNEXT:
            if (m_next >= m_sources.size()) {
                if (m_faults.endOfList == EndOfListFault::Never) return Fail(TWCC_BUMMER);
                if (m_faults.endOfList != EndOfListFault::Repeat || m_sources.empty()) return TWRC_ENDOFLIST;
                m_next = 0;
            }
            found = &m_sources[m_next++];
            break;
        default:  // MSG_GETDEFAULT, MSG_USERSELECT
            found = DefaultSource();
            if (found == nullptr) return Fail(TWCC_NODS);
            if (msg == MSG_USERSELECT) {
                // No window system to ask the user: the choice is the default,
                // which it then stays.
                m_selectedFolder = m_folder;
                m_selectedName = ProductName(found->identity);
            }
            break;
    }
    *out = found->identity;
    return TWRC_SUCCESS;
}

TW_UINT16 DsmSession::OpenDs(TW_IDENTITY* origin, TW_IDENTITY* id) {
    if (m_state == DsmState::SourceOpen) return Fail(TWCC_MAXCONNECTIONS);
    if (m_callsIntoSource > 0) return Fail(TWCC_SEQERROR);
    if (id == nullptr) return Fail(TWCC_BADVALUE);
    const SourceInfo* source = nullptr;
    if (id->Id != 0)
        source = FindById(id->Id);
    else if (const std::string name = ProductName(*id); !name.empty())
        source = FindByName(name);
    else
        source = DefaultSource();
    if (source == nullptr) return Fail(TWCC_NODS);

    std::string why;
    std::optional<LoadedSource> loaded = LoadedSource::Load(source->path, &why);
    if (!loaded) {
        DsmNote("%s cannot be opened: %s", source->path.c_str(), why.c_str());
        return Fail(TWCC_BUMMER);
    }
    *id = source->identity;
    // A refusing source is unloaded again as loaded goes.
    if (const TW_UINT16 rc = AskSource(*loaded, origin, MSG_OPENDS, id); rc != TWRC_SUCCESS) return rc;
    id->Id = source->identity.Id;  // the Id is the manager's to give
    m_open = std::move(loaded);
    m_openId = source->identity.Id;
    m_state = DsmState::SourceOpen;
    return TWRC_SUCCESS;
}

TW_UINT16 DsmSession::CloseDs(TW_IDENTITY* origin, TW_IDENTITY* id) {
    if (m_state != DsmState::SourceOpen) return Fail(TWCC_SEQERROR);
    if (id == nullptr) return Fail(TWCC_BADVALUE);
    if (id->Id != m_openId) return Fail(TWCC_BADDEST);
    // Unloading a source from inside one of its own calls would pull its code
    // from under it.
    if (m_callsIntoSource > 0) return Fail(TWCC_SEQERROR);
    if (const TW_UINT16 rc = AskSource(*m_open, origin, MSG_CLOSEDS, id); rc != TWRC_SUCCESS) return rc;
    m_open.reset();
    m_openId = 0;
    m_state = DsmState::Open;
    return TWRC_SUCCESS;
}

TW_UINT16 DsmSession::AskSource(const LoadedSource& source, TW_IDENTITY* origin, TW_UINT16 msg, TW_IDENTITY* id) {
    InSource calling(m_callsIntoSource);
    const TW_UINT16 rc = source.Call(origin, DG_CONTROL, DAT_IDENTITY, msg, id);
    // The application asks the manager why it failed.
    if (rc == TWRC_FAILURE) m_condition = source.Condition(origin);
    return rc;
}

TW_UINT16 DsmSession::Status(TW_MEMREF data) {
    auto* status = static_cast<TW_STATUS*>(data);
    if (status == nullptr) return Fail(TWCC_BADVALUE);
    status->ConditionCode = m_condition;
    status->Reserved = 0;
    m_condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 DsmSession::ToSource(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                               TW_MEMREF data) {
    if (!m_open || dest == nullptr || dest->Id != m_openId) return Fail(TWCC_BADDEST);
    return CallOpenSource(origin, dg, dat, msg, data);
}

TW_UINT16 DsmSession::CallOpenSource(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    InSource calling(m_callsIntoSource);
    return m_open->Call(origin, dg, dat, msg, data);
}

const SourceInfo* DsmSession::FindById(TW_UINT32 id) const {
    for (const SourceInfo& s : m_sources)
        if (s.identity.Id == id) return &s;
    return nullptr;
}

const SourceInfo* DsmSession::FindByName(const std::string& name) const {
    for (const SourceInfo& s : m_sources)
        if (ProductName(s.identity) == name) return &s;
    return nullptr;
}

const SourceInfo* DsmSession::DefaultSource() const {
    if (m_sources.empty()) return nullptr;
    if (const auto named = GetEnv("VYR_TWAIN_DEFAULT"); named && !named->empty())
        if (const SourceInfo* s = FindByName(*named)) return s;
    if (!m_selectedName.empty() && m_selectedFolder == m_folder)
        if (const SourceInfo* s = FindByName(m_selectedName)) return s;
    return &m_sources.front();
}
