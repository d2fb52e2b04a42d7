#include "submit/cli/main_flow.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "submit/cli/log.h"
#include "submit/cli/options.h"
#include "submit/cli/usage.h"
#include "submit/jobs/direct_senders.h"
#include "submit/jobs/job_pack.h"
#include "submit/jobs/process_settings.h"
#include "submit/net/net_failure.h"
#include "submit/net/net_hooks.h"
#include "submit/net/printer_lookup.h"
#include "submit/net/printer_query.h"

namespace {

bool Given(const char* text) { return text[0] != '\0'; }

// The comparison is exact, including letter case.
bool IsOneOf(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

// A job mode applies by its program names or its mode option.
bool ModeApplies(const char* lowerName, const char* modeName, int modeNumber, const SubmitOptions& o) {
    const std::string exe = std::string(modeName) + ".exe";
    return o.mode == modeNumber || std::strcmp(lowerName, modeName) == 0 || std::strcmp(lowerName, exe.c_str()) == 0;
}

// Option fields are arrays and so never null; this turns an empty one into the null that stands
// for "not given" in the calls below.
const char* OrNull(const char* text) { return Given(text) ? text : nullptr; }

// Pairs of modes that share a sender differ only in the mode number passed along. The result of
// the sender or query becomes the exit code.
int Dispatch(Operation op, const SubmitOptions& o) {
    const char* printer = OrNull(o.printerName);
    const char* server = OrNull(o.serverName);
    switch (op) {
    case Operation::kNothing: return 0;
    case Operation::kStatus: return ShowPrinterStatus(printer, server, o.verApi);
    case Operation::kSpec: return o.verApi ? ShowPrinterSpecEx(printer, server) : ShowPrinterSpec(printer, server);
    case Operation::kThrough:
        return SendThrough(printer, OrNull(o.outFile), o.throughName, o.deleteAfter, OrNull(o.userName));
    case Operation::kVyrp1:
    case Operation::kPellp:
        return BuildOneFileJob(printer, server, OrNull(o.outFile), OrNull(o.settingFile), o.deleteAfter,
                               OrNull(o.userName), OrNull(o.dataFile),
                               op == Operation::kVyrp1 ? kModeVyrp1 : kModePellp, o.verApi);
    case Operation::kHvbprynto:
    case Operation::kPrynto:
        return SendHeaderedFile(printer, server, OrNull(o.outFile), o.dataFile, OrNull(o.optionString),
                                OrNull(o.formatName), OrNull(o.userName), OrNull(o.jobName), OrNull(o.hostName),
                                op == Operation::kHvbprynto ? kModeHvbprynto : kModePrynto);
    case Operation::kVyrf2:
        return BuildF2Job(OrNull(o.outFile), OrNull(o.settingFile), o.deleteAfter, OrNull(o.userName),
                          OrNull(o.jobName), OrNull(o.hostName), OrNull(o.dataFile), kModeVyrf2, o.verApi);
    case Operation::kJobPack2:
        return BuildJobPack2(printer, server, OrNull(o.outFile), OrNull(o.settingFile), o.deleteAfter,
                             OrNull(o.userName), o.verApi);
    }
    // Each enumerator returns above, so only a value outside the enumeration gets here.
    return 1;
}

}  // namespace

// The result points into argv0 and is not a copy. An extension stays: "C:\bin\vyrp1.exe" gives
// "vyrp1.exe". A path ending in a separator gives an empty name.
const char* ProgramNameOf(const char* argv0) {
    const char* name = argv0;
    for (const char* p = argv0; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// The first branch that applies decides. Printer and server exclude each other; with neither, an
// output file or the vyrf2 mode option is needed. Only then is it checked that there is something
// to do.
bool CheckArguments(const char* programName, const SubmitOptions& o) {
    const bool printer = Given(o.printerName), server = Given(o.serverName);
    bool ok = true;
    if (printer && server) {
        std::printf("Please specify either [PrinterName] or [ServerName].\n");
        ok = false;
    } else if (!printer && !server && !Given(o.outFile) && o.mode != kModeVyrf2) {
        ok = false;
    } else if (!IsOneOf(programName, {"hvbprynto.exe", "hvbprynto", "prynto.exe", "prynto", "vyrf2.exe", "vyrf2"}) &&
               o.mode != kModeHvbprynto && o.mode != kModePrynto && o.mode != kModeVyrf2) {
        // Outside the three data-file modes the run needs a query, a setting file or a -novyr
        // name: "-p lp1" alone is refused.
        ok = o.showStatus || Given(o.settingFile) || (o.throughFlag && Given(o.throughName)) || o.showSpec;
    } else {
        // These modes print a data file, so a setting file does not replace it.
        ok = Given(o.dataFile);
    }
    if (!ok) PrintShortUsage(programName);
    return ok;
}

// Order is priority: queries come before -novyr, and that before the modes. A query without a
// destination, or combined with -novyr, selects kNothing, which ends with exit code 0.
Operation SelectOperation(const char* lowerName, const SubmitOptions& o) {
    const bool destination = Given(o.printerName) || Given(o.serverName);
    if (o.showStatus) return o.throughFlag || !destination ? Operation::kNothing : Operation::kStatus;
    if (o.showSpec) return o.throughFlag || !destination ? Operation::kNothing : Operation::kSpec;
    if (o.throughFlag) return Operation::kThrough;
    // A mode matches by option or by program name, so when the two disagree the earlier test wins:
    // a program named vyrp1 given -f2 still runs as vyrp1. With no match the job pack is built.
    if (ModeApplies(lowerName, "vyrp1", kModeVyrp1, o)) return Operation::kVyrp1;
    if (ModeApplies(lowerName, "pellp", kModePellp, o)) return Operation::kPellp;
    if (ModeApplies(lowerName, "hvbprynto", kModeHvbprynto, o)) return Operation::kHvbprynto;
    if (ModeApplies(lowerName, "prynto", kModePrynto, o)) return Operation::kPrynto;
    if (ModeApplies(lowerName, "vyrf2", kModeVyrf2, o)) return Operation::kVyrf2;
    return Operation::kJobPack2;
}

int RunSubmitter(int argc, char** argv) {
    NetHooks hooks;
    hooks.getPrinterServer = GetPrinterServer;
    hooks.logMessage = LogMessage;
    hooks.resetLogStream = ResetLogStream;
    SetNetHooks(hooks);

    static SubmitOptions options;
    options = SubmitOptions{};
    std::snprintf(TmpDir, sizeof TmpDir, ".");
    const char* programName = ProgramNameOf(argc > 0 && argv[0] ? argv[0] : "vyrprint");
    TakeStartTime();
    const int parsed = ParseOptions(programName, argv, argc, &options);
    if (parsed != 0) return parsed;
    if (!CheckArguments(programName, options)) return 1;
    std::string lower = programName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ClearNetFailure();
    const int result = Dispatch(SelectOperation(lower.c_str(), options), options);
    // The protocols' own texts do not always say which server failed and how.
    if (const std::string why = LastNetFailure(); !why.empty())
        std::fprintf(stderr, "%s: %s\n", programName, why.c_str());
    return result;
}
