// The system the printer application serves: made here rather than by
// papplMainloop's defaults, which as root write under /var and /run.
#pragma once

#include <pappl/pappl.h>

// Server options (-o NAME=VALUE on the command line):
//   server-port=N        the IPP port (default: the first free from 8000)
//   listen-hostname=H    the address to listen on (default localhost)
//   state-directory=DIR  the saved printers (default $XDG_STATE_HOME/vyr-printer-app)
//   spool-directory=DIR  the jobs in progress (default STATE/spool)
//   port-file=FILE       where the port is written once listening
//   log-file=FILE|-      (default: standard error), log-level=error|warn|info|debug
//   server-name=NAME     the system's host name in its URIs
//   status-interval=S    seconds between two status queries of a printer (10)
//   retry-time=S         how long a job waits for a print server that does not
//                        answer before it is aborted (120)
pappl_system_t* CreatePrinterAppSystem(int numOptions, cups_option_t* options, void* context);

// True once the application was asked to stop (SIGTERM, SIGINT): a job that
// waits for its print server then ends at once, aborted with the reason,
// rather than when the framework gives up waiting for it a minute later.
bool PrinterAppStopping();
