// Reaches the private members of CVyrTw that the tests exercise one by one.
#pragma once

#include "scanlib/frame/vyrtw.h"

// Forwards calls to the same-named members of one CVyrTw, which must grant this struct friendship
// for the private ones to compile. The peer keeps no state of its own: whatever a call changes
// stays in the CVyrTw, so a test can run single steps and carry on with the same object.
struct CVyrTwTestPeer {
    explicit CVyrTwTestPeer(CVyrTw& tw) : t(tw) {}
    // A reference, not a copy: the CVyrTw must outlive the peer, and copies of a peer act on the
    // same object.
    CVyrTw& t;

    int TWOpenDSM(HWND h) { return t.TWOpenDSM(h); }
    int TWCloseDSM(HWND h) { return t.TWCloseDSM(h); }
    int TWOpenDS(HWND h) { return t.TWOpenDS(h); }
    int TWCloseDS(HWND h) { return t.TWCloseDS(h); }
    int TWEnableDS(HWND h, TW_UINT16 ui) { return t.TWEnableDS(h, ui); }
    int TWDisableDS(HWND h) { return t.TWDisableDS(h); }
    int GetWaitTime() { return t.GetWaitTime(); }
    void TWNegotiatio(HWND h, ScanSetInfo* info, const char* ext) { t.TWNegotiatio(h, info, ext); }
    void GetScanParam(HWND h) { t.GetScanParam(h); }
    // Replaces the entry pointer itself instead of calling a member, so a test can put its own
    // function there before it runs the calls that go through pDSMEntry.
    void SetDSMEntry(DSMENTRYPROC entry) { t.pDSMEntry = entry; }

    // The getters take show before the result pointer, whereas the setters below take the value
    // before show.
    int CAP_GetCore(HWND h, TW_UINT16 cap, TW_UINT16 con, TW_UINT16 msg, const char* name, int show, int* v) {
        return t.CAP_GetCore(h, cap, con, msg, name, show, v);
    }
    int CAP_Get(HWND h, TW_UINT16 cap, TW_UINT16 con, const char* name, int show, float* v) {
        return t.CAP_Get(h, cap, con, name, show, v);
    }
    // Both v and show are int, so swapping them still compiles; keep the order v, show.
    int CAP_SetCore(HWND h, TW_UINT16 cap, TW_UINT16 con, TW_UINT16 type, const char* name, int v, int show) {
        return t.CAP_SetCore(h, cap, con, type, name, v, show);
    }
    int CAP_Set(HWND h, TW_UINT16 cap, TW_UINT16 con, TW_UINT16 type, const char* name, float v, int show) {
        return t.CAP_Set(h, cap, con, type, name, v, show);
    }
    int CAP_Reset(HWND h, TW_UINT16 cap, const char* name) { return t.CAP_Reset(h, cap, name); }
    int ICAP_SHARPNESS_MsgGet(HWND h, long* v) { return t.ICAP_SHARPNESS_MsgGet(h, v); }
    int ICAP_SHARPNESS_MsgSet(HWND h, long v) { return t.ICAP_SHARPNESS_MsgSet(h, v); }
    int ICAP_XRESOLUTION_MsgGet(HWND h, float* v) { return t.ICAP_XRESOLUTION_MsgGet(h, v); }
    int CAP_SCANPANELOPE_MsgGet(HWND h, int* v) { return t.CAP_SCANPANELOPE_MsgGet(h, v); }
    int ICAP_LANDSCAPE_MsgReset(HWND h) { return t.ICAP_LANDSCAPE_MsgReset(h); }

    // Static like the member it calls, so a test can convert without creating a CVyrTw.
    static TW_FIX32 FloatToFIX32(float f) { return CVyrTw::FloatToFIX32(f); }
    static float FIX32ToFloat(TW_FIX32 v) { return CVyrTw::FIX32ToFloat(v); }
    float ThresholdNum2Value(int n) { return t.ThresholdNum2Value(n); }
    int ThresholdValue2Num(float v) { return t.ThresholdValue2Num(v); }
    // Position and mode are both int, as are code and mode in the reverse lookup; the compiler
    // won't notice an exchange.
    int ImageIndex2Size(int p, int m) { return t.ImageIndex2Size(p, m); }
    int ImageSize2Index(int c, int m) { return t.ImageSize2Index(c, m); }
    int LengthIndex2Value(int p) { return t.LengthIndex2Value(p); }
    int LengthValue2Index(int c) { return t.LengthValue2Index(c); }

    // Acquisition, transfer engine and writer side.
    short TWXferMech(HWND h) { return t.TWXferMech(h, 0); }
    int DoMemTransferTiff(HWND h, int compression, int resolution, const char* path, int fileType) {
        return t.DoMemTransferTiff(h, compression, resolution, path, fileType);
    }
    int GetAvailableBytes(std::uint8_t* data, int bpr, int rows, std::uint8_t** first) {
        return t.GetAvailableBytes(data, bpr, rows, first);
    }
    int CopyToImageBuffer(std::uint8_t* data, int bpr, int rows) { return t.CopyToImageBuffer(data, bpr, rows); }
    int StoreBlock(std::uint8_t* data, int bpr, int rows, int last) { return t.StoreBlock(data, bpr, rows, last); }
    // The last argument is fixed at 0, so tests reach GetResolution with that one setting;
    // TWXferMech above is narrowed in the same way.
    float GetResolution(float zoom, int def) { return t.GetResolution(zoom, def, 0); }
    std::string GetNewName(HWND h, ScanSetData* d) { return t.GetNewName(h, d); }
    // Five int arguments stand side by side here: width, length, resolution, type and compression.
    // Their order is the only thing that tells them apart.
    int CreateImageFile(HWND h, const char* temp, int w, int len, int res, int type, int comp, TW_SETUPMEMXFER* s) {
        return t.CreateImageFile(h, temp, w, len, res, type, comp, s);
    }
    // Returns nothing; err is passed on as a pointer, so a test looks there or at the CVyrTw for
    // the outcome.
    void CancelScan(HWND h, int type, int* err) { t.CancelScan(h, type, err); }
};
