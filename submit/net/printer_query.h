// The printer status and specification queries ("-status", "-spec").
//
// The packet protocol asks the status channel tray by tray; the API protocol
// fetches one 4632-byte status record. Texts the server sends are in the
// ANSI code page; everything printed goes to standard output in the
// locale's character set. With a Japanese system default language the
// packet protocol's texts take their Japanese forms.
#pragma once

#include <cstddef>

inline constexpr int kDeviceTextSize = 256;
inline constexpr int kRollTextSize = 32;
inline constexpr int kMaxShownRolls = 4;

struct DeviceStatusInfo {
    int nErrorCode;                              // 0 none
    char szMessage[kDeviceTextSize];             // the status text, or the failure text
    char szRollText1[kMaxShownRolls][kRollTextSize];
    char szRollText2[kMaxShownRolls][kRollTextSize];
    int nRollCount;
};

// Packet protocol: 1 when it failed before the roll count was known (codes
// 1-7), else 0 with the code (0, 8-12) in info.
int QueryDeviceStatus(const char* host, DeviceStatusInfo* info);
// API protocol: 0 or the error code (2-13), also kept in info.
int QueryDeviceStatusEx(const char* host, DeviceStatusInfo* info);

// 0, or -1 when no server was found or the query failed early.
int ShowPrinterStatus(const char* printer, const char* server, int verApi);
// 0, 1 after a failure, -1 when no server was found.
int ShowPrinterSpec(const char* printer, const char* server);    // packet protocol
int ShowPrinterSpecEx(const char* printer, const char* server);  // API protocol
