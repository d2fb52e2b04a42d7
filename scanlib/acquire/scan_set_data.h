// The host's per-scan output settings; the library keeps a copy of the one
// that was current when the source reported a page.
#pragma once

#include <string>

struct ScanSetData {
    std::string strDir;        // output directory, with its trailing separator
    std::string strName;       // base name of the output file
    std::string strExt;        // extension with its dot, e.g. ".tif"
    int nField3 = 0;           // copied, not used
    int nField4 = 0;           // copied, not used
    int nResolution = 0;       // dots per inch of the page
    int bFixedName = 0;        // 1 = exactly strDir + strName + strExt, one page
    int nScanCount = 0;        // acquisitions; -1 = no limit
    std::string strBatchList;  // batch list file; empty = none
    int nOffsetTop = 0;        // edge offsets in millimetres
    int nOffsetBottom = 0;
    float fZoom = 0.0f;        // zoom percent
    int nField12 = 0;          // copied, not used
    int nField13 = 0;          // copied, not used
    int bPanelControl = 0;     // the operation panel may set the parameters
};
