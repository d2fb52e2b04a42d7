// vyrscan's exit statuses beside 0 and 3 (fewer pages, scan_report.h), as
// --help gives them: a device condition has one of its own.
#pragma once

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitDeviceError = 4;
inline constexpr int kExitJammed = 5;
inline constexpr int kExitNoDocuments = 6;
inline constexpr int kExitCoverOpen = 7;
inline constexpr int kExitDeviceBusy = 8;
inline constexpr int kExitDeviceCancelled = 9;
