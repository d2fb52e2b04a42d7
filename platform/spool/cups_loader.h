// Private: the CUPS module (platform/spool/cups) as the platform library
// loads it, on the first printer enumeration.
#pragma once

#include <string>
#include <vector>

#include "platform/spool/cups/cups_module.h"

// The module at a path and its entry. A module that cannot be loaded, or
// lacks the entry, lists no queues; its one line to stderr says why.
class CupsModule {
public:
    explicit CupsModule(const std::string& path);
    std::vector<PrinterEntry> Queues() const;

private:
    // The module is never closed: the entry stays valid for the process.
    CupsQueuesProc m_queues = nullptr;
};

// The module's path: beside the shared library this code is linked into.
std::string CupsModulePath();
