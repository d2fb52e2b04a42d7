// submit/cli: the submitter's command line — options and command files,
// the usage texts, the six job modes chosen by program name or option, the
// main flow and its exit codes, and the diagnostic log. Calls the senders of
// submit/jobs and the queries and printer lookup of submit/net.
#pragma once

#include "submit/cli/log.h"
#include "submit/cli/main_flow.h"
#include "submit/cli/options.h"
#include "submit/cli/submit_options.h"
#include "submit/cli/usage.h"
