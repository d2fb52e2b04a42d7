// Capability negotiation: one value set as TWON_ONEVALUE, one value read
// from a one-value, range or enumeration container, failures in one box.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/memory.h"
#include "platform/win/message_box.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/twain/one_value.h"
#include "scanlib/twain/twain_status.h"

// Builds the container that CAP_SetCore sends. The block is moveable, so it has no usable address
// until it is locked. The caller owns the returned handle and must free it; null means the
// allocation or the lock failed and nothing is left to free.
HGLOBAL NewOneValue(TW_UINT16 itemType, TW_UINT32 item) {
    HGLOBAL block = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    auto* p = block != nullptr ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (p == nullptr) {
        if (block != nullptr) GlobalFree(block);
        return nullptr;
    }
    std::memcpy(p + offsetof(TW_ONEVALUE, ItemType), &itemType, sizeof itemType);
    std::memcpy(p + offsetof(TW_ONEVALUE, Item), &item, sizeof item);
    GlobalUnlock(block);
    return block;
}

namespace {

const char* MessageName(TW_UINT16 msg) {
    switch (msg) {
        case MSG_GET:
            return "MSG_GET";
        case MSG_GETCURRENT:
            return "MSG_GETCURRENT";
        case MSG_GETDEFAULT:
            return "MSG_GETDEFAULT";
        default:
            return "";
    }
}

const char* ConditionName(TW_INT16 conditionCode) {
    switch (conditionCode) {
        case TWCC_BADCAP:
            return "TWCC_BADCAP";
        case TWCC_BADVALUE:
            return "TWCC_BADVALUE";
        case TWCC_SEQERROR:
            return "TWCC_SEQERROR";
        case TWCC_BADDEST:
            return "TWCC_BADDEST";
        default:
            return "";
    }
}

// The format may hold at most two %s. With only one, b is still passed and ignored, as printf
// allows for surplus arguments. Text beyond 511 characters is cut.
std::string Format(const char* format, const char* a, const char* b = "") {
    char text[512];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

void ShowUnsupportedContainer(HWND hwnd, const std::string& caption) {
    MessageBox(hwnd, "Not supported Con Type.", caption.c_str(), MB_OK | MB_ICONSTOP);
}

// The current value of a container the source filled, read as conType
// says. The source is outside the library: nothing is read past the block
// it handed over.
void ReadCurrentValue(const BYTE* p, std::size_t size, TW_UINT16 conType, int* value) {
    TW_UINT32 word = 0;
    // Each early return below leaves *value untouched, so the caller must store a default first;
    // CAP_GetCore stores 0. The one-value and range forms take the whole 32-bit field, whatever
    // item type it declares.
    if (conType == TWON_ONEVALUE) {
        if (size < sizeof(TW_ONEVALUE)) return;
        std::memcpy(&word, p + offsetof(TW_ONEVALUE, Item), sizeof word);
    } else if (conType == TWON_RANGE) {
        if (size < sizeof(TW_RANGE)) return;
        std::memcpy(&word, p + offsetof(TW_RANGE, CurrentValue), sizeof word);
    } else {
        if (size < offsetof(TW_ENUMERATION, ItemList)) return;
        TW_UINT16 itemType = 0;
        TW_UINT32 count = 0, index = 0;
        std::memcpy(&itemType, p + offsetof(TW_ENUMERATION, ItemType), sizeof itemType);
        std::memcpy(&count, p + offsetof(TW_ENUMERATION, NumItems), sizeof count);
        std::memcpy(&index, p + offsetof(TW_ENUMERATION, CurrentIndex), sizeof index);
        std::size_t width = 0;
        // List items are packed at the width of their type, so the type sets the stride. A type
        // outside these four leaves width at 0 and ends the read without a value.
        if (itemType == TWTY_INT16 || itemType == TWTY_UINT16 || itemType == TWTY_BOOL) width = 2;
        if (itemType == TWTY_FIX32) width = 4;
        if (width == 0 || index >= count) return;
        // In a TWTY_UINT16 list with index 3 the item starts 3 * 2 = 6 bytes into ItemList, and
        // both its bytes must lie inside the block. An empty list never gets here, since index >=
        // count holds when count is 0.
        const std::size_t at = offsetof(TW_ENUMERATION, ItemList) + std::size_t{index} * width;
        if (at + width > size) return;
        if (width == 2) {
            TW_UINT16 item = 0;
            std::memcpy(&item, p + at, sizeof item);
            word = item;
        } else {
            std::memcpy(&word, p + at, sizeof word);
        }
    }
    *value = static_cast<int>(word);
}

}  // namespace

// A return of 1 means the source answered TWRC_SUCCESS for a known container type, not that a
// value was found: *value is still 0 when the container is null, can't be locked or is too short.
// TWRC_CHECKSTATUS counts as a failure like any other code.
int CVyrTw::CAP_GetCore(HWND hwnd, TW_UINT16 cap, TW_UINT16 conType, TW_UINT16 msg, const char* name, int showError,
                        int* value) {
    *value = 0;
    if (!bDSOpen) return 0;
    // For a read the source allocates the container and this side frees it, so each path after the
    // call releases the handle if one was set.
    TW_CAPABILITY request{cap, conType, nullptr};
    const TW_UINT16 rc = CallDSMEntry(&AppID, &SourceID, DG_CONTROL, DAT_CAPABILITY, msg, &request);
    const std::string operation = Format("DG_CONTROL/DAT_CAPABILITY/%s/%s", MessageName(msg), name);
    if (rc != TWRC_SUCCESS) {
        if (request.hContainer != nullptr) GlobalFree(request.hContainer);
        if (showError) CapMessage(hwnd, operation.c_str(), rc, g_Status.ConditionCode);
        return 0;
    }
    if (conType != TWON_ONEVALUE && conType != TWON_RANGE && conType != TWON_ENUMERATION) {
        if (showError) ShowUnsupportedContainer(hwnd, operation);
        if (request.hContainer != nullptr) GlobalFree(request.hContainer);
        return 0;
    }
    if (request.hContainer == nullptr) return 1;
    if (const auto* p = static_cast<const BYTE*>(GlobalLock(request.hContainer))) {
        ReadCurrentValue(p, GlobalSize(request.hContainer), conType, value);
        GlobalUnlock(request.hContainer);
    }
    GlobalFree(request.hContainer);
    return 1;
}

int CVyrTw::CAP_Get(HWND hwnd, TW_UINT16 cap, TW_UINT16 conType, const char* name, int showError, int* value) {
    return CAP_GetCore(hwnd, cap, conType, MSG_GET, name, showError, value);
}

// CAP_GetCore hands back the raw FIX32 bits in an int. They are unpacked only on success, so a
// failed read leaves 0.0.
int CVyrTw::CAP_Get(HWND hwnd, TW_UINT16 cap, TW_UINT16 conType, const char* name, int showError, float* value) {
    *value = 0.0f;
    int word = 0;
    const int result = CAP_GetCore(hwnd, cap, conType, MSG_GET, name, showError, &word);
    if (result) *value = FIX32ToFloat(WordToFix32(static_cast<TW_UINT32>(word)));
    return result;
}

// Both CAP_Set overloads end here with the value already in its 32-bit form. Unlike a read, an
// unsupported container type is turned away before the source is called.
int CVyrTw::CAP_SetCore(HWND hwnd, TW_UINT16 cap, TW_UINT16 conType, TW_UINT16 itemType, const char* name, int value,
                        int showError) {
    if (!bDSOpen) return 0;
    const std::string operation = Format("DG_CONTROL/DAT_CAPABILITY/MSG_SET/%s", name);
    if (conType != TWON_ONEVALUE) {
        if (showError) ShowUnsupportedContainer(hwnd, operation);
        return 0;
    }
    HGLOBAL block = NewOneValue(itemType, static_cast<TW_UINT32>(value));
    if (block == nullptr) return 0;
    TW_CAPABILITY request{cap, TWON_ONEVALUE, block};
    const TW_UINT16 rc = CallDSMEntry(&AppID, &SourceID, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &request);
    // For a set the container belongs to this side, so it is freed whatever the source answered.
    GlobalFree(block);
    if (rc == TWRC_SUCCESS) return 1;
    if (showError) CapMessage(hwnd, operation.c_str(), rc, g_Status.ConditionCode);
    return 0;
}

int CVyrTw::CAP_Set(HWND hwnd, TW_UINT16 cap, TW_UINT16 conType, TW_UINT16 itemType, const char* name, int value,
                    int showError) {
    return CAP_SetCore(hwnd, cap, conType, itemType, name, value, showError);
}

// The value is converted to FIX32 bits whatever itemType says, so itemType should be TWTY_FIX32.
// The int overload sends its bits unchanged.
int CVyrTw::CAP_Set(HWND hwnd, TW_UINT16 cap, TW_UINT16 conType, TW_UINT16 itemType, const char* name, float value,
                    int showError) {
    const TW_UINT32 word = Fix32ToWord(FloatToFIX32(value));
    return CAP_SetCore(hwnd, cap, conType, itemType, name, static_cast<int>(word), showError);
}

int CVyrTw::CAP_Reset(HWND hwnd, TW_UINT16 cap, const char* name) {
    if (!bDSOpen) return 0;
    TW_CAPABILITY request{cap, TWON_ONEVALUE, nullptr};
    const TW_UINT16 rc = CallDSMEntry(&AppID, &SourceID, DG_CONTROL, DAT_CAPABILITY, MSG_RESET, &request);
    // A reset may hand back a container too. It is freed unread and before the return code is
    // checked, so the failure path releases it as well.
    if (request.hContainer != nullptr) GlobalFree(request.hContainer);
    if (rc != TWRC_SUCCESS) {
        CapMessage(hwnd, Format("DG_CONTROL/DAT_CAPABILITY/MSG_RESET/%s", name).c_str(), rc, g_Status.ConditionCode);
        return 0;
    }
    return 1;
}

// The condition code is used only with TWRC_FAILURE; other return codes ignore it.
void CVyrTw::CapMessage(HWND hwnd, const char* operation, TW_INT16 returnCode, TW_INT16 conditionCode) {
    std::string detail;
    if (returnCode == TWRC_CHECKSTATUS) {
        detail = "TWRC_CHECKSTATUS";
    } else if (returnCode == TWRC_FAILURE) {
        detail = std::string("TWRC_FAILURE\n") + ConditionName(conditionCode);
    } else {
        detail = "MESSAGE NULL";
    }
    const std::string text = Format("%s\n%s", operation, detail.c_str());
    MessageBox(hwnd, text.c_str(), "DSMEntry error", MB_OK | MB_ICONSTOP);
}

// Rounds to the nearest 1/65536, halves away from zero. The shift rounds the whole part down and
// Frac stays positive: -0.5 scales to -32768, giving Whole -1 and Frac 32768. The input must fit a
// signed 16-bit whole part.
TW_FIX32 CVyrTw::FloatToFIX32(float f) {
    const double scaled = static_cast<double>(f) * 65536.0;
    const auto v = static_cast<TW_INT32>(f >= 0 ? std::trunc(scaled + 0.5) : std::trunc(scaled - 0.5));
    return TW_FIX32{static_cast<TW_INT16>(v >> 16), static_cast<TW_UINT16>(v & 0xFFFF)};
}

// Frac is unsigned and is added for negative numbers too: -1 + 32768 / 65536 = -0.5.
float CVyrTw::FIX32ToFloat(TW_FIX32 v) { return static_cast<float>(v.Whole) + static_cast<float>(v.Frac) / 65536.0f; }
