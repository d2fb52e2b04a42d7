// Private: the printers as plain records, before they are packed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"

struct PrinterEntry {
    std::string name;
    std::string server;
    std::string port;
    bool connection = false;
};

// The printers file's text as entries (repeated names once).
std::vector<PrinterEntry> ParsePrintersText(std::string_view text);

// The CUPS queues of the configured scheduler; none when it cannot be reached
// or the CUPS module cannot be loaded (cups_loader.h).
std::vector<PrinterEntry> CupsQueues();

// These two are defined in the CUPS module (platform/spool/cups).

// The scheduler's host as CUPS_SERVER or the client configuration give it
// now: empty when it is this machine (a local socket, localhost).
std::string SchedulerHost();

// The host a queue's jobs go to: the host of a network device URI, else the
// scheduler's host (schedulerHost, empty for this machine).
std::string QueueHost(const std::string& deviceUri, const std::string& schedulerHost);

// Every printer in enumeration order. false with *error when the printers
// file cannot be read.
bool CollectPrinters(std::vector<PrinterEntry>* out, DWORD* error);
