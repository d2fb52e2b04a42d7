// pelorin-tour: the previewer on the Qt backend, driven through its real
// widgets as a person would use it, with a picture of the window after
// each step: open, select, erase, turn, the information and angle dialogs,
// the question on exit. For the demo, under QT_QPA_PLATFORM=offscreen.
//
//   pelorin-tour --out DIR --name PREFIX [--dir APPDIR] PAGE
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/qt/qt_driver.h"
#include "viewer/app/app.h"

namespace {

struct Tour {
    std::string out;
    std::string name;
    std::string dir;
    std::string page;
    int step = 0;

    std::string Shot(const std::string& what) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d", ++step);
        return out + "/" + name + "-" + number + "-" + what + ".png";
    }
};

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QtProcessEvents();
        PumpPelorinMessages();
    }
}

bool SaveWindow(Tour& t, const std::string& what) {
    Settle();
    const std::string path = t.Shot(what);
    const bool ok = QtSaveWindowImage(PreviewMainWindow(), path);
    std::printf("%s\n", path.c_str());
    return ok;
}

void Command(UINT id) {
    QtTriggerMenuCommand(PreviewMainWindow(), id);
    Settle();
}

// A selection dragged from (x1, y1) to (x2, y2): the picture while the
// button is still down halfway, then the one of the finished selection.
void Select(Tour& t, int x1, int y1, int x2, int y2) {
    HWND hwnd = PreviewMainWindow();
    QtSendMouse(hwnd, WM_LBUTTONDOWN, x1, y1);
    QtSendMouse(hwnd, WM_MOUSEMOVE, (x1 + x2) / 2, (y1 + y2) / 2);
    SaveWindow(t, "selecting");
    QtSendMouse(hwnd, WM_MOUSEMOVE, x2, y2);
    QtSendMouse(hwnd, WM_LBUTTONUP, x2, y2);
    SaveWindow(t, "selected");
}

// A dialog's picture, then the buttons the script names.
QtDialogScript Snap(Tour& t, const std::string& what, std::function<void(const QtDialogDriver&)> act) {
    return [&t, what, act = std::move(act)](QtDialogDriver& d) {
        const std::string path = t.Shot(what);
        d.SaveImage(path);
        std::printf("%s\n", path.c_str());
        act(d);
    };
}

int Run(Tour& t) {
    CommandLine commandLine;
    commandLine.directory = t.dir;
    commandLine.filePath = t.page;
    if (!StartPelorin(commandLine, SW_SHOW)) return 1;
    SaveWindow(t, "opened");
    Select(t, 40, 60, 220, 200);
    Command(40010);
    SaveWindow(t, "erased");
    // A turned page is shown whole: Fit in Window after each turn.
    Command(40014);
    Command(40007);
    SaveWindow(t, "turned");
    QtScriptDialogs({Snap(t, "information", [](const QtDialogDriver& d) { d.Click(1); })});
    Command(40020);
    QtScriptDialogs({Snap(t, "angle", [](const QtDialogDriver& d) {
        d.Type(1000, "3.5");
        d.Click(1);
    })});
    Command(40009);
    Command(40007);
    SaveWindow(t, "turned-by-angle");
    QtScriptDialogs({Snap(t, "discard", [](const QtDialogDriver& d) { d.Click(1); })});
    Command(40002);
    return EndPelorin();
}

}  // namespace

int main(int argc, char** argv) {
    Tour t;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--out" || a == "--name" || a == "--dir") && i + 1 < argc) {
            (a == "--out" ? t.out : a == "--name" ? t.name : t.dir) = argv[++i];
        } else {
            t.page = a;
        }
    }
    if (t.out.empty() || t.name.empty() || t.page.empty()) {
        std::fprintf(stderr, "usage: pelorin-tour --out DIR --name PREFIX [--dir APPDIR] PAGE\n");
        return 2;
    }
    if (!StartQtBackend(argc, argv)) {
        std::fprintf(stderr, "pelorin-tour: no display (set QT_QPA_PLATFORM=offscreen)\n");
        return 2;
    }
    const int status = Run(t);
    StopQtBackend();
    return status;
}
