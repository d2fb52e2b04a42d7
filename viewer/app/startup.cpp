// The program's entry: command line, language module, painting objects, the
// window class and window, the message loop, the clean-up.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/resource/language_module.h"
#include "platform/resource/resource.h"
#include "viewer/app/app.h"
#include "viewer/app/app_state.h"
#include "viewer/io/save_page.h"

namespace {

// Exit code from the WM_QUIT message, stored by Deliver or PelorinMain and returned by EndPelorin.
int g_quitCode = 0;

// Falls back to "." when getcwd fails, for example on a path that does not fit the buffer.
std::string CurrentDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

// Without its module the previewer has no menu, keys or texts; it says so
// once, in English, and still shows dropped files.
void ReportMissingModule(const std::string& directory) {
    const std::string path = LanguageModulePath(directory.c_str());
    const std::string text = "The language resource module " + (path.empty() ? directory : path) +
                             " could not be loaded (" + GetLastResourceError() +
                             "). The previewer runs without its menu, keys and dialogs; drop a file on the "
                             "window to view it.";
    std::fprintf(stderr, "Pelorin: %s\n", text.c_str());
    MessageBox(nullptr, text.c_str(), "Preview", MB_OK | MB_ICONEXCLAMATION);
}

// False only when the bitmap header or the palette data cannot be made. What was made by then
// stays in p for FreePaintObjects.
bool MakePaintObjects(PaintObjects& p, HINSTANCE module) {
    p.bitmapInfo = MakeDisplayBitmapInfo();
    p.logicalPalette = MakeDisplayPalette();
    if (!p.bitmapInfo || !p.logicalPalette) return false;
    p.palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(p.logicalPalette.get()));
    GetBlackWeightTable();
    HBITMAP pattern = LoadBitmap(module, MAKEINTRESOURCE(kSelectionBitmapId));
    p.selectionBrush = CreatePatternBrush(pattern);
    DeleteObject(pattern);
    // Without the module's bitmap the frame is gray: it shows on white and black.
    if (p.selectionBrush == nullptr) p.selectionBrush = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    p.dottedPen = CreatePen(PS_DOT, 0, RGB(0, 0, 0));
    return true;
}

// Also runs after a MakePaintObjects that stopped early, when handles are still null. The brush
// may be the stock gray one, which DeleteObject leaves alone. The reset drops the deleted handles
// and frees the header and palette data.
void FreePaintObjects(PaintObjects& p) {
    DeleteObject(p.selectionBrush);
    DeleteObject(p.dottedPen);
    DeleteObject(p.palette);
    p = PaintObjects{};
}

bool RegisterPreviewClass(HINSTANCE module) {
    WNDCLASS wc{};
    wc.style = 0;
    wc.lpfnWndProc = PreviewWndProc;
    wc.hInstance = module;
    wc.hIcon = LoadIcon(module, MAKEINTRESOURCE(kIconId));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    // The window is created with a null menu handle, so it takes this class menu.
    wc.lpszMenuName = MAKEINTRESOURCE(kMenuId);
    wc.lpszClassName = kPreviewClassName;
    return RegisterClass(&wc) != 0;
}

}  // namespace

// MakePaintObjects and OnPaint cast the display structures to the system's LOGPALETTE and
// BITMAPINFO; these checks stop the build if the layouts drift apart.
static_assert(sizeof(DisplayPalette) >= sizeof(LOGPALETTE));
static_assert(offsetof(DisplayPalette, palPalEntry) == offsetof(LOGPALETTE, palPalEntry));
static_assert(sizeof(DisplayBitmapHeader) == sizeof(BITMAPINFOHEADER));
static_assert(offsetof(DisplayBitmapInfo, bmiColors) == offsetof(BITMAPINFO, bmiColors));

bool StartPelorin(const char* commandLine, int showCommand) {
    return StartPelorin(ParseCommandLine(commandLine), showCommand);
}

namespace {

// What the start refuses: what the parser refused, or a value a caller put
// in the record that does not fit its buffer either.
std::string RefusedValue(const CommandLine& cl) {
    if (!cl.refused.empty()) return cl.refused;
    for (const std::string* value : {&cl.directory, &cl.filePath})
        if (value->size() > kMaxPreviewPath) return *value;
    return {};
}

}  // namespace

bool StartPelorin(const CommandLine& cl, int showCommand) {
    g_quitCode = 0;
    const std::string refused = RefusedValue(cl);
    // The module says the refusal; a folder too long to take is not asked.
    const bool ownDirectory = !cl.directory.empty() && cl.directory.size() <= kMaxPreviewPath;
    std::string directory = ownDirectory ? cl.directory : CurrentDirectory();
    g_previewer.languageModule = LoadLanguageModule(directory.c_str());
    // Started by hand from any folder: the installed modules.
    if (g_previewer.languageModule == nullptr && !ownDirectory) {
        const std::string installed = InstalledLanguageModuleDir();
        if (HINSTANCE module = LoadLanguageModule(installed.c_str())) {
            g_previewer.languageModule = module;
            directory = installed;
        }
    }
    HINSTANCE module = g_previewer.languageModule;
    SetCurrentResourceModule(module);
    if (module != nullptr) SetUiLanguage(LanguageCodeOf(directory.c_str()));
    if (module == nullptr) ReportMissingModule(directory);
    // A path that does not fit is not opened cut; the program ends as when
    // the file did not load.
    if (!refused.empty()) {
        ShowPathRefused(nullptr, refused);
        EndPelorin();
        g_quitCode = 1;
        return false;
    }
    std::snprintf(g_previewer.filePath, sizeof g_previewer.filePath, "%s", cl.filePath.c_str());

    if (!MakePaintObjects(g_previewer.paint, module)) {
        RaiseErrorDialog();
        EndPelorin();
        return false;
    }
    g_previewer.accelerators = LoadAccelerators(module, MAKEINTRESOURCE(kAcceleratorsId));
    RegisterPreviewClass(module);
    HWND hwnd = CreateWindowEx(WS_EX_ACCEPTFILES, kPreviewClassName, "Preview",
                               WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, 0, 0, 512, 512, nullptr, nullptr,
                               module, nullptr);
    if (hwnd == nullptr) {
        EndPelorin();
        g_quitCode = 1;
        return false;
    }
    ShowWindow(hwnd, showCommand);
    UpdateWindow(hwnd);
    return true;
}

namespace {

// Handles one message; false means WM_QUIT. A key that TranslateAccelerator turns into a command
// is not dispatched as well, or it would act twice.
bool Deliver(MSG& msg) {
    if (msg.message == WM_QUIT) {
        g_quitCode = static_cast<int>(msg.wParam);
        return false;
    }
    if (!TranslateAccelerator(g_previewer.mainWindow, g_previewer.accelerators, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return true;
}

}  // namespace

// Handles what is waiting and returns without blocking, for callers that run their own loop. False
// once WM_QUIT was met; messages behind it stay queued.
bool PumpPelorinMessages() {
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!Deliver(msg)) return false;
    return true;
}

// The order matters: the window goes first, while its painting objects and module still exist, and
// the pump then takes the WM_QUIT that OnDestroy posted, so a later start does not find it. The
// class is unregistered before its module is freed. Page and undo copy are freed here too, for a
// start that never got a window.
int EndPelorin() {
    if (IsWindow(g_previewer.mainWindow)) DestroyWindow(g_previewer.mainWindow);
    PumpPelorinMessages();
    FreePaintObjects(g_previewer.paint);
    DestroyAcceleratorTable(g_previewer.accelerators);
    UnregisterClass(kPreviewClassName, g_previewer.languageModule);
    SetCurrentResourceModule(nullptr);
    FreeResourceModule(g_previewer.languageModule);
    FreePage(g_previewer.page);
    FreeUndoCopy(g_previewer.undo);
    // Back to the initial state, so that StartPelorin can run again in the same process.
    g_previewer = PreviewerState{};
    return g_quitCode;
}

int PelorinMain(const char* commandLine, int showCommand) {
    return PelorinMain(ParseCommandLine(commandLine), showCommand);
}

int PelorinMain(const CommandLine& commandLine, int showCommand) {
    if (!StartPelorin(commandLine, showCommand)) return 1;
    MSG msg{};
    for (;;) {
        const BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got == 0) {
            g_quitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (got < 0) break;
        Deliver(msg);
    }
    return EndPelorin();
}
