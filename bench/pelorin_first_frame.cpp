// Pelorin from process start to its first painted frame: the program's own
// start-up on the Qt backend (Qt, the language module, LoadPage, the first
// render, the window shown), ending once Qt has painted the page into the
// window. For bench/previewer_vs_vips.sh, under QT_QPA_PLATFORM=offscreen.
//
//   pelorin_first_frame -d APPDIR PAGE
#include <cstdio>
#include <string>

#include "tests/support/qt/qt_driver.h"
#include "viewer/app/app.h"

int main(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " \"" : "\"") + std::string(argv[i]) + "\"";
    if (!StartQtBackend(argc, argv)) return 2;
    if (!StartPelorin(line.c_str(), SW_SHOW)) return 1;
    // The page is painted when Qt has drawn the client widget once.
    while (QtClientPaintCount(PreviewMainWindow()) == 0) {
        PumpPelorinMessages();
        QtProcessEvents();
    }
    EndPelorin();
    StopQtBackend();
    return 0;
}
