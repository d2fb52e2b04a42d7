#include "platform/twain/dsm/dsm_session.h"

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
    explicit InSource(int& calls) : calls_(calls) { ++calls_; }
    ~InSource() { --calls_; }
    InSource(const InSource&) = delete;
    InSource& operator=(const InSource&) = delete;

private:
    int& calls_;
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
    if (state_ != DsmState::Loaded || callsIntoSource_ > 0) return Fail(TWCC_SEQERROR);
    if (data == nullptr) return Fail(TWCC_BADVALUE);  // the parent window's address
    origin->Id = kApplicationId;
    faults_ = ReadDsmFaults();
    folder_ = SourceFolder();
    {
        InSource calling(callsIntoSource_);
        sources_ = DiscoverSources(folder_, origin, kApplicationId + 1);
    }
    next_ = 0;
    state_ = DsmState::Open;
    return TWRC_SUCCESS;
}

TW_UINT16 DsmSession::CloseDsm() {
    if (state_ != DsmState::Open || callsIntoSource_ > 0) return Fail(TWCC_SEQERROR);
    sources_.clear();
    next_ = 0;
    state_ = DsmState::Loaded;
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
            if (sources_.empty()) return TWRC_ENDOFLIST;
            found = &sources_.front();
            next_ = 1;
            break;
        case MSG_GETNEXT:
            if (next_ >= sources_.size()) {
                if (faults_.endOfList == EndOfListFault::Never) return Fail(TWCC_BUMMER);
                if (faults_.endOfList != EndOfListFault::Repeat || sources_.empty()) return TWRC_ENDOFLIST;
                next_ = 0;
            }
            found = &sources_[next_++];
            break;
        default:  // MSG_GETDEFAULT, MSG_USERSELECT
            found = DefaultSource();
            if (found == nullptr) return Fail(TWCC_NODS);
            if (msg == MSG_USERSELECT) {
                // No window system to ask the user: the choice is the default,
                // which it then stays.
                selectedFolder_ = folder_;
                selectedName_ = ProductName(found->identity);
            }
            break;
    }
    *out = found->identity;
    return TWRC_SUCCESS;
}

TW_UINT16 DsmSession::OpenDs(TW_IDENTITY* origin, TW_IDENTITY* id) {
    if (state_ == DsmState::SourceOpen) return Fail(TWCC_MAXCONNECTIONS);
    if (callsIntoSource_ > 0) return Fail(TWCC_SEQERROR);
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
    open_ = std::move(loaded);
    openId_ = source->identity.Id;
    state_ = DsmState::SourceOpen;
    return TWRC_SUCCESS;
}

TW_UINT16 DsmSession::CloseDs(TW_IDENTITY* origin, TW_IDENTITY* id) {
    if (state_ != DsmState::SourceOpen) return Fail(TWCC_SEQERROR);
    if (id == nullptr) return Fail(TWCC_BADVALUE);
    if (id->Id != openId_) return Fail(TWCC_BADDEST);
    // Unloading a source from inside one of its own calls would pull its code
    // from under it.
    if (callsIntoSource_ > 0) return Fail(TWCC_SEQERROR);
    if (const TW_UINT16 rc = AskSource(*open_, origin, MSG_CLOSEDS, id); rc != TWRC_SUCCESS) return rc;
    open_.reset();
    openId_ = 0;
    state_ = DsmState::Open;
    return TWRC_SUCCESS;
}

TW_UINT16 DsmSession::AskSource(const LoadedSource& source, TW_IDENTITY* origin, TW_UINT16 msg, TW_IDENTITY* id) {
    InSource calling(callsIntoSource_);
    const TW_UINT16 rc = source.Call(origin, DG_CONTROL, DAT_IDENTITY, msg, id);
    // The application asks the manager why it failed.
    if (rc == TWRC_FAILURE) condition_ = source.Condition(origin);
    return rc;
}

TW_UINT16 DsmSession::Status(TW_MEMREF data) {
    auto* status = static_cast<TW_STATUS*>(data);
    if (status == nullptr) return Fail(TWCC_BADVALUE);
    status->ConditionCode = condition_;
    status->Reserved = 0;
    condition_ = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 DsmSession::ToSource(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                               TW_MEMREF data) {
    if (!open_ || dest == nullptr || dest->Id != openId_) return Fail(TWCC_BADDEST);
    return CallOpenSource(origin, dg, dat, msg, data);
}

TW_UINT16 DsmSession::CallOpenSource(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    InSource calling(callsIntoSource_);
    return open_->Call(origin, dg, dat, msg, data);
}

const SourceInfo* DsmSession::FindById(TW_UINT32 id) const {
    for (const SourceInfo& s : sources_)
        if (s.identity.Id == id) return &s;
    return nullptr;
}

const SourceInfo* DsmSession::FindByName(const std::string& name) const {
    for (const SourceInfo& s : sources_)
        if (ProductName(s.identity) == name) return &s;
    return nullptr;
}

const SourceInfo* DsmSession::DefaultSource() const {
    if (sources_.empty()) return nullptr;
    if (const auto named = GetEnv("VYR_TWAIN_DEFAULT"); named && !named->empty())
        if (const SourceInfo* s = FindByName(*named)) return s;
    if (!selectedName_.empty() && selectedFolder_ == folder_)
        if (const SourceInfo* s = FindByName(selectedName_)) return s;
    return &sources_.front();
}
