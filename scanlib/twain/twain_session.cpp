// The TWAIN session: manager and source opened, enabled, disabled and
// closed in the protocol's order, and every call through CallDSMEntry.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/base/file.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/thread.h"
#include "scanlib/frame/box_styles.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/settings.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/twain/temporary_session.h"
#include "scanlib/twain/twain_status.h"

TW_STATUS g_Status{};
bool g_bCloseRequested = false;

namespace {

CVyrTw::DeviceFailure g_DeviceFailure;

bool IsDeviceCall(TW_UINT16 dat, TW_UINT16 msg) {
    return (dat == DAT_IDENTITY && msg == MSG_OPENDS) || (dat == DAT_USERINTERFACE && msg == MSG_ENABLEDS) ||
           dat == DAT_IMAGEINFO || dat == DAT_SETUPMEMXFER || dat == DAT_IMAGEMEMXFER;
}

// Texts and captions of the session's boxes.
constexpr UINT kCaptionTwainError = 5024;

// A manager that never answers TWRC_ENDOFLIST would keep the enumeration
// going for ever; after this many sources it ends as if the list had.
constexpr int kMaxSourcesEnumerated = 256;

// The longest settle time of makeshift.ini: a scanner needs seconds, a
// larger value is a slip that would hold the host for days.
constexpr int kMaxSettleTime = 10000;

// Returns one of two literals, so the pointer outlives the local buffer; an empty OEM string
// selects the first name.
const char* ExpectedProductName(const char* appDir) {
    char oem[256] = "";
    CCommonFunc::GetOEMStr(oem, sizeof oem, appDir);
    return oem[0] == '\0' ? "VYR W-10 Scanner" : "Kelvora";
}

// The comparison is bounded by the field because the source supplies the name. Requiring the
// expected text to be shorter than the field makes its terminator part of the comparison, so a
// mere prefix does not match.
bool SameProductName(const TW_STR32& name, const char* expected) {
    return std::strncmp(name, expected, sizeof(TW_STR32)) == 0 && std::strlen(expected) < sizeof(TW_STR32);
}

}  // namespace

TW_UINT16 CVyrTw::CallDSMEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                               TW_MEMREF data) {
    if (pDSMEntry == nullptr) return TWRC_FAILURE;
    const TW_UINT16 rc = pDSMEntry(origin, dest, dg, dat, msg, data);
    if (rc != TWRC_SUCCESS && dat != DAT_EVENT) {
        pDSMEntry(origin, dest, DG_CONTROL, DAT_STATUS, MSG_GET, &g_Status);
    }
    if ((rc == TWRC_FAILURE || rc == TWRC_CANCEL) && IsDeviceCall(dat, msg))
        g_DeviceFailure = {dat, msg, rc == TWRC_FAILURE ? g_Status.ConditionCode : TW_UINT16{0}, rc == TWRC_CANCEL};
    return rc;
}

CVyrTw::DeviceFailure CVyrTw::LastDeviceFailure() { return g_DeviceFailure; }

void CVyrTw::ClearDeviceFailure() {
    g_DeviceFailure = {};
    g_bCloseRequested = false;
}

int CVyrTw::TWCloseRequested() { return g_bCloseRequested ? 1 : 0; }

// Returns 1 only when this call opened the manager; a manager that is already open gives a box and
// 0. The library handle, the entry point and bDSMOpen are set together or, on failure, all left
// empty.
int CVyrTw::TWOpenDSM(HWND hwnd) {
    VYR_LOG("TWOpenDSM : Start\n");
    if (bDSMOpen) {
        TwainMsg(hwnd, 4043, kBoxOk, kIconStop, "DG_CONTROL/DAT_PARENT/MSG_OPENDSM");
        VYR_LOG("TWOpenDSM : DSM has already opened.\n");
        return 0;
    }
    const std::string path = GetWindowsDirectory() + "/Twain_32.dll";
    const UniqueFile probe = OpenFile(path.c_str(), "rb");
    if (probe) {
        hDSMLib = LoadLibrary(path.c_str());
        // The entry point is looked up by its ordinal, 1, not by name.
        pDSMEntry = hDSMLib != nullptr ? reinterpret_cast<DSMENTRYPROC>(GetProcAddress(hDSMLib, WORD{1})) : nullptr;
        if (hDSMLib != nullptr && pDSMEntry != nullptr) {
            HWND parent = hwnd;
            const TW_UINT16 rc = CallDSMEntry(&AppID, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent);
            if (rc == TWRC_SUCCESS) {
                bDSMOpen = 1;
            } else if (rc == TWRC_FAILURE) {
                VYR_LOG("TWOpenDSM : Can't find %s.\n", path.c_str());
            }
        }
        if (!bDSMOpen) {
            // Nothing holds the manager now: don't keep it loaded.
            if (hDSMLib != nullptr) FreeLibrary(hDSMLib);
            hDSMLib = nullptr;
            pDSMEntry = nullptr;
        }
    }
    VYR_LOG("TWOpenDSM : End\n");
    return bDSMOpen;
}

// The source must be closed first. If the manager refuses to close, the flag and the loaded
// library stay, so the call can be repeated.
int CVyrTw::TWCloseDSM(HWND hwnd) {
    if (!bDSMOpen) {
        TwainMsg(hwnd, 4044, kCaptionTwainError, kBoxOk, kIconStop);
        return 0;
    }
    if (bDSOpen) {
        TwainMsg(hwnd, 4045, kCaptionTwainError, kBoxOk, kIconStop);
        return 0;
    }
    HWND parent = hwnd;
    if (CallDSMEntry(&AppID, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent) != TWRC_SUCCESS) {
        TwainMsg(hwnd, 4046, kBoxOk, kIconStop, "DG_CONTROL/DAT_PARENT/MSG_CLOSEDSM");
        VYR_LOG("TWCloseDSM : Failed to close Source Manager.\n");
        return 0;
    }
    bDSMOpen = 0;
    if (hDSMLib != nullptr) FreeLibrary(hDSMLib);
    hDSMLib = nullptr;
    // With the library unloaded the old address is invalid; null makes CallDSMEntry answer
    // TWRC_FAILURE instead of jumping there.
    pDSMEntry = nullptr;
    SourceID.Id = 0;
    return 1;
}

// Returns the TWAIN code itself, so 0 means success here, unlike the open and close methods, where
// 1 does.
int CVyrTw::TWSelectDS(HWND hwnd) {
    SourceID = TW_IDENTITY{};
    // Loads the current default so that the selection dialog can start from it. The result is not
    // checked: the dialog works without a default too.
    CallDSMEntry(&AppID, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &SourceID);
    const TW_UINT16 rc = CallDSMEntry(&AppID, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &SourceID);
    if (rc != TWRC_SUCCESS && rc != TWRC_CANCEL) {
        TwainMsg(hwnd, 4042, kBoxOk, kIconStop, "DG_CONTROL/DAT_IDENTITY/MSG_USERSELECT");
    }
    return rc;
}

// Looks for the expected product name among the installed sources and falls back on the system
// default. bOwnScanner tells the two apart: it is 1 only when the name was found in the list.
int CVyrTw::TWOpenDS(HWND hwnd) {
    if (!bDSMOpen) {
        TwainMsg(hwnd, 4052, kBoxOk, kIconStop, "TWAIN Error");
        return 0;
    }
    if (bDSOpen) {
        TwainMsg(hwnd, 4053, kBoxOk, kIconStop, "TWAIN Information");
        return 0;
    }
    bOwnScanner = 0;
    const char* expected = ExpectedProductName(strAppDir.c_str());

    TW_UINT16 rc = TWRC_ENDOFLIST;
    // The limit is inclusive because the extra pass, n = 256, asks for no further source and only
    // takes the default.
    for (int n = 0; n <= kMaxSourcesEnumerated; ++n) {
        SourceID.Id = 0;
        // Emptied before each request, so that a call that fails without filling the record cannot
        // match on a name left from earlier.
        SourceID.ProductName[0] = '\0';
        if (n < kMaxSourcesEnumerated) {
            rc = CallDSMEntry(&AppID, nullptr, DG_CONTROL, DAT_IDENTITY, n == 0 ? MSG_GETFIRST : MSG_GETNEXT,
                              &SourceID);
        }
        if (n == kMaxSourcesEnumerated || rc == TWRC_ENDOFLIST) {
            rc = CallDSMEntry(&AppID, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &SourceID);
            break;
        }
        if (SameProductName(SourceID.ProductName, expected)) {
            bOwnScanner = 1;
            break;
        }
    }
    // Here rc belongs either to the request that found the matching source or to the one for the
    // default.
    if (rc == TWRC_FAILURE) {
        TwainMsg(hwnd, 4054, kBoxOk, kIconStop, "DG_CONTROL/DAT_IDENTITY/MSG_GETDEFAULT");
        return 0;
    }
    if (rc != TWRC_SUCCESS) {
        TwainMsg(hwnd, 4055, kBoxOk, kIconStop, "DG_CONTROL/DAT_IDENTITY/MSG_OPENDS");
        return 0;
    }
    // Opening goes to the manager, hence the null destination; the manager fills in SourceID.Id,
    // which later calls to the source depend on.
    rc = CallDSMEntry(&AppID, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &SourceID);
    if (rc == TWRC_SUCCESS) {
        bDSOpen = 1;
        return 1;
    }
    TwainMsg(hwnd, rc == TWRC_FAILURE ? 4056 : 4055, kBoxOk, kIconStop, "DG_CONTROL/DAT_IDENTITY/MSG_OPENDS");
    return 0;
}

// The source must be disabled first. When the manager refuses, bDSOpen stays 1, and TWCloseDSM
// will then refuse as well.
int CVyrTw::TWCloseDS(HWND hwnd) {
    if (!bDSOpen) {
        TwainMsg(hwnd, 4057, kCaptionTwainError, kBoxOk, kIconStop);
        return 0;
    }
    if (bDSEnabled) {
        TwainMsg(hwnd, 4058, kCaptionTwainError, kBoxOk, kIconStop);
        return 0;
    }
    if (CallDSMEntry(&AppID, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &SourceID) != TWRC_SUCCESS) {
        TwainMsg(hwnd, 4059, kBoxOk, kIconStop, "DG_CONTROL/DAT_IDENTITY/MSG_CLOSEDS");
        return 0;
    }
    SourceID.Id = 0;
    SourceID.ProductName[0] = '\0';
    bDSOpen = 0;
    return 1;
}

// A refusal by the source shows no box: the caller sees 0 and can find the reason in g_Status.
int CVyrTw::TWEnableDS(HWND hwnd, TW_UINT16 showUI) {
    if (!bDSMOpen || bDSEnabled) {
        TwainMsg(hwnd, bDSMOpen ? 4050 : 4049, kBoxOk, kIconStop, "TWAIN Error");
        return 0;
    }
    TW_USERINTERFACE ui{showUI, 0, reinterpret_cast<TW_HANDLE>(hwnd)};
    if (CallDSMEntry(&AppID, &SourceID, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
        bDSEnabled = 0;
        return 0;
    }
    bDSEnabled = 1;
    return 1;
}

// On failure bDSEnabled stays 1, which keeps TWCloseDS from closing a source that is still
// enabled.
int CVyrTw::TWDisableDS(HWND hwnd) {
    if (!bDSEnabled) {
        TwainMsg(hwnd, 4047, kCaptionTwainError, kBoxOk, kIconStop);
        VYR_LOG("TWDisableDS : DS has already disabled.\n");
        return 0;
    }
    TW_USERINTERFACE ui{255, 0, reinterpret_cast<TW_HANDLE>(hwnd)};
    if (CallDSMEntry(&AppID, &SourceID, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui) != TWRC_SUCCESS) {
        TwainMsg(hwnd, 4048, kBoxOk, kIconStop, "DG_CONTROL/DAT_USERINTERFACE/MSG_DISABLEDS");
        VYR_LOG("Failed to disable DS.\n");
        return 0;
    }
    bDSEnabled = 0;
    return 1;
}

// Needs the manager closed at the start. The result tells whether it was opened and closed again,
// not whether the user chose a source or cancelled.
int CVyrTw::SelectSource(HWND hwnd) {
    if (!TWOpenDSM(hwnd)) return 0;
    TWSelectDS(hwnd);
    return TWCloseDSM(hwnd);
}

// Reports the version in the source's identity, so a source must be open while it is read. Returns
// 0, or -1 when the manager or the source cannot be opened. Null outputs are skipped; info needs
// room for sizeof(TW_STR32) bytes.
int CVyrTw::GetTwainVersion(HWND hwnd, int* major, int* minor, char* info) {
    return InTemporarySession(hwnd, -1, -1, [&] {
        if (major != nullptr) *major = SourceID.Version.MajorNum;
        if (minor != nullptr) *minor = SourceID.Version.MinorNum;
        if (info != nullptr) {
            std::memcpy(info, SourceID.Version.Info, sizeof(TW_STR32));
            info[sizeof(TW_STR32) - 1] = '\0';
        }
        return 0;
    });
}

// Takes the session down from whatever state it is in: disable, close the source, close the
// manager. Testing the flags first avoids the boxes the single steps show when there is nothing to
// close.
void CVyrTw::CloseConnection(HWND hwnd) {
    if (bDSEnabled) {
        TWDisableDS(hwnd);
        const int wait = GetWaitTime();
        // Gives the device time to settle between disabling and closing; -1 and 0 mean no pause.
        if (wait > 0) Sleep(static_cast<DWORD>(wait));
    }
    if (bDSOpen) TWCloseDS(hwnd);
    if (bDSMOpen) TWCloseDSM(hwnd);
}

// Takes the number, in milliseconds for Sleep, from the first line that is not blank once its //
// comment is cut off. "1500 // slow" gives 1500, "20000" is lowered to 10000, and a line without a
// leading number gives 0. A missing file or one with no such line gives -1.
int CVyrTw::GetWaitTime() {
    std::ifstream in(strAppDir + "/makeshift.ini");
    if (!in) return -1;
    std::string line;
    while (std::getline(in, line)) {
        if (const auto comment = line.find("//"); comment != std::string::npos) line.erase(comment);
        std::size_t start = 0;
        while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
        if (start < line.size()) return std::min(std::atoi(line.c_str() + start), kMaxSettleTime);
    }
    return -1;
}
