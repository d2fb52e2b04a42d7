// A scan from the host's side: start, the message filter, the transfer of
// each page and the next page.
#include <cstring>
#include <string>

#include "platform/base/memory.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "scanlib/acquire/file_naming.h"
#include "scanlib/frame/box_styles.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/host_messages.h"
#include "scanlib/frame/settings.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/output/page_slots.h"
#include "scanlib/twain/one_value.h"
#include "scanlib/twain/twain_status.h"

namespace {

constexpr UINT kIdsXferMechFailed = 4051;
constexpr UINT kIdsXferMechRefused = 4060;
constexpr UINT kIdsXferMechNoMemory = 4061;
constexpr UINT kIdsRetryEnable = 4067;
constexpr UINT kCaptionRetryEnable = 5025;

// Output image types of the host: the compression selector and file type.
struct ImageType {
    int compression;
    int fileType;
};
constexpr ImageType kImageTypes[] = {
    {0, 0}, {1, 0}, {-1, 0}, {-1, 2}, {0, 3}, {0, 1}, {-1, 4}, {-1, 5},
};

// The one record the thread entry has none of: the extension decides only
// the pixel flavour, which is the same for every extension.
const ScanSetData kNoData{};

}  // namespace

// TWCheck fills these three when the source reports a page ready, and TWTransferData reads them.
// There is one set, so the next ready event overwrites it.
ScanSetData g_PendingData;
int g_svImgType = 0;
int g_nContinue = 0;

// Prepares the state of a whole scan and hands over to TWAcquire. 0 means that slots were still
// being written: nothing was changed and no message was sent. 1 means only that the start was
// attempted, since the result of TWAcquire is just logged.
int CVyrTw::TwainStart(HWND hwnd, ScanSetInfo* info, ScanSetData* data) {
    VYR_LOG("TwainStart : Start\n");
    const unsigned active = WritingSlots();
    if (active != 0) {
        VYR_LOG("TwainStart : Writing file exist. nActive = 0x%x\n", active);
        return 0;
    }
    if (info != nullptr) ScanInfo = *info;
    ScanSetData fallback;
    if (data == nullptr) data = &fallback;
    ScanInfo.fZoomPercent = data->fZoom;
    bFixedName = data->bFixedName;
    nOffsetTop = data->nOffsetTop;
    nOffsetBottom = data->nOffsetBottom;
    bPanelControl = data->bPanelControl;
    bBatchMode = 0;
    // TWTransferImage takes a set flag as the failure of its own page, so one left from an earlier
    // scan would close this one.
    g_bFileWriteError.store(0);
    // A drop asked for after the last scan's page is not for this one.
    g_bCancelTransfer.store(0);
    nBatchIndex = 0;
    if (!data->strBatchList.empty()) {
        // The number of enabled entries replaces the caller's count, in the caller's own data, so
        // that the scan ends with the list.
        data->nScanCount = BatchList.BatchFileRead(data->strBatchList);
        if (data->nScanCount > 0) bBatchMode = 1;
    }
    const int ret = TWAcquire(hwnd, 0, data, data->nScanCount, 0, 1);
    VYR_LOG("TwainStart : End ret = %d\n", ret);
    return 1;
}

int CVyrTw::TWAcquire(HWND hwnd, int /*unused1*/, ScanSetData* data, int count, int /*unused2*/, int /*unused3*/) {
    VYR_LOG("TWAcquire : Start\n");
    nScanRemain = count;
    if (!bDSOpen) {
        SourceID.Id = 0;
        SourceID.ProductName[0] = '\0';
        AppID.Id = 0;
    }
    if (!TWOpenDSM(hwnd)) {
        VYR_LOG("TWAcquire : Normal end\n");
        return 1;
    }
    const char* failure = nullptr;
    if (!TWOpenDS(hwnd)) {
        failure = "TWAcquire : TWOpenDS error\n";
    } else if (TWXferMech(hwnd, 0) != 0) {
        TwainMsg(hwnd, kIdsXferMechFailed, kBoxOk, kIconExclamation, "TWXferMech");
        failure = "TWAcquire : TWXferMech error\n";
    }
    if (failure != nullptr) {
        CloseConnection(hwnd);
        SendMessage(hwnd, MSG_XFER_END, kXferNotStarted, 0);
        VYR_LOG("%s", failure);
        return 0;
    }
    TWNegotiatio(hwnd, &ScanInfo, (data != nullptr ? data : &kNoData)->strExt.c_str());
    // Whether a foreign source can tell that paper is there, for the host's
    // wait for a sheet; one that does not answer leaves it open.
    m_paperDetectable = -1;
    if (!bOwnScanner &&
        CAP_Get(hwnd, CAP_PAPERDETECTABLE, TWON_ONEVALUE, "CAP_PAPERDETECTABLE", 0, &m_paperDetectable) == 0)
        m_paperDetectable = -1;
    if (!bDSEnabled && !TWEnableDS(hwnd, bOwnScanner ? 0 : 1)) {
        CloseConnection(hwnd);
        SendMessage(hwnd, MSG_XFER_END, kXferNotStarted, 0);
    }
    VYR_LOG("TWAcquire : Normal end\n");
    return 1;
}

// Thread entry that scans with the settings already in ScanInfo: no data, and -1 for no page
// limit. The object and param must outlive the call.
unsigned CVyrTw::ProgThreadFunc(void* param) {
    auto* p = static_cast<ProgThreadParam*>(param);
    if (p != nullptr && p->object != nullptr) p->object->TWAcquire(p->hwnd, 0, nullptr, -1, 0, 1);
    return 0;
}

// Asks the source for buffered memory transfer, the form in which ReceiveBlocks fetches its
// blocks. Returns 0 on success, else a nonzero code; a return code other than TWRC_SUCCESS counts
// as a refusal.
short CVyrTw::TWXferMech(HWND hwnd, long /*unused*/) {
    HGLOBAL block = NewOneValue(TWTY_UINT16, TWSX_MEMORY);
    if (block == nullptr) {
        TwainMsg(hwnd, kIdsXferMechNoMemory, kBoxOk, kIconExclamation, "MSG_SET of ICAP_XFERMECH");
        return static_cast<short>(TWRC_FAILURE);
    }
    TW_CAPABILITY request{ICAP_XFERMECH, TWON_ONEVALUE, block};
    const TW_UINT16 rc = CallDSMEntry(&AppID, &SourceID, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &request);
    // The container belongs to the application for MSG_SET, so it is freed here whether or not the
    // source accepted it.
    GlobalFree(block);
    if (rc == TWRC_SUCCESS) return 0;
    TwainMsg(hwnd, kIdsXferMechRefused, kBoxOk, kIconExclamation, "MSG_SET of ICAP_XFERMECH");
    return static_cast<short>(rc);
}

int CVyrTw::TWCheck(HWND hwnd, MSG* msg, int imgType, int /*reserved*/, ScanSetData* data, int continueFlag) {
    (void)hwnd;
    VYR_LOG("TWCheck : Start\n");
    TW_UINT16 rc = TWRC_NOTDSEVENT;
    int result = 0;
    if (bDSMOpen && bDSOpen && msg != nullptr) {
        TW_EVENT event{msg, 0};
        rc = CallDSMEntry(&AppID, &SourceID, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        if (rc == TWRC_DSEVENT && event.TWMessage == MSG_XFERREADY) {
            g_PendingData = data != nullptr ? *data : ScanSetData{};
            g_svImgType = imgType;
            g_nContinue = continueFlag;
            result = 1;
        } else if (rc == TWRC_DSEVENT && event.TWMessage == MSG_CLOSEDSREQ) {
            g_bCloseRequested = true;
        }
    }
    VYR_LOG("TWCheck : End ret = %d, twRC = %d\n", result, rc);
    return result;
}

int CVyrTw::TWTransferData(HWND hwnd, int* slot) {
    VYR_LOG("TWTransferData : Start\n");
    bContinuous = g_nContinue;
    // A fixed name is used as it stands, even if the file exists. GetNewName takes a batch entry
    // or looks for a free number, and is empty when no number is free.
    const std::string path = bFixedName ? g_PendingData.strDir + g_PendingData.strName + g_PendingData.strExt
                                        : GetNewName(hwnd, &g_PendingData);
    VYR_LOG("TWTransferData : g_svImgType : %d\n", g_svImgType);
    const int result = TWTransferImage(hwnd, g_svImgType, g_PendingData.nResolution, path.c_str());
    SendMessage(hwnd, MSG_XFER_END, static_cast<WPARAM>(result), 0);
    // Read after the transfer, which chooses the slot. For a page that was not started in dynamic
    // mode, this is the slot of the page before.
    if (slot != nullptr) *slot = g_nMemPos.load();
    VYR_LOG("TWTransferData : End rtn = %d\n", result);
    return result;
}

int CVyrTw::TWTransferImage(HWND hwnd, int imgType, int resolution, const char* path) {
    VYR_LOG("TWTransferImange : Start\n");
    int result = kXferNotStarted;
    // An index outside the table transfers nothing and ends as not started. Index 4, for example,
    // passes compression 0 and file type 3.
    if (imgType >= 0 && imgType < static_cast<int>(std::size(kImageTypes))) {
        const ImageType& t = kImageTypes[imgType];
        result = DoMemTransferTiff(hwnd, t.compression, resolution, path, t.fileType);
    }
    // Reading the flag also clears it, so one write error is reported once. It overrides the
    // page's own result, even when a next page was due.
    if (g_bFileWriteError.exchange(0)) {
        VYR_LOG("TWTransferImage : File Write Error Occured\n");
        CloseConnection(hwnd);
        return kXferNotStarted;
    }
    // For a next page NextAfterPage has only disabled the source; the connection stays open so
    // that NextScan can enable it again.
    if (result != kXferNextPage) CloseConnection(hwnd);
    VYR_LOG("TWTransferImage : End\n");
    return result;
}

// Enables the source again for the next page, asking the user after each failure. It does nothing
// while the source is still enabled.
void CVyrTw::NextScan(HWND hwnd, int showUI) {
    VYR_LOG("NextScan : NextScan start\n");
    if (bDSEnabled) return;
    const int remembered = nBatchIndex;
    while (!TWEnableDS(hwnd, static_cast<TW_UINT16>(showUI))) {
        if (nScanRemain > 0 && nBatchIndex >= 0) {
            const int answer = TwainMsg(hwnd, kIdsRetryEnable, kCaptionRetryEnable, kBoxYesNoCancel, kIconQuestion);
            if (answer == IDYES) {
                // Steps back one page, and only on the first Yes: with index 3 and 2 remaining it
                // becomes 2 and 3, and a second Yes finds 2 instead of 3 and changes nothing. The
                // next page then takes the previous batch entry again.
                if (nBatchIndex == remembered) {
                    --nBatchIndex;
                    ++nScanRemain;
                }
                continue;
            }
            // No tries again with index and count unchanged; any other answer goes on to close the
            // connection.
            if (answer == IDNO) continue;
        }
        // The source must be closed before its manager, and the host is told only once the manager
        // is closed.
        if (bDSOpen) TWCloseDS(hwnd);
        if (bDSMOpen) TWCloseDSM(hwnd);
        if (!bDSMOpen) SendMessage(hwnd, MSG_XFER_END, kXferNotStarted, 0);
        return;
    }
    VYR_LOG("NextScan : NextScan end\n");
}

std::string CVyrTw::GetNewName(HWND /*hwnd*/, ScanSetData* data) {
    std::string name = NextBatchName(BatchList, nBatchIndex, nScanRemain, *data);
    return name.empty() ? NextNumberedName(data->strName, data->strDir, data->strExt) : name;
}
