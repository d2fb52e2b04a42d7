// Pelorin: the previewer on the Qt backend. The command line is the
// system's own (-d DIR and a file path, quoted where they hold spaces),
// rebuilt from the arguments as the host wrote it.
#include <cstdio>
#include <string>

#include "platform/ui/qt/qt_backend.h"
#include "viewer/app/app.h"
#include "vyr_version.h"

namespace {

// Arguments back into one command line: those with a space are quoted.
std::string CommandLineOf(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!line.empty()) line += ' ';
        line += arg.find(' ') != std::string::npos ? "\"" + arg + "\"" : arg;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (PrintVersionIfAsked(argc, argv, "Pelorin")) return 0;
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs("Usage: Pelorin [-d DIR] [FILE]\n"
                   "Shows, edits and converts one bilevel page (TIFF, CALS, BMP, RTL, PDF or JPEG).\n"
                   "  -d DIR     the previewer's start folder\n"
                   "  --help     this text\n"
                   "  --version  the version\n"
                   "Without a display, QT_QPA_PLATFORM=offscreen runs it without one.\n",
                   stdout);
        return 0;
    }
    if (!QtDisplayAvailable()) {
        std::fprintf(stderr,
                     "Pelorin: no display to show the previewer on (neither DISPLAY, WAYLAND_DISPLAY nor "
                     "QT_QPA_PLATFORM is set); QT_QPA_PLATFORM=offscreen runs it without one\n");
        return 2;
    }
    const std::string line = CommandLineOf(argc, argv);
    if (!StartQtBackend(argc, argv)) {
        std::fprintf(stderr, "Pelorin: the window system could not be started\n");
        return 2;
    }
    const int status = PelorinMain(line.c_str(), SW_SHOWDEFAULT);
    StopQtBackend();
    return status;
}
