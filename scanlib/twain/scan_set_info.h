// The host's record of scan settings, copied by the library into its own.
#pragma once

#include <string>

struct ScanSetInfo {
    std::string strSetName;  // copied with the record, not interpreted
    int nField1 = 0;
    int nField2 = 0;
    int bAutoStart = 0;
    int nAutoStartTime = 0;
    int nField5 = 0;
    int nResolution = 0;
    int nField7 = 0;
    int nLengthControl = 0;  // 1 = synchro
    int nImageSize = 0;
    int nImageLength = 0;
    int nBWMode = 0;
    int bBackgroundClear = 0;
    int bAutoBright = 0;
    int nThreshold = 0;
    int nSharpness = 0;
    int bMirror = 0;
    int bReverse = 0;
    int nScanWaitTime = 0;
    int nDespeckle = 0;
    int nZoomMode = 0;
    float fZoomPercent = 0.0f;
    int nZoomDocSrc = 0;
    int nZoomDocDst = 0;
    int bZoomSelect = 0;
    int bPanelOperation = 0;
};
