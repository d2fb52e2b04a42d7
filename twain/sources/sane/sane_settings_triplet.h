// The SANE bridge's own triplet beside the standard ones, for a host that
// offers a device's own options to its user: DG_CONTROL / DAT_SANESETTINGS
// in state 4. MSG_GET gives the device's options as text (as scanimage -A
// lists them); MSG_SET applies settings written as in the bridge's
// settings file ([Device] options by name, [Source] keys) and refuses them
// with the reason, the way the settings file's are refused at the open.
//
// A host that lets the library open the source gives it the same settings
// through the environment, which the bridge reads after its settings file.
#pragma once

#include "twain/twain_protocol.h"

inline constexpr TW_UINT16 DAT_SANESETTINGS = 0x8000 + 0x0531;  // in the custom range

inline constexpr const char* kSaneSettingsEnv = "VYR_SANE_SETTINGS";

struct TW_SANESETTINGS {
    const char* pSettings = nullptr;  // MSG_SET: the settings, text ending in NUL
    char* pText = nullptr;            // the listing, or why MSG_SET refused
    TW_UINT32 TextSize = 0;           // bytes at pText
    // The text's length without its NUL; the text is written only when it
    // fits (TextLength < TextSize), else asked again with more room.
    TW_UINT32 TextLength = 0;
};
