// submit/net: the submitter's side of the print server — both protocols
// (the packet protocol on the status and print channels, the API protocol),
// the print connection that job builders write through, the sinks that
// send to a connection or to a local file, and the printer status and
// specification queries. Stands on platform/net and platform/nls; the
// printer lookup and the log facility live above and are handed in through
// SetNetHooks.
#pragma once

#include "submit/net/job_document.h"
#include "submit/net/net_hooks.h"
#include "submit/net/print_connection.h"
#include "submit/net/printer_query.h"
#include "submit/net/reply_parsers.h"
#include "submit/net/sink.h"
#include "submit/net/socket_helpers.h"
