// Pelorin: the previewer on the Qt backend. The arguments are taken as the
// system gives them, already split: -d DIR and a file path, each whole,
// whatever spaces, quotes or leading dashes it holds.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/qt/qt_backend.h"
#include "viewer/app/app.h"
#include "vyr_version.h"

int main(int argc, char** argv) {
    if (PrintVersionIfAsked(argc, argv, "Pelorin")) return 0;
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs("Usage: Pelorin [-d DIR] [FILE]\n"
                   "Shows, edits and converts one bilevel page (TIFF, CALS, BMP, RTL, PDF or JPEG).\n"
                   "  -d DIR     the previewer's start folder\n"
                   "  --help     this text\n"
                   "  --version  the version\n"
                   "\n"
                   "Exit status: 0 the window was closed, 1 a file on the command line did not load\n"
                   "(once its message is closed), 2 no display, or the window system could not start.\n"
                   "\n"
                   "Environment: QT_QPA_PLATFORM (Qt's platform; offscreen runs it without a display),\n"
                   "VYR_THREADS (threads that decode and reduce a page, 1..64), VYR_SYSTEM_LANGID (the\n"
                   "system's default language as a hexadecimal id, else the locale's), VYR_DEBUG_OUTPUT (set:\n"
                   "traces of the command line and each file loaded on standard error), VYR_PRINTERS (the\n"
                   "printers file that File > Print lists before the CUPS queues), VYR_PORT_PRINT (the print\n"
                   "server's print port, 7236).\n",
                   stdout);
        return 0;
    }
    if (!QtDisplayAvailable()) {
        std::fprintf(stderr,
                     "Pelorin: no display to show the previewer on (neither DISPLAY, WAYLAND_DISPLAY nor "
                     "QT_QPA_PLATFORM is set); QT_QPA_PLATFORM=offscreen runs it without one\n");
        return 2;
    }
    const CommandLine commandLine = ParseArguments(argc, argv);
    // Qt sees only the program's name: a file named like one of its options
    // ("-reverse", "-style") is the host's file, not a setting.
    int qtArgc = 1;
    if (!StartQtBackend(qtArgc, argv)) {
        std::fprintf(stderr, "Pelorin: the window system could not be started\n");
        return 2;
    }
    const int status = PelorinMain(commandLine, SW_SHOWDEFAULT);
    // Qt's Wayland display can wait for ever in its teardown (an event
    // thread told to quit keeps a read the main thread prepared for it,
    // and the other one waits for that read): the previewer has closed
    // its files and windows, so the process ends without Qt's teardown.
    if (QtOnWayland()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    StopQtBackend();
    return status;
}
