// CVyrTw: the scanning library's exported class (its public operations). One object per process
// drives one TWAIN session and turns the pages it delivers into files.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/win_types.h"
#include "twain/twain_protocol.h"
#include "platform/win/message_queue.h"
#include "scanlib/acquire/batch_file_ctrl.h"
#include "scanlib/acquire/scan_set_data.h"
#include "scanlib/acquire/transfer_error.h"
#include "scanlib/frame/object.h"
#include "scanlib/twain/capability_table.h"
#include "scanlib/twain/scan_set_info.h"

class CVyrTw;
struct PageTransfer;
struct TwainParam;

// The argument of CVyrTw::ProgThreadFunc.
struct ProgThreadParam {
    HWND hwnd;
    CVyrTw* object;
};

// The class is visible as a whole, for its type information (a host that
// checks dynamic types needs it); of its members only those marked
// VYRTWAIN_API leave the library: the build's version script is made from
// these marks.
class VYRTWAIN_API CVyrTw : public CObject {
public:
    VYRTWAIN_API CVyrTw();
    VYRTWAIN_API ~CVyrTw() override;
    CVyrTw(const CVyrTw&) = delete;
    CVyrTw& operator=(const CVyrTw&) = delete;

    VYRTWAIN_API static int IsFixedMemoryMode();
    // Stores the host's application directory (no trailing separator); the
    // process's current directory is left as it is.
    VYRTWAIN_API void SetCurrentDirectoryA(const char* dir);

    // The last call about the device itself (its open and enable, a page's
    // information, set-up and blocks) that the source failed or cancelled,
    // so that a host can tell a jam from a busy device; dat 0: none since
    // the last clear.
    struct DeviceFailure {
        TW_UINT16 dat = 0;
        TW_UINT16 msg = 0;
        TW_UINT16 condition = 0;  // of a failure
        bool cancelled = false;   // the source answered TWRC_CANCEL
    };
    VYRTWAIN_API static DeviceFailure LastDeviceFailure();
    VYRTWAIN_API static void ClearDeviceFailure();
    // The source asked to be closed (MSG_CLOSEDSREQ: its feeder is out of
    // sheets for good) since the last ClearDeviceFailure.
    VYRTWAIN_API static int TWCloseRequested();

    // The TWAIN session.
    int TWIsDSMOpen() const { return bDSMOpen; }
    int TWIsDSOpen() const { return bDSOpen; }
    int TWIsDSEnabled() const { return bDSEnabled; }
    // After TwainStart, for a source other than the expected scanner: 1 it
    // can tell that paper is there (CAP_PAPERDETECTABLE), 0 it cannot (a
    // flatbed), -1 it did not say.
    int TWPaperDetectable() const { return m_paperDetectable; }
    VYRTWAIN_API int SelectSource(HWND hwnd);
    // info must hold 34 bytes. 0, or -1 when manager or source can't be opened.
    VYRTWAIN_API int GetTwainVersion(HWND hwnd, int* major, int* minor, char* info);
    VYRTWAIN_API void CloseConnection(HWND hwnd);
    VYRTWAIN_API int TwainMsg(HWND hwnd, UINT textId, UINT captionId, int type, int icon);
    VYRTWAIN_API int TwainMsg(HWND hwnd, UINT textId, int type, int icon, const char* caption);
    VYRTWAIN_API int TwainMsg(HWND hwnd, const char* text, int type, int icon, const char* caption);

    // Scan parameters, each in a temporary session.
    VYRTWAIN_API int SetScanParam(HWND hwnd, ScanSetInfo* info, const char* extension);
    VYRTWAIN_API int GetSizeMode(HWND hwnd);
    VYRTWAIN_API int IsValidScanPanelControl(HWND hwnd);

    // Acquisition, driven from the host's message loop.
    VYRTWAIN_API int TwainStart(HWND hwnd, ScanSetInfo* info, ScanSetData* data);
    VYRTWAIN_API int TWAcquire(HWND hwnd, int unused1, ScanSetData* data, int count, int unused2, int unused3);
    // Thread entry; param points to a ProgThreadParam.
    VYRTWAIN_API static unsigned ProgThreadFunc(void* param);
    // 1 when msg carried the source's transfer-ready event.
    VYRTWAIN_API int TWCheck(HWND hwnd, MSG* msg, int imgType, int reserved, ScanSetData* data, int continueFlag);
    // 0 not started, 1 scan over, 2 source disabled for the next page.
    VYRTWAIN_API int TWTransferData(HWND hwnd, int* slot);
    VYRTWAIN_API int TWTransferImage(HWND hwnd, int imgType, int resolution, const char* path);
    VYRTWAIN_API void NextScan(HWND hwnd, int showUI);

    // Page slots and worker threads.
    VYRTWAIN_API void DoMemTranOpen();
    VYRTWAIN_API void DoMemTranClose();
    VYRTWAIN_API void DoMemSetSleepOn(int unused);
    VYRTWAIN_API void DoMemSetSleepOff(int unused);
    VYRTWAIN_API std::uint8_t* DoMemTranGetAddr(int slot, int* width, int* bytesPerRow, int* height);
    // For a progress display: rows received from the source (skipped top
    // rows included) and rows the writer has put into the file so far.
    VYRTWAIN_API void DoMemTranGetProgress(int slot, int* rowsReceived, int* rowsWritten);
    // Beside it: the page's length as the source told it when the page
    // started (-1: open until the page ends; 0: no page yet) and the bytes
    // of one row received (0 before the first block).
    VYRTWAIN_API void DoMemTranGetExtent(int slot, int* announcedRows, int* bytesPerRow);
    // Drops the page in transfer at its next block, as a cancel of the source
    // would: its file is removed unless its name is fixed and the session is
    // closed. Only stores a flag, so a signal handler may call it.
    VYRTWAIN_API static void DoMemCancelTransfer();
    // For a host that must end at once (from any thread but a signal
    // handler): removes every page file that is not complete, and the
    // temporary files of the slots, and keeps any later page from creating
    // or completing its file, so that the process can end with nothing
    // half-written left behind. Complete files stay. It does not return the
    // library to a usable state: the host ends right after it.
    VYRTWAIN_API void DoMemRemoveUnfinishedFiles();
    VYRTWAIN_API int DoMemTranAlloc(std::uint8_t* data, int bytesPerRow, int rows, int minSize);
    VYRTWAIN_API int DoMemResize();

    // Writer side.
    VYRTWAIN_API void DoMemThreadClose(int slot);
    VYRTWAIN_API void DoMemTranDestroy(int slot);
    VYRTWAIN_API void DoMemTranInitData(int slot);
    VYRTWAIN_API void SetMemFreeFlag(int slot, int bits);
    VYRTWAIN_API int GetMemFreeFlag(int slot);
    VYRTWAIN_API static void IdleProc(HWND hwnd);
    VYRTWAIN_API unsigned CheckFileWrite();
    VYRTWAIN_API static int IsFileWriteError();
    VYRTWAIN_API int IsSynchroMode(int slot);

    std::string strFileName;  // file of the page being transferred
    std::string strAppDir;    // the host's application directory
    int bContinuous = 0;      // go on with another page after this one
    int bFixedName = 0;       // the output keeps the host's name
    TW_IDENTITY AppID{};      // our identity towards the manager
    TW_IDENTITY SourceID{};   // the selected or open data source
    DSMENTRYPROC pDSMEntry = nullptr;
    HMODULE hDSMLib = nullptr;  // the loaded Twain_32.dll
    ScanSetInfo ScanInfo;       // the library's copy of the host's settings
    int bDSMOpen = 0;
    int bDSOpen = 0;
    int bDSEnabled = 0;
    int nScanRemain = 0;  // acquisitions still to do; -1 = no limit
    int bOwnScanner = 0;  // the open source is the expected scanner
    int nBatchIndex = 0;
    int bBatchMode = 0;
    int nOffsetTop = 0;  // edge offsets in millimetres
    int nOffsetBottom = 0;
    int bPanelControl = 0;  // settings may come from the operation panel
    CBatchFileCtrl BatchList;

protected:
    // Reads the operation panel's settings back into ScanInfo.
    void GetScanParam(HWND hwnd);
    int GetAvailableBytes(std::uint8_t* data, int bytesPerRow, int rows, std::uint8_t** first);
    float GetResolution(float zoomPercent, int defaultResolution, int unused);

private:
    friend struct CVyrTwTestPeer;

    void FillIdentity(const char* oem);
    void ReadSettings();
    void ReserveFixedPool();

    // Session steps: 1 = done, 0 = not done (TWSelectDS: the return code).
    int TWOpenDSM(HWND hwnd);
    int TWCloseDSM(HWND hwnd);
    int TWSelectDS(HWND hwnd);
    int TWOpenDS(HWND hwnd);
    int TWCloseDS(HWND hwnd);
    int TWEnableDS(HWND hwnd, TW_UINT16 showUI);
    int TWDisableDS(HWND hwnd);
    TW_UINT16 CallDSMEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                           TW_MEMREF data);
    int GetWaitTime();
    // Opens what is not open, runs work, closes what it opened.
    template <typename Work>
    int InTemporarySession(HWND hwnd, int managerFailure, int sourceFailure, Work work);

    // Capability negotiation.
    int CAP_GetCore(HWND hwnd, TW_UINT16 cap, TW_UINT16 conType, TW_UINT16 msg, const char* name, int showError,
                    int* value);
    int CAP_Get(HWND hwnd, TW_UINT16 cap, TW_UINT16 conType, const char* name, int showError, int* value);
    int CAP_Get(HWND hwnd, TW_UINT16 cap, TW_UINT16 conType, const char* name, int showError, float* value);
    int CAP_SetCore(HWND hwnd, TW_UINT16 cap, TW_UINT16 conType, TW_UINT16 itemType, const char* name, int value,
                    int showError);
    int CAP_Set(HWND hwnd, TW_UINT16 cap, TW_UINT16 conType, TW_UINT16 itemType, const char* name, int value,
                int showError);
    int CAP_Set(HWND hwnd, TW_UINT16 cap, TW_UINT16 conType, TW_UINT16 itemType, const char* name, float value,
                int showError);
    int CAP_Reset(HWND hwnd, TW_UINT16 cap, const char* name);
    void CapMessage(HWND hwnd, const char* operation, TW_INT16 returnCode, TW_INT16 conditionCode);
    static TW_FIX32 FloatToFIX32(float f);
    static float FIX32ToFloat(TW_FIX32 v);

    // One accessor per capability.
#define VYR_DECLARE_CAP_GET(name, readAs, setAs, kind, show) int name##_MsgGet(HWND hwnd, CapValue##kind* value);
#define VYR_DECLARE_CAP_SET(name, readAs, setAs, kind, show) int name##_MsgSet(HWND hwnd, CapValue##kind value);
#define VYR_DECLARE_CAP_RESET(name) int name##_MsgReset(HWND hwnd);
    VYR_READ_WRITE_CAPABILITIES(VYR_DECLARE_CAP_GET)
    VYR_READ_WRITE_CAPABILITIES(VYR_DECLARE_CAP_SET)
    VYR_READ_ONLY_CAPABILITIES(VYR_DECLARE_CAP_GET)
    VYR_RESETTABLE_CAPABILITIES(VYR_DECLARE_CAP_RESET)
#undef VYR_DECLARE_CAP_GET
#undef VYR_DECLARE_CAP_SET
#undef VYR_DECLARE_CAP_RESET
    int ICAP_SHARPNESS_MsgGet(HWND hwnd, long* value);
    int ICAP_SHARPNESS_MsgSet(HWND hwnd, long value);

    // Value mappings between the host's list positions and the scanner's codes.
    int GetFlavorValue(const char* extension);
    float ThresholdNum2Value(int n);
    int ThresholdValue2Num(float v);
    int ImageIndex2Size(int position, int sizeMode);
    int ImageSize2Index(int code, int sizeMode);
    int LengthIndex2Value(int position);
    int LengthValue2Index(int code);

    // Sends info to the open source in the fixed order; may change
    // info->fZoomPercent.
    void TWNegotiatio(HWND hwnd, ScanSetInfo* info, const char* extension);

    short TWXferMech(HWND hwnd, long unused);
    int DoMemTransferTiff(HWND hwnd, int compression, int resolution, const char* path, int fileType);
    // The steps of DoMemTransferTiff, on the state of one page.
    void StartPage(PageTransfer& t, const char* path);
    bool NegotiatePage(PageTransfer& t);
    void SetPageGeometry(PageTransfer& t);
    void ReceivePage(PageTransfer& t);
    bool ReceiveBlocks(PageTransfer& t, TW_UINT16& rc);
    bool StoreTransferBlock(PageTransfer& t, bool lastBlock);
    void HandOverSlot(PageTransfer& t);
    int EndTransfer(PageTransfer& t);
    int CopyToImageBuffer(std::uint8_t* data, int bytesPerRow, int rows);
    // Stores one block by the memory mode, with the retries.
    int StoreBlock(std::uint8_t* data, int bytesPerRow, int rows, int lastBlock);
    // A zeroed block for a page that stored no row; null when there is none.
    std::uint8_t* PageBlockForWhiteRows(std::int64_t bytes);
    // The page's final size, edges, shrink and what comes next.
    int EndOfPage(HWND hwnd, int fileType, int keepLength, const TW_IMAGEINFO& info, TransferError& errflg);
    int FinalPageLength(const TwainParam& p, int keepLength);
    bool PlaceFixedFormEdges(TwainParam& p, int len);
    int NextAfterPage(HWND hwnd);
    std::string GetNewName(HWND hwnd, ScanSetData* data);
    int CreateImageFile(HWND hwnd, const char* tempPath, int width, int length, int resolution, int fileType,
                        int compression, TW_SETUPMEMXFER* setup);
    void CancelScan(HWND hwnd, int fileType, int* errorFlag);
    void CancelScan(HWND hwnd, int fileType, TransferError& errflg);
    // The flavour the source delivers after the negotiation: the pixel
    // flavour it kept when it refused ours.
    void SettlePixelFlavor(HWND hwnd, bool accepted);

    // TWPF_CHOCOLATE: the rows come with 0 = black and are inverted as they
    // arrive, so that a page is stored and written 1 = black.
    int m_pixelFlavor = TWPF_VANILLA;
    int m_paperDetectable = -1;
};
