// vyrprint: one print job or printer query per run; the mode follows the
// name the program was started under (vyrp1, pellp, hvbprynto, prynto,
// vyrf2) or a mode option.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "submit/cli/main_flow.h"
#include "submit/cli/usage.h"
#include "vyr_version.h"

int main(int argc, char** argv) {
    // The Linux conventions beside the program's own options: the project's
    // version, and the full usage on standard output with success.
    if (PrintVersionIfAsked(argc, argv, "vyrprint")) return 0;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        PrintUsage(argv[0]);
        return 0;
    }
    const int result = RunSubmitter(argc, argv);
    std::fflush(stdout);
    std::exit(result);
}
