// submit/jobs: what a print job sends. Here the job packs of the pack
// modes with their stamp fields, the direct senders (vyrf2, hvbprynto,
// prynto, pass-through), the growing-file rule they share, and the
// process-wide settings the job builders read. Writes through the sinks
// of submit/net.
#pragma once

#include "submit/jobs/direct_senders.h"
#include "submit/jobs/file_owner.h"
#include "submit/jobs/growing_file.h"
#include "submit/jobs/job_pack.h"
#include "submit/jobs/stamp_fields.h"
#include "submit/jobs/string_list.h"
#include "submit/jobs/process_settings.h"
