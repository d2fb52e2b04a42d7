// platform/spool: the print spooler and the registry as the submitter sees
// them — printer enumeration (a printers file, then the local CUPS queues,
// see printers.h) and read-only registry keys from a registry file (see
// registry.h). The only place that calls libcups.
#pragma once

#include "platform/spool/printers.h"
#include "platform/spool/registry.h"
