// Scan parameters: the host's settings sent to the source in a fixed order,
// the operation panel's settings read back, and the three questions the
// host asks in a temporary session.
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/settings.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/twain/temporary_session.h"

namespace {

constexpr int kQuiet = 0;
constexpr int kShow = 1;
constexpr int kBWModeNoProcessing = 2;  // no background clearing, despeckling or automatic threshold

// Sizes whose orientation the scanner decides by itself.
bool TakesNoLandscape(int imageSize) { return imageSize == 0 || imageSize == 5 || imageSize == 9 || imageSize == 10; }

}  // namespace

// Sends the settings one after another without stopping at a failure: a refused one at most shows
// its box and the next still goes out. Outside the bOwnScanner blocks, a source gets just
// ICAP_UNDEFINEDIMAGESIZE, CAP_XFERCOUNT and ICAP_PIXELFLAVOR. The caller's info can change, see
// fZoomPercent below.
void CVyrTw::TWNegotiatio(HWND hwnd, ScanSetInfo* info, const char* extension) {
    ScanSetInfo& s = *info;
    int sizeMode = 0;
    if (bOwnScanner) {
        // Set to 0 ahead of the other settings; the host's own choice is sent near the end.
        if (bPanelControl) CAP_Set(hwnd, CAP_SCANPANELOPE, TWON_ONEVALUE, TWTY_BOOL, "CAP_SCANPANELOPE", 0, kQuiet);
        // Read first because the size, length and zoom codes below depend on it. A failed read
        // leaves 0, so mode 0 is then used.
        CAP_Get(hwnd, CAP_SIZEMODE, TWON_ONEVALUE, "CAP_SIZEMODE", kShow, &sizeMode);
        // An int 0 has the same bits as a FIX32 0, so the int overload serves here.
        CAP_Set(hwnd, ICAP_PIXELTYPE, TWON_ONEVALUE, TWTY_FIX32, "ICAP_PIXELTYPE", 0, kShow);
        CAP_Set(hwnd, ICAP_BITDEPTH, TWON_ONEVALUE, TWTY_UINT32, "ICAP_BITDEPTH", 1, kShow);
        CAP_Set(hwnd, ICAP_BWMODE, TWON_ONEVALUE, TWTY_UINT16, "ICAP_BWMODE", s.nBWMode, kShow);
        if (s.nBWMode != kBWModeNoProcessing) {
            // A zero setting is not sent as 0 but reset, which hands the capability back to the
            // source's default. Despeckling works the same way.
            if (s.bBackgroundClear != 0) {
                CAP_Set(hwnd, ICAP_BACKGROUNDCLEAR, TWON_ONEVALUE, TWTY_BOOL, "ICAP_BACKGROUNDCLEAR",
                        s.bBackgroundClear, kShow);
            } else {
                CAP_Reset(hwnd, ICAP_BACKGROUNDCLEAR, "ICAP_BACKGROUNDCLEAR");
            }
            if (s.nDespeckle != 0) {
                CAP_Set(hwnd, ICAP_DESPECKLE, TWON_ONEVALUE, TWTY_INT16, "ICAP_DESPECKLE", s.nDespeckle, kShow);
            } else {
                CAP_Reset(hwnd, ICAP_DESPECKLE, "ICAP_DESPECKLE");
            }
        }
    }

    // With zoom selected the host's nResolution is ignored and 400 is sent.
    const float resolution = s.bZoomSelect ? 400.0f : static_cast<float>(s.nResolution);
    if (bOwnScanner) CAP_Set(hwnd, ICAP_XRESOLUTION, TWON_ONEVALUE, TWTY_FIX32, "ICAP_XRESOLUTION", resolution, kShow);

    if (bOwnScanner) {
        // Automatic brightness goes through only with background clearing on and a mode other than
        // kBWModeNoProcessing; otherwise 0 is sent, even if the host asked for it.
        const int autoBright = s.bBackgroundClear != 0 && s.nBWMode != kBWModeNoProcessing ? s.bAutoBright : 0;
        CAP_Set(hwnd, ICAP_AUTOBRIGHT, TWON_ONEVALUE, TWTY_BOOL, "ICAP_AUTOBRIGHT", autoBright, kShow);
        CAP_Set(hwnd, ICAP_BRIGHTNESS, TWON_ONEVALUE, TWTY_FIX32, "ICAP_BRIGHTNESS", ThresholdNum2Value(s.nThreshold),
                kShow);
        // The host counts sharpness from 1 and the source from 0, so 3 is sent as 2. CAP_Set
        // doesn't convert; only the ICAP_SHARPNESS accessors do.
        CAP_Set(hwnd, ICAP_SHARPNESS, TWON_ONEVALUE, TWTY_UINT16, "ICAP_SHARPNESS", s.nSharpness - 1, kShow);
        CAP_Set(hwnd, ICAP_MIRROR, TWON_ONEVALUE, TWTY_BOOL, "ICAP_MIRROR", s.bMirror, kShow);
        CAP_Set(hwnd, ICAP_REVERSE, TWON_ONEVALUE, TWTY_BOOL, "ICAP_REVERSE", s.bReverse, kShow);
    }

    CAP_Set(hwnd, ICAP_UNDEFINEDIMAGESIZE, TWON_ONEVALUE, TWTY_BOOL, "ICAP_UNDEFINEDIMAGESIZE", 1, kShow);

    if (bOwnScanner) {
        CAP_Set(hwnd, ICAP_LENGTHCONTROL, TWON_ONEVALUE, TWTY_BOOL, "ICAP_LENGTHCONTROL", s.nLengthControl == 1 ? 1 : 0,
                kShow);
        CAP_Set(hwnd, ICAP_IMAGESIZE, TWON_ONEVALUE, TWTY_UINT16, "ICAP_IMAGESIZE",
                ImageIndex2Size(s.nImageSize, sizeMode), kShow);
        // nImageLength has two meanings: in size mode 1 it is an index into the length list,
        // otherwise it is the landscape flag itself. GetScanParam reads it back by the same split.
        if (sizeMode == 1) {
            CAP_Set(hwnd, ICAP_IMAGELENGTH, TWON_ONEVALUE, TWTY_UINT16, "ICAP_IMAGELENGTH",
                    LengthIndex2Value(s.nImageLength), kShow);
        } else if (s.nLengthControl != 0 || TakesNoLandscape(s.nImageSize)) {
            // Landscape is left to the source when length control is set or the size has no
            // orientation of its own.
            CAP_Reset(hwnd, ICAP_LANDSCAPE, "ICAP_LANDSCAPE");
        } else {
            CAP_Set(hwnd, ICAP_LANDSCAPE, TWON_ONEVALUE, TWTY_BOOL, "ICAP_LANDSCAPE", s.nImageLength, kShow);
        }
    }

    // One image is asked for per transfer session, from any source.
    CAP_Set(hwnd, CAP_XFERCOUNT, TWON_ONEVALUE, TWTY_INT16, "CAP_XFERCOUNT", 1, kShow);

    if (bOwnScanner) {
        CAP_Set(hwnd, CAP_AUTOSTART, TWON_ONEVALUE, TWTY_BOOL, "CAP_AUTOSTART", s.bAutoStart, kShow);
        if (s.bAutoStart == 1) {
            CAP_Set(hwnd, CAP_AUTOSTARTTIME, TWON_ONEVALUE, TWTY_UINT16, "CAP_AUTOSTARTTIME", s.nAutoStartTime, kShow);
        }
        CAP_Set(hwnd, CAP_SCANWAITTIME, TWON_ONEVALUE, TWTY_UINT16, "CAP_SCANWAITTIME", s.nScanWaitTime, kShow);
    }

    const int flavor = GetFlavorValue(extension) == 0 ? TWPF_VANILLA : TWPF_CHOCOLATE;
    const int flavorSet =
        CAP_Set(hwnd, ICAP_PIXELFLAVOR, TWON_ONEVALUE, TWTY_UINT16, "ICAP_PIXELFLAVOR", flavor, kShow);
    // Only an accepted vanilla is taken as settled. For chocolate, or after a refused set,
    // SettlePixelFlavor asks the source what is in force.
    SettlePixelFlavor(hwnd, flavorSet != 0 && flavor == TWPF_VANILLA);

    if (bOwnScanner && bPanelControl) {
        CAP_Set(hwnd, CAP_SCANPANELOPE, TWON_ONEVALUE, TWTY_BOOL, "CAP_SCANPANELOPE", s.bPanelOperation, kQuiet);
        CAP_Set(hwnd, ICAP_ZOOMSELECT, TWON_ONEVALUE, TWTY_BOOL, "ICAP_ZOOMSELECT", s.bZoomSelect, kShow);
        // This writes to the caller's structure, so the percentage sent below is 100 whenever zoom
        // is off.
        if (s.bZoomSelect == 0) s.fZoomPercent = 100.0f;
        CAP_Set(hwnd, ICAP_ZOOMMODE, TWON_ONEVALUE, TWTY_UINT16, "ICAP_ZOOMMODE", s.nZoomMode, kShow);
        // The source takes tenths of a percent: 141.5 is sent as 1415.
        CAP_Set(hwnd, ICAP_ZOOMPERCENT, TWON_ONEVALUE, TWTY_INT16, "ICAP_ZOOMPERCENT",
                static_cast<int>(s.fZoomPercent * 10.0f), kShow);
        int source = s.nZoomDocSrc;
        int target = s.bZoomSelect ? s.nZoomDocDst : s.nZoomDocSrc;
        // Position 4 becomes 3, and 0 wraps to 9. GetScanParam undoes this with its forward step.
        if (sizeMode == 0) {
            // Mode 0 lists have no "no size" entry at position 0: shift by one.
            source = s.nZoomDocSrc == 0 ? 9 : s.nZoomDocSrc - 1;
            target = s.nZoomDocDst == 0 ? 9 : s.nZoomDocDst - 1;
        }
        const int noSize = sizeMode != 0 ? 14 : 0;
        // A 255 from ImageIndex2Size is never sent; the mode's own "no size" code replaces it, 14
        // in nonzero modes and 0 in mode 0.
        auto sizeCode = [&](int position) {
            const int code = ImageIndex2Size(position, sizeMode);
            return code == 255 ? noSize : code;
        };
        CAP_Set(hwnd, ICAP_ZOOMDOCSRC, TWON_ONEVALUE, TWTY_UINT16, "ICAP_ZOOMDOCSRC", sizeCode(source), kShow);
        CAP_Set(hwnd, ICAP_ZOOMDOCDST, TWON_ONEVALUE, TWTY_UINT16, "ICAP_ZOOMDOCDST", sizeCode(target), kShow);
    }
}

// Fills ScanInfo from a source that must already be open; no session is started here. CAP_Get
// clears its output before asking, so a failed read puts 0 in the field instead of keeping the
// earlier setting.
void CVyrTw::GetScanParam(HWND hwnd) {
    ScanSetInfo& s = ScanInfo;
    int value = 0;
    float real = 0.0f;
    int sizeMode = 0;
    CAP_Get(hwnd, CAP_SIZEMODE, TWON_ONEVALUE, "CAP_SIZEMODE", kShow, &sizeMode);
    CAP_Get(hwnd, ICAP_XRESOLUTION, TWON_RANGE, "ICAP_XRESOLUTION", kShow, &real);

    CAP_Get(hwnd, ICAP_LENGTHCONTROL, TWON_ONEVALUE, "ICAP_LENGTHCONTROL", kShow, &value);
    s.nLengthControl = value != 0 ? 1 : 0;
    CAP_Get(hwnd, ICAP_IMAGESIZE, TWON_ENUMERATION, "ICAP_IMAGESIZE", kShow, &value);
    s.nImageSize = ImageSize2Index(value, sizeMode);
    if (sizeMode != 0) {
        CAP_Get(hwnd, ICAP_IMAGELENGTH, TWON_ENUMERATION, "ICAP_IMAGELENGTH", kShow, &value);
        s.nImageLength = LengthValue2Index(value);
    } else {
        CAP_Get(hwnd, ICAP_LANDSCAPE, TWON_ONEVALUE, "ICAP_LANDSCAPE", kShow, &s.nImageLength);
    }

    CAP_Get(hwnd, ICAP_BWMODE, TWON_ENUMERATION, "ICAP_BWMODE", kShow, &s.nBWMode);
    // In the no-processing mode these two are not read, and ScanInfo keeps what it held before.
    if (s.nBWMode != kBWModeNoProcessing) {
        CAP_Get(hwnd, ICAP_BACKGROUNDCLEAR, TWON_ONEVALUE, "ICAP_BACKGROUNDCLEAR", kShow, &s.bBackgroundClear);
        CAP_Get(hwnd, ICAP_DESPECKLE, TWON_ONEVALUE, "ICAP_DESPECKLE", kShow, &s.nDespeckle);
    }
    if (s.bBackgroundClear != 0 && s.nBWMode == kBWModeNoProcessing) {
        s.bAutoBright = 0;
    } else {
        CAP_Get(hwnd, ICAP_AUTOBRIGHT, TWON_ONEVALUE, "ICAP_AUTOBRIGHT", kShow, &s.bAutoBright);
    }
    // The threshold is refreshed only when automatic brightness is off; otherwise the earlier
    // nThreshold remains.
    if (s.bAutoBright == 0) {
        CAP_Get(hwnd, ICAP_BRIGHTNESS, TWON_RANGE, "ICAP_BRIGHTNESS", kShow, &real);
        s.nThreshold = ThresholdValue2Num(real);
    }
    // Back to the host's count from 1, on success only, so a failed read stays 0.
    if (CAP_Get(hwnd, ICAP_SHARPNESS, TWON_ENUMERATION, "ICAP_SHARPNESS", kShow, &s.nSharpness)) ++s.nSharpness;

    CAP_Get(hwnd, ICAP_MIRROR, TWON_ONEVALUE, "ICAP_MIRROR", kShow, &s.bMirror);
    CAP_Get(hwnd, ICAP_REVERSE, TWON_ONEVALUE, "ICAP_REVERSE", kShow, &s.bReverse);
    CAP_Get(hwnd, ICAP_ZOOMSELECT, TWON_ONEVALUE, "ICAP_ZOOMSELECT", kShow, &s.bZoomSelect);
    CAP_Get(hwnd, ICAP_ZOOMMODE, TWON_ENUMERATION, "ICAP_ZOOMMODE", kShow, &s.nZoomMode);

    CAP_Get(hwnd, ICAP_ZOOMPERCENT, TWON_RANGE, "ICAP_ZOOMPERCENT", kShow, &value);
    s.fZoomPercent = static_cast<float>(value * 0.1);
    // This must follow the read of ICAP_ZOOMSELECT, which would overwrite it. A value of 1000
    // gives exactly 100.0, and zoom at full size counts as no zoom.
    if (s.fZoomPercent == 100.0f) s.bZoomSelect = 0;

    CAP_Get(hwnd, ICAP_ZOOMDOCSRC, TWON_ENUMERATION, "ICAP_ZOOMDOCSRC", kShow, &value);
    s.nZoomDocSrc = ImageSize2Index(value, sizeMode);
    CAP_Get(hwnd, ICAP_ZOOMDOCDST, TWON_ENUMERATION, "ICAP_ZOOMDOCDST", kShow, &value);
    s.nZoomDocDst = ImageSize2Index(value, sizeMode);
    if (sizeMode == 0) {
        // Reverses the shift made when sending: 3 becomes 4 again and 9 returns to 0.
        auto forward = [](int n) { return n == 9 ? 0 : n + 1; };
        s.nZoomDocSrc = forward(s.nZoomDocSrc);
        s.nZoomDocDst = forward(s.nZoomDocDst);
    }
}

// bOwnScanner must be set before TWNegotiatio, or its scanner blocks would be skipped; it is not
// put back here. The -1 says that the sequence ran, not that each setting was accepted.
int CVyrTw::SetScanParam(HWND hwnd, ScanSetInfo* info, const char* extension) {
    return InTemporarySession(hwnd, 100, 200, [&] {
        bOwnScanner = 1;
        TWNegotiatio(hwnd, info, extension);
        return -1;
    });
}

int CVyrTw::GetSizeMode(HWND hwnd) {
    return InTemporarySession(hwnd, 100, 200, [&] {
        int value = 0;
        // 300 keeps a failed read apart from a real mode 0.
        if (!CAP_Get(hwnd, CAP_SIZEMODE, TWON_ONEVALUE, "CAP_SIZEMODE", kShow, &value)) return 300;
        return value != 0 ? 1 : 0;
    });
}

// The answer is whether the read succeeds; the value itself is dropped. The read is quiet because
// a refusal is an ordinary answer here.
int CVyrTw::IsValidScanPanelControl(HWND hwnd) {
    return InTemporarySession(hwnd, 0, 0, [&] {
        int value = 0;
        return CAP_Get(hwnd, CAP_SCANPANELOPE, TWON_ONEVALUE, "CAP_SCANPANELOPE", kQuiet, &value);
    });
}

void CVyrTw::SettlePixelFlavor(HWND hwnd, bool accepted) {
    m_pixelFlavor = TWPF_VANILLA;
    if (accepted) return;
    // A source that can't tell keeps the protocol's default, chocolate.
    int current = TWPF_CHOCOLATE;
    // CAP_GetCore is called directly because CAP_Get sends only MSG_GET. It clears current at
    // once, so the default has to be stored again after a failure.
    if (!CAP_GetCore(hwnd, ICAP_PIXELFLAVOR, TWON_ONEVALUE, MSG_GETCURRENT, "ICAP_PIXELFLAVOR", kQuiet, &current))
        current = TWPF_CHOCOLATE;
    // Anything other than vanilla is stored as chocolate, so m_pixelFlavor holds one of the two.
    m_pixelFlavor = current == TWPF_VANILLA ? TWPF_VANILLA : TWPF_CHOCOLATE;
    VYR_LOG("TWNegotiatio : ICAP_PIXELFLAVOR = %d\n", m_pixelFlavor);
}
