// Printer enumeration in the shape of the print spooler's EnumPrinters.
//
// The printers are, in this order:
//  1. the printers file (VYR_PRINTERS): an ini file with one section per
//     printer, in file order; the section name is the printer name, "Port"
//     its port name and "Server" its server name (both may be empty or
//     missing). A printer with a server counts as a connection, one without
//     as local. A repeated name counts once, where it first appears;
//  2. the local CUPS queues (libcups, the scheduler that CUPS_SERVER or the
//     client configuration names), in the scheduler's order (by name); a
//     queue whose name the printers file already has is left out. Their
//     port name is the queue's device URI and their server name the host
//     that URI names (socket://host:port, lpd://host/queue, ipp://host/…,
//     ipps, http, https); a queue whose device is not on the network is on
//     the scheduler's host (empty when that is this machine). Classes are
//     not printers here. No scheduler, or none reachable, gives no queues.
// A printers file that is a folder or that we may not read fails the
// enumeration; one that holds no settings (the null device, another device,
// a FIFO, a file over 1 MiB) lists no printers, like an empty one.
#pragma once

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"

inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
inline constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;

inline constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;
inline constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;

// The part of the level-2 record this system reads.
struct PRINTER_INFO_2 {
    char* pServerName;
    char* pPrinterName;
    char* pPortName;
    DWORD Attributes;
};

// Level 2 only (else ERROR_INVALID_LEVEL). The records, then their texts,
// are packed into buffer. A buffer too small (or null) fails with
// ERROR_INSUFFICIENT_BUFFER and *needed set; on success *returned holds the
// count. name must be null (this machine).
BOOL EnumPrinters(DWORD flags, const char* name, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed,
                  DWORD* returned);
