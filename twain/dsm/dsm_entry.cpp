// Twain_32.dll, the TWAIN data source manager: one application session and
// one open source at a time.
//
// - States: 2 loaded, 3 open (MSG_OPENDSM), 4 a source open (MSG_OPENDS);
//   the source keeps 5 to 7 itself. Out of order: TWRC_FAILURE/TWCC_SEQERROR;
//   null origin or data where data is read: TWCC_BADVALUE; a DAT_PARENT or
//   DAT_IDENTITY message that is not the manager's and has no destination:
//   TWCC_BADPROTOCOL. A second MSG_OPENDS: TWCC_MAXCONNECTIONS.
// - MSG_OPENDSM (data: the parent window's address) finds the sources, gives
//   the application Id 1 and the sources 2, 3, ... in file-name order, and
//   reads the fault settings. MSG_CLOSEDSM needs no data.
// - MSG_GETFIRST / MSG_GETNEXT walk the sources (GETNEXT without GETFIRST
//   starts at the first); past the last: TWRC_ENDOFLIST, or with [Faults]
//   EndOfList=never TWRC_FAILURE/TWCC_BUMMER, with =repeat the first again.
// - The default source: the one whose product name is VYR_TWAIN_DEFAULT, else
//   the last user selection made with the same source folder while this
//   module stayed loaded, else the first. MSG_USERSELECT has no window system
//   to ask: it picks the default and remembers it. No source: TWCC_NODS.
//   Unloading the manager forgets the selection.
// - MSG_OPENDS opens the identity's Id, else (Id 0) its ProductName, else (no
//   name) the default; it fills the identity. A source that refuses is
//   unloaded and its condition code becomes the manager's. A source that
//   refuses MSG_CLOSEDS (say, while enabled) stays open, likewise.
// - DAT_STATUS without a destination: the condition code of the manager's
//   last failure, reset to TWCC_SUCCESS when read; it answers in state 2 too,
//   so that a failed MSG_OPENDSM can be explained.
// - Anything else with a destination goes to the open source if the Id is
//   its own, else TWCC_BADDEST; MSG_PROCESSEVENT goes to the open source and
//   answers TWRC_NOTDSEVENT when none is open. The source's answers and its
//   status are its own; the manager's status is not touched by them.
#include <type_traits>

#include "platform/base/module.h"
#include "platform/base/thread.h"
#include "twain/dsm/dsm_session.h"

namespace {

// The application calls from its own thread; the lock is for tests and
// hosts that load the manager in more than one.
CriticalSection g_lock;
DsmSession g_session;

}  // namespace

TW_UINT16 DsmSession::Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                            TW_MEMREF data) {
    if (origin == nullptr) return Fail(TWCC_BADVALUE);
    if (dg == DG_CONTROL && dat == DAT_STATUS && dest == nullptr && msg == MSG_GET) return Status(data);
    if (m_state == DsmState::Loaded && !(dg == DG_CONTROL && dat == DAT_PARENT && msg == MSG_OPENDSM))
        return Fail(TWCC_SEQERROR);
    if (dg == DG_CONTROL) {
        switch (dat) {
            case DAT_PARENT:
                if (msg == MSG_OPENDSM) return OpenDsm(origin, data);
                if (msg == MSG_CLOSEDSM) return CloseDsm();
                return Fail(TWCC_BADPROTOCOL);
            case DAT_IDENTITY:
                return Identity(origin, dest, msg, data);
            case DAT_STATUS:
                if (dest == nullptr) return Fail(TWCC_BADPROTOCOL);
                break;
            case DAT_EVENT:
                if (msg != MSG_PROCESSEVENT) break;
                if (!m_open) return TWRC_NOTDSEVENT;
                if (dest == nullptr) return CallOpenSource(origin, dg, dat, msg, data);
                break;
            default:
                break;
        }
    }
    return ToSource(origin, dest, dg, dat, msg, data);
}

extern "C" {

__attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg,
                                                           TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    CriticalSectionLock lock(g_lock);
    return g_session.Entry(origin, dest, dg, dat, msg, data);
}

// Export ordinal 1 is DSM_Entry, which is how the scanning library finds it.
__attribute__((visibility("default"))) extern const char* const VyrExportOrdinals[];
const char* const VyrExportOrdinals[] = {"DSM_Entry", nullptr};

// A source still open when the manager is unloaded is let go before the
// manager's own code goes. No lock: this is the last reference, so nobody
// may be calling any more, and the loader holds its own lock here, which
// DSM_Entry takes under ours.
__attribute__((visibility("default"))) BOOL DllMain(HMODULE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_DETACH) g_session.Unload();
    return 1;
}
}

static_assert(std::is_same_v<decltype(&DSM_Entry), DSMENTRYPROC>);
