// TwainMsg: the library's message boxes, with resource or given texts.
#include "platform/win/message_box.h"
#include "scanlib/frame/resource_text.h"
#include "scanlib/frame/vyrtw.h"

namespace {

// Type 1 has no case of its own: it gets the single OK button through the default, as does an
// unknown number.
UINT ButtonsOfType(int type) {
    switch (type) {
        case 0: return MB_ABORTRETRYIGNORE;
        case 2: return MB_OKCANCEL;
        case 3: return MB_RETRYCANCEL;
        case 4: return MB_YESNO;
        case 5: return MB_YESNOCANCEL;
        default: return MB_OK;
    }
}

// Kinds 3 and 4 share the stop sign; 0 and unknown kinds show the exclamation mark.
UINT IconOfKind(int icon) {
    switch (icon) {
        case 1: return MB_ICONINFORMATION;
        case 2: return MB_ICONQUESTION;
        case 3:
        case 4: return MB_ICONSTOP;
        default: return MB_ICONEXCLAMATION;
    }
}

}  // namespace

// The two loaded strings are temporaries that live until the inner call returns, so their pointers
// stay valid while the box is up.
int CVyrTw::TwainMsg(HWND hwnd, UINT textId, UINT captionId, int type, int icon) {
    return TwainMsg(hwnd, LoadResourceText(textId).c_str(), type, icon, LoadResourceText(captionId).c_str());
}

int CVyrTw::TwainMsg(HWND hwnd, UINT textId, int type, int icon, const char* caption) {
    return TwainMsg(hwnd, LoadResourceText(textId).c_str(), type, icon, caption);
}

// The other overloads end here. A null text or caption becomes an empty string, and the result is
// MessageBox's button code.
int CVyrTw::TwainMsg(HWND hwnd, const char* text, int type, int icon, const char* caption) {
    return MessageBox(hwnd, text != nullptr ? text : "", caption != nullptr ? caption : "",
                      ButtonsOfType(type) | IconOfKind(icon));
}
