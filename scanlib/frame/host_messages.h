// Window messages the library sends or posts to the host window.
#pragma once

#include "platform/win/messages.h"

// A page was stored; lParam: the library's 260-byte buffer with its path.
inline constexpr UINT MSG_PAGE_STORED = WM_USER + 100;
// After each transfer; wParam 0 = not started, 1 = scan over, 2 = next page.
inline constexpr UINT MSG_XFER_END = WM_USER + 101;
// A page's file is complete; wParam: slot, lParam: the slot's output name.
inline constexpr UINT MSG_FILE_WRITE_END = WM_USER + 103;
// A file could not be written; wParam 1 for the first error since the flag
// was cleared, else 0.
inline constexpr UINT MSG_FILE_WRITE_ERROR = 40022;
// Posted when a JPEG page was delivered as TIFF instead.
inline constexpr UINT MSG_FILE_COPY_END = 40024;

// The results of a page transfer, as wParam of MSG_XFER_END.
inline constexpr int kXferNotStarted = 0;
inline constexpr int kXferScanOver = 1;
inline constexpr int kXferNextPage = 2;
