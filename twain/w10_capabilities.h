// The expected scanner's own capabilities, numbered in TWAIN's custom range.
// The scanning library negotiates them; the simulated scanner answers them.
#pragma once

#include "twain/twain_protocol.h"

inline constexpr TW_UINT16 CAP_SIZEMODE = 0x8001;
inline constexpr TW_UINT16 ICAP_BWMODE = 0x8002;
inline constexpr TW_UINT16 ICAP_BACKGROUNDCLEAR = 0x8003;
inline constexpr TW_UINT16 ICAP_SHARPNESS = 0x8004;
inline constexpr TW_UINT16 ICAP_MIRROR = 0x8005;
inline constexpr TW_UINT16 ICAP_REVERSE = 0x8006;
inline constexpr TW_UINT16 ICAP_LENGTHCONTROL = 0x8007;
inline constexpr TW_UINT16 ICAP_IMAGESIZE = 0x8008;
inline constexpr TW_UINT16 ICAP_IMAGELENGTH = 0x8009;
inline constexpr TW_UINT16 ICAP_LANDSCAPE = 0x800A;
inline constexpr TW_UINT16 CAP_AUTOSTART = 0x800B;
inline constexpr TW_UINT16 CAP_AUTOSTARTTIME = 0x800C;
inline constexpr TW_UINT16 CAP_SCANWAITTIME = 0x800D;
inline constexpr TW_UINT16 ICAP_DESPECKLE = 0x800E;
inline constexpr TW_UINT16 CAP_SCANPANELOPE = 0x800F;
inline constexpr TW_UINT16 ICAP_ZOOMSELECT = 0x8010;
inline constexpr TW_UINT16 ICAP_ZOOMMODE = 0x8011;
inline constexpr TW_UINT16 ICAP_ZOOMPERCENT = 0x8012;
inline constexpr TW_UINT16 ICAP_ZOOMDOCSRC = 0x8013;
inline constexpr TW_UINT16 ICAP_ZOOMDOCDST = 0x8014;
