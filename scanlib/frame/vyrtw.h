// CVyrTw: the scanning library's exported class. One object per process
// drives one TWAIN session and turns the pages it delivers into files.
#pragma once

#include <string>

#include "platform/base/win_types.h"
#include "platform/twain/twain_protocol.h"
#include "scanlib/acquire/batch_file_ctrl.h"
#include "scanlib/frame/object.h"
#include "scanlib/twain/scan_set_info.h"

class CVyrTw : public CObject {
public:
    CVyrTw();
    ~CVyrTw() override;
    CVyrTw(const CVyrTw&) = delete;
    CVyrTw& operator=(const CVyrTw&) = delete;

    static int IsFixedMemoryMode();
    // Stores the host's application directory (no trailing separator); the
    // process's current directory is left as it is.
    void SetCurrentDirectoryA(const char* dir);

    std::string strFileName;   // file of the page being transferred
    std::string strAppDir;     // the host's application directory
    int bContinuous = 0;       // go on with another page after this one
    int bFixedName = 0;        // the output keeps the host's name
    TW_IDENTITY AppID{};       // our identity towards the manager
    TW_IDENTITY SourceID{};    // the selected or open data source
    DSMENTRYPROC pDSMEntry = nullptr;
    HMODULE hDSMLib = nullptr;  // the loaded Twain_32.dll
    ScanSetInfo ScanInfo;      // the library's copy of the host's settings
    int bDSMOpen = 0;
    int bDSOpen = 0;
    int bDSEnabled = 0;
    int nScanRemain = 0;       // acquisitions still to do; -1 = no limit
    int bOwnScanner = 0;       // the open source is the expected scanner
    int nBatchIndex = 0;
    int bBatchMode = 0;
    int nOffsetTop = 0;        // edge offsets in millimetres
    int nOffsetBottom = 0;
    int bPanelControl = 0;     // settings may come from the operation panel
    CBatchFileCtrl BatchList;

private:
    void FillIdentity(const char* oem);
    void ReadSettings();
    void ReserveFixedPool();
};
