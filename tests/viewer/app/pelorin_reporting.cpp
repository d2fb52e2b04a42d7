// Pelorin as its program starts it, with each dialog it shows written to
// the file VYR_DIALOG_REPORT names (title, text, buttons): for the desktop
// tests, which drive the program from outside as a person does and cannot
// look into its widgets.
#include <cstdio>
#include <cstdlib>

#include "platform/ui/qt/qt_backend.h"
#include "tests/support/qt/qt_driver.h"
#include "viewer/app/app.h"

// Qt, D-Bus and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libQt6\nleak:libglib\nleak:libfreetype\nleak:libdbus-1\n";
}

int main(int argc, char** argv) {
    const CommandLine commandLine = ParseArguments(argc, argv);
    int qtArgc = 1;
    if (!StartQtBackend(qtArgc, argv)) {
        std::fprintf(stderr, "pelorin-reporting: the window system could not be started\n");
        return 2;
    }
    if (const char* report = std::getenv("VYR_DIALOG_REPORT"); report != nullptr && *report != '\0')
        QtReportDialogs(report);
    const int status = PelorinMain(commandLine, SW_SHOWDEFAULT);
    StopQtBackend();
    return status;
}
