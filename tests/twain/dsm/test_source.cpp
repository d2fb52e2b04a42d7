// A tiny data source for the manager's tests. The build makes several of it:
// TEST_SOURCE_NAME is its product name; TEST_SOURCE_REFUSE_IDENTITY makes it
// refuse its identity; TEST_SOURCE_ENTRY is the name of its entry
// (DS_Entry, or another name found only by export ordinal 1).
// It refuses MSG_OPENDS with TWCC_LOWMEMORY when VYR_TEST_SOURCE_REFUSE_OPEN
// names it, and refuses MSG_CLOSEDS while enabled.
#include "test_source.h"

#include <cstdlib>
#include <cstring>

namespace {

TestSourceCalls g_calls;
int g_state = 3;  // 3 loaded, 4 open, 5 enabled
TW_UINT16 g_condition = TWCC_SUCCESS;

TW_UINT16 Fail(TW_UINT16 condition) {
    g_condition = condition;
    return TWRC_FAILURE;
}

void Copy(char* to, const char* from, std::size_t size) {
    std::strncpy(to, from, size - 1);
    to[size - 1] = '\0';
}

TW_UINT16 Identity(TW_UINT16 msg, TW_IDENTITY* id) {
    if (id == nullptr) return Fail(TWCC_BADVALUE);
    switch (msg) {
        case MSG_GET:
            if (TEST_SOURCE_REFUSE_IDENTITY) return Fail(TWCC_BUMMER);
            id->Version = TW_VERSION{1, 0, TWLG_USA, TWCY_USA, {}};
            Copy(id->Version.Info, "test", sizeof(id->Version.Info));
            id->ProtocolMajor = TWON_PROTOCOLMAJOR;
            id->ProtocolMinor = TWON_PROTOCOLMINOR;
            id->SupportedGroups = DG_CONTROL | DG_IMAGE;
            Copy(id->Manufacturer, "Vyr Tests", sizeof(id->Manufacturer));
            Copy(id->ProductFamily, "Test Sources", sizeof(id->ProductFamily));
            Copy(id->ProductName, TEST_SOURCE_NAME, sizeof(id->ProductName));
            return TWRC_SUCCESS;
        case MSG_OPENDS: {
            if (g_state != 3) return Fail(TWCC_SEQERROR);
            const char* refuse = std::getenv("VYR_TEST_SOURCE_REFUSE_OPEN");
            if (refuse != nullptr && std::strcmp(refuse, TEST_SOURCE_NAME) == 0) return Fail(TWCC_LOWMEMORY);
            g_calls.openedId = id->Id;
            g_state = 4;
            return TWRC_SUCCESS;
        }
        case MSG_CLOSEDS:
            if (g_state != 4) return Fail(TWCC_SEQERROR);
            g_state = 3;
            return TWRC_SUCCESS;
        default:
            return Fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 Control(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    switch (dat) {
        case DAT_IDENTITY:
            return Identity(msg, static_cast<TW_IDENTITY*>(data));
        case DAT_STATUS: {
            auto* status = static_cast<TW_STATUS*>(data);
            if (status == nullptr || msg != MSG_GET) return Fail(TWCC_BADVALUE);
            status->ConditionCode = g_condition;
            g_condition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        case DAT_CAPABILITY:
            if (g_state < 4) return Fail(TWCC_SEQERROR);
            return msg == MSG_GET && data != nullptr ? TWRC_SUCCESS : Fail(TWCC_BADPROTOCOL);
        case DAT_USERINTERFACE:
            if (msg == MSG_ENABLEDS && g_state == 4) {
                g_state = 5;
                return TWRC_SUCCESS;
            }
            if (msg == MSG_DISABLEDS && g_state == 5) {
                g_state = 4;
                return TWRC_SUCCESS;
            }
            return Fail(TWCC_SEQERROR);
        case DAT_EVENT: {
            auto* event = static_cast<TW_EVENT*>(data);
            if (event == nullptr || msg != MSG_PROCESSEVENT) return Fail(TWCC_BADVALUE);
            // Any message while enabled stands for the scanner's "image ready".
            const bool ready = g_state == 5 && event->pEvent != nullptr;
            event->TWMessage = ready ? MSG_XFERREADY : MSG_NULL;
            return ready ? TWRC_DSEVENT : TWRC_NOTDSEVENT;
        }
        default:
            return Fail(TWCC_BADPROTOCOL);
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TestSourceCalls* TestSourceRecord() { return &g_calls; }

__attribute__((visibility("default"))) TW_UINT16 TEST_SOURCE_ENTRY(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat,
                                                                   TW_UINT16 msg, TW_MEMREF data) {
    ++g_calls.count;
    g_calls.origin = origin;
    g_calls.dg = dg;
    g_calls.dat = dat;
    g_calls.msg = msg;
    g_calls.data = data;
    return dg == DG_CONTROL ? Control(dat, msg, data) : Fail(TWCC_BADPROTOCOL);
}

#define TEST_SOURCE_STRING2(x) #x
#define TEST_SOURCE_STRING(x) TEST_SOURCE_STRING2(x)
__attribute__((visibility("default"))) extern const char* const VyrExportOrdinals[];
const char* const VyrExportOrdinals[] = {TEST_SOURCE_STRING(TEST_SOURCE_ENTRY), nullptr};
}
