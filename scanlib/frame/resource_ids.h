// Identifiers of the language resource module that the library frame uses.
#pragma once

#include "platform/base/win_types.h"

inline constexpr UINT kIdsBadFileName = 4037;       // a file name with a forbidden character
inline constexpr UINT kIdsBadFileNameKind1 = 4083;  // the same, for names of kind 1
inline constexpr UINT kIdsBadFileNameKind2 = 4087;  // the same, for names of kind 2
inline constexpr UINT kIdsFixedPoolFailed = 4095;   // the fixed memory pool could not be reserved
inline constexpr UINT kIdsAppTitle = 0xE000;        // the application's title, the default caption
