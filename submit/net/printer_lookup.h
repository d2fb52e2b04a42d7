// The printer lookup: which print server stands behind a printer name, and
// the printer list that the short usage prints.
//
// The printers come from the spooler's enumeration (platform/spool: the
// printers file, then the CUPS queues). A port that is a network share
// (\\server\name) gives its server; a port listed under one of the TCP/IP
// port monitors in the registry gives that port's "IPAddress"; otherwise the
// printer's server name is the host. Messages go to standard output;
// enumeration failures are logged through the log facility.
#pragma once

#include <cstddef>

// printer: a name whose beginning is an installed printer's whole name
// (the first such printer in list order), or "#n" for the n-th printer
// (from 1). A host text made with malloc (release it with free), empty for
// the local machine, or null when the printer is not found.
char* GetPrinterServer(const char* printer);

// buffer null: the bytes the names need (each name and its terminator, and
// one more terminator). With a buffer of size bytes: 0 after writing the
// names in list order, or the bytes needed when the list no longer fits
// (it changed since it was measured; nothing is written). -1 when the
// enumeration fails.
int ListPrinterNames(char* buffer, std::size_t size);

// Logs at level 2 "%s: error[%d] %s" with the function name, the code and
// the code's message text.
void LogSystemError(const char* functionName, unsigned int errorCode);
