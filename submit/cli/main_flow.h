// The submitter's main flow: options, checks, then one operation by mode.
#pragma once

#include "submit/cli/submit_options.h"

// The program name that picks the mode: argv[0] after its last "/" or "\".
const char* ProgramNameOf(const char* argv0);

// Runs one invocation and returns its exit code.
int RunSubmitter(int argc, char** argv);

// The operation the options and the (lower-case) program name select.
enum class Operation { kNothing, kStatus, kSpec, kThrough, kVyrp1, kPellp, kHvbprynto, kPrynto, kVyrf2, kJobPack2 };
Operation SelectOperation(const char* lowerProgramName, const SubmitOptions& o);

// Step 4 of the flow: whether the options may go on (program name as typed).
// Otherwise prints what is wrong and the short usage.
bool CheckArguments(const char* programName, const SubmitOptions& o);
