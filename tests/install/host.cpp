// A host built outside the tree against the installed headers and libraries
// only: it starts the library from its application directory (the current
// one), shows what the library read, and lists the TWAIN data sources through
// the manager the library uses.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "twain/twain_protocol.h"
#include "platform/win/window.h"
#include "scanlib/vyrtwain.h"

namespace {

LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Returns the number of sources printed. A manager that is absent or will not open also gives 0,
// so main treats both like an empty list.
int ListSources(HWND window) {
    const std::string path = JoinPath(GetWindowsDirectory(), "Twain_32.dll");
    HMODULE manager = LoadLibrary(path.c_str());
    // WORD{1} picks the lookup by ordinal; a plain string would pick the lookup by name.
    auto* entry = manager != nullptr ? reinterpret_cast<DSMENTRYPROC>(GetProcAddress(manager, WORD{1})) : nullptr;
    TW_IDENTITY app{};
    app.ProtocolMajor = TWON_PROTOCOLMAJOR;
    app.ProtocolMinor = TWON_PROTOCOLMINOR;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(app.ProductName, "outside host");
    // The null test must come first, because the same condition goes on to call entry. The manager
    // receives the address of the window handle, not the handle itself.
    if (entry == nullptr || entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window) != TWRC_SUCCESS) {
        std::fprintf(stderr, "host: no TWAIN manager at %s\n", path.c_str());
        return 0;
    }
    int count = 0;
    TW_IDENTITY source{};
    // The first call asks for the first source and later ones for the next, until a call does not
    // succeed. Three sources take four calls and leave count at 3.
    for (TW_UINT16 msg = MSG_GETFIRST; entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, msg, &source) == TWRC_SUCCESS;
         msg = MSG_GETNEXT, ++count)
        std::printf("source: %.34s\n", source.ProductName);
    // Close the manager before FreeLibrary, since entry points into the module being freed.
    entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window);
    FreeLibrary(manager);
    return count;
}

}  // namespace

int main() {
    HMODULE library = LoadVyrTwain();
    if (library == nullptr) {
        std::fprintf(stderr, "host: the library did not start (%s)\n", GetLastModuleError().c_str());
        return 1;
    }
    int sources = 0;
    {
        // The inner block destroys tw before UnloadVyrTwain takes the library away.
        CVyrTw tw;
        tw.SetCurrentDirectoryA(GetCurrentDirectory().c_str());
        const VyrTwainSettings settings = GetVyrTwainSettings();
        std::printf("settings: %s, AllocSize %d MB, JPEG quality %d\n", settings.prefIni.c_str(),
                    settings.allocSizeBytes / 1048576, settings.jpegQuality);
        WNDCLASS wc{};
        wc.lpfnWndProc = Procedure;
        wc.lpszClassName = "OutsideHost";
        RegisterClass(&wc);
        HWND window = CreateWindowEx(0, "OutsideHost", "host", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // The window is the manager's parent, so it has to outlive this call.
        sources = ListSources(window);
        DestroyWindow(window);
    }
    UnloadVyrTwain(library);
    // Exit status 0 needs at least one source, so an empty list counts as failure.
    return sources > 0 ? 0 : 1;
}
