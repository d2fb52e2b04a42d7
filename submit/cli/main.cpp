// vyrprint: one print job or printer query per run; the mode follows the
// name the program was started under (vyrp1, pellp, hvbprynto, prynto,
// vyrf2) or a mode option.
#include <cstdio>
#include <cstdlib>

#include "submit/cli/main_flow.h"

int main(int argc, char** argv) {
    const int result = RunSubmitter(argc, argv);
    std::fflush(stdout);
    std::exit(result);
}
