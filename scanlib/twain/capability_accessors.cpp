// One read, set and (for three) reset accessor per capability, made from
// the capability table.
#include "scanlib/frame/vyrtw.h"

namespace {

// The value a read gives in the accessor's form.
int ReadInto(int result, int word, long* value) {
    *value = word;
    return result;
}
// The two overloads let the Long and Flag macros share one body shape; the pointer type picks
// between them. After a failed read word is 0, so the host gets 0.
int ReadInto(int result, int word, int* value) {
    *value = word;
    return result;
}

}  // namespace

// The one name serves as the accessor's prefix, the capability constant and, through #name, the
// text shown in error boxes.
#define VYR_DEFINE_CAP_GET_Long(name, readAs, show)                      \
    int CVyrTw::name##_MsgGet(HWND hwnd, long* value) {                  \
        int word = 0;                                                    \
        const int result = CAP_Get(hwnd, name, readAs, #name, show, &word); \
        return ReadInto(result, word, value);                            \
    }
#define VYR_DEFINE_CAP_GET_Flag(name, readAs, show)                      \
    int CVyrTw::name##_MsgGet(HWND hwnd, int* value) {                   \
        int word = 0;                                                    \
        const int result = CAP_Get(hwnd, name, readAs, #name, show, &word); \
        return ReadInto(result, word, value);                            \
    }
#define VYR_DEFINE_CAP_GET_Real(name, readAs, show) \
    int CVyrTw::name##_MsgGet(HWND hwnd, float* value) { return CAP_Get(hwnd, name, readAs, #name, show, value); }

// The cast to int is needed: a long converts equally well to int and float, so the CAP_Set call
// would be ambiguous.
#define VYR_DEFINE_CAP_SET_Long(name, setAs, show)                                       \
    int CVyrTw::name##_MsgSet(HWND hwnd, long value) {                                   \
        return CAP_Set(hwnd, name, TWON_ONEVALUE, setAs, #name, static_cast<int>(value), show); \
    }
#define VYR_DEFINE_CAP_SET_Flag(name, setAs, show) \
    int CVyrTw::name##_MsgSet(HWND hwnd, int value) { return CAP_Set(hwnd, name, TWON_ONEVALUE, setAs, #name, value, show); }
#define VYR_DEFINE_CAP_SET_Real(name, setAs, show)                                         \
    int CVyrTw::name##_MsgSet(HWND hwnd, float value) {                                    \
        return CAP_Set(hwnd, name, TWON_ONEVALUE, setAs, #name, value, show);              \
    }

// The kind column is pasted on to choose the macro: the ICAP_MIRROR row becomes
// VYR_DEFINE_CAP_GET_Flag and defines ICAP_MIRROR_MsgGet. Capability names must not be macros
// themselves, or this extra step would expand them before the pasting.
#define VYR_DEFINE_CAP_GET(name, readAs, setAs, kind, show) VYR_DEFINE_CAP_GET_##kind(name, readAs, show)
// The read-as column is dropped because a set goes out as TWON_ONEVALUE, the one form CAP_SetCore
// accepts.
#define VYR_DEFINE_CAP_SET(name, readAs, setAs, kind, show) VYR_DEFINE_CAP_SET_##kind(name, setAs, show)
#define VYR_DEFINE_CAP_RESET(name) \
    int CVyrTw::name##_MsgReset(HWND hwnd) { return CAP_Reset(hwnd, name, #name); }

// Each row added to a table also needs matching accessor declarations in CVyrTw.
VYR_READ_WRITE_CAPABILITIES(VYR_DEFINE_CAP_GET)
VYR_READ_WRITE_CAPABILITIES(VYR_DEFINE_CAP_SET)
VYR_READ_ONLY_CAPABILITIES(VYR_DEFINE_CAP_GET)
VYR_RESETTABLE_CAPABILITIES(VYR_DEFINE_CAP_RESET)

// The source counts sharpness from 0, the host from 1.
int CVyrTw::ICAP_SHARPNESS_MsgGet(HWND hwnd, long* value) {
    int word = 0;
    const int result = CAP_Get(hwnd, ICAP_SHARPNESS, TWON_ENUMERATION, "ICAP_SHARPNESS", 1, &word);
    // Only a successful read is shifted: source 2 becomes host 3, while a failure stays 0, which
    // is no host value.
    return ReadInto(result, result ? word + 1 : word, value);
}

int CVyrTw::ICAP_SHARPNESS_MsgSet(HWND hwnd, long value) {
    // The reverse shift: host 1 is sent as 0.
    return CAP_Set(hwnd, ICAP_SHARPNESS, TWON_ONEVALUE, TWTY_UINT16, "ICAP_SHARPNESS", static_cast<int>(value - 1), 1);
}
