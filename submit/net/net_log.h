// Private: the hooks as this room calls them.
#pragma once

inline constexpr int kLogError = 2;
inline constexpr int kLogTrace = 4;

void NetLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void NetResetLogStream();
// The installed lookup; null without one or without a printer name.
char* NetGetPrinterServer(const char* printer);

// Copies at most size - 1 characters of src (null: empty) and terminates.
void CopyText(char* dst, const char* src, int size);

struct PrinterRec;
// The record of an open call with its names (an empty user name becomes
// this user's), or null (logged) when it cannot be made.
PrinterRec* NewPrinterRec(const char* dataName, const char* userName, int apiFlag);
