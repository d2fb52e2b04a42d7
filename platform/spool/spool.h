// platform/spool: the print spooler and the registry as the submitter sees
// them — printer enumeration (a printers file, then the local CUPS queues,
// see printers.h) and read-only registry keys from a registry file (see
// registry.h). libcups is called only from the CUPS module, spool/cups, loaded
// on the first enumeration.
#pragma once

#include "platform/spool/printers.h"
#include "platform/spool/registry.h"
