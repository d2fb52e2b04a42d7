// The previewer's dialogs: angle (146), speck size (148), discard (150),
// page information (151) and the modeless error box (161).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/resource/resource.h"
#include "viewer/app/app.h"
#include "viewer/app/app_state.h"

namespace {

// Runs the previewer's dialogs from templates in the language module. The modal ones end with a
// result code that the Ask functions turn into a bool, and the numeric ones store an accepted
// value in g_previewer before they end, where the command handlers read it. An entry out of range
// leaves its dialog open. The error box is modeless: it disables the main window while it is up,
// and on its destruction enables the window and clears its own handle.
constexpr int kMaxNameChars = 50;
constexpr int kMaxEntryChars = 50;
constexpr int kMaxErrorText = 255;
constexpr double kMaxAngle = 45.0;

HINSTANCE Module() { return g_previewer.languageModule; }

// Selecting the whole entry lets typing replace the old value. A caller in WM_INITDIALOG must then
// return FALSE, or the dialog manager moves the focus to its own choice.
void SelectAllAndFocus(HWND dialog, int editId) {
    SendDlgItemMessage(dialog, editId, EM_SETSEL, 0, -1);
    SetFocus(GetDlgItem(dialog, editId));
}

// The common way out for the modal dialogs, by the close box, the Cancel button or Escape, which
// arrives as IDCANCEL. True tells the dialog procedure that the message is dealt with.
bool EndsDialog(HWND dialog, UINT message, WPARAM wParam, INT_PTR cancelResult) {
    if (message == WM_CLOSE || (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, cancelResult);
        return true;
    }
    return false;
}

INT_PTR AngleDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    if (message == WM_INITDIALOG) {
        // 0 stands for no angle entered so far and leaves the field alone. Otherwise two decimals
        // are shown, so an angle of 1.234 comes back as 1.23 and is stored that way if OK is
        // pressed again.
        if (g_previewer.lastAngle != 0.0) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f", g_previewer.lastAngle);
            SetDlgItemText(dialog, kAngleEdit, text);
        }
        SelectAllAndFocus(dialog, kAngleEdit);
        return FALSE;
    }
    if (EndsDialog(dialog, message, wParam, 0)) return TRUE;
    if (message != WM_COMMAND || LOWORD(wParam) != IDOK) return FALSE;
    char text[kMaxEntryChars + 1] = "";
    GetDlgItemText(dialog, kAngleEdit, text, sizeof text);
    // Text that does not start with a number gives 0 and is refused below like a typed 0. Both
    // limits are allowed: 45 and -45 pass, 45.5 does not.
    const double angle = std::atof(text);
    // 0 does nothing and is not offered; NaN fails both comparisons.
    if (angle != 0.0 && angle >= -kMaxAngle && angle <= kMaxAngle) {
        g_previewer.lastAngle = angle;
        EndDialog(dialog, 1);
    }
    // OK counts as handled even when the value was refused; the dialog stays open simply because
    // EndDialog was not called.
    return TRUE;
}

INT_PTR SpeckDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    if (message == WM_INITDIALOG) {
        SetDlgItemInt(dialog, kSpeckEdit, g_previewer.lastSpeckSize, FALSE);
        SelectAllAndFocus(dialog, kSpeckEdit);
        return FALSE;
    }
    if (EndsDialog(dialog, message, wParam, 0)) return TRUE;
    if (message != WM_COMMAND || LOWORD(wParam) != IDOK) return FALSE;
    BOOL valid = FALSE;
    // Read as unsigned, so an entry with a minus sign is not valid. The flag is needed because a
    // failed conversion also returns 0.
    const UINT size = GetDlgItemInt(dialog, kSpeckEdit, &valid, FALSE);
    if (valid && size >= 1 && size <= static_cast<UINT>(kMaxSpeckSize)) {
        g_previewer.lastSpeckSize = size;
        EndDialog(dialog, 1);
    }
    return TRUE;
}

INT_PTR DiscardDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    if (message == WM_INITDIALOG) {
        MessageBeep(MB_ICONQUESTION);
        // The focus starts on Cancel, the choice that keeps the changes, and FALSE stops the
        // dialog manager from moving it.
        SetFocus(GetDlgItem(dialog, IDCANCEL));
        return FALSE;
    }
    if (EndsDialog(dialog, message, wParam, 2)) return TRUE;
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

// A TIFF page is named by its compression, other formats by the format alone. 0 means there is no
// name, and the information dialog then shows an empty field.
UINT FormatNameId(const PageImage& page) {
    switch (page.format) {
    case SourceFormat::Tiff:
        return page.tiffCompression == 4 ? 12201 : page.tiffCompression == 3 ? 12202 : page.tiffCompression == 1 ? 12203 : 0;
    case SourceFormat::Cals: return 12204;
    case SourceFormat::Bmp: return 12205;
    case SourceFormat::Rtl: return 12206;
    case SourceFormat::Pdf: return 12207;
    case SourceFormat::Jpeg: return 12208;
    }
    return 0;
}

// The module's format takes exactly `count` integers (%d, %i or %u; %% is
// text), so it cannot read what is not there.
bool TakesIntegers(const char* format, int count) {
    // "%d mm (%d pixels)" counts 2. A width such as "%5d" is refused, since only the letter
    // straight after the % is looked at, and so is a lone % at the end, which returns before the
    // loop could step past the closing NUL.
    int found = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        if (*p != 'd' && *p != 'i' && *p != 'u') return false;
        ++found;
    }
    return found == count;
}

// "<mm>" or "<mm> ... <pixels>" as the module's strings 9005 and 9003 say.
void SetSizeLine(HWND dialog, int controlId, std::int32_t pixels, std::int32_t resolution) {
    // A resolution of 0 or less is replaced, so the division below cannot be by zero.
    const double dpi = resolution > 0 ? resolution : 400;
    // Adding 0.5 before the cut rounds a positive length to the nearest millimetre: 1000 pixels at
    // 300 dpi are 84.67, plus 0.5 is 85.17, giving 85. The product is formed in double, so large
    // pixel counts do not overflow.
    const int mm = static_cast<int>(std::trunc(pixels * 25.4 / dpi + 0.5));
    char format[256] = "";
    char line[512] = "";
    if (pixels > 0) {
        LoadString(Module(), kIdsSizeWithPixels, format, sizeof format);
        // A string that could not be loaded leaves the format empty, which counts 0 integers and
        // so also ends in the built-in text.
        if (!TakesIntegers(format, 2)) std::snprintf(format, sizeof format, "%s", "%d mm (%d pixels)");
        std::snprintf(line, sizeof line, format, mm, static_cast<int>(pixels));
    } else {
        LoadString(Module(), kIdsSizeMillimetres, format, sizeof format);
        if (!TakesIntegers(format, 1)) std::snprintf(format, sizeof format, "%s", "%d mm");
        std::snprintf(line, sizeof line, format, mm);
    }
    SetDlgItemText(dialog, controlId, line);
}

INT_PTR InfoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    if (message == WM_INITDIALOG) {
        const PageImage& page = g_previewer.page;
        SetDlgItemText(dialog, kInfoPath, g_previewer.filePath);
        char name[kMaxNameChars + 1] = "";
        if (const UINT id = FormatNameId(page); id != 0) LoadString(Module(), id, name, sizeof name);
        SetDlgItemText(dialog, kInfoFormat, name);
        SetSizeLine(dialog, kInfoWidth, page.width, page.resolution);
        SetSizeLine(dialog, kInfoHeight, page.height, page.resolution);
        SetDlgItemText(dialog, kInfoPages, std::to_string(page.source.pageCount).c_str());
        return TRUE;
    }
    if (EndsDialog(dialog, message, wParam, 2)) return TRUE;
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

// Modeless, so it is closed with DestroyWindow; EndDialog is for modal dialogs. Each way of
// closing leads through WM_DESTROY, where the main window is released.
INT_PTR ErrorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG: {
        char text[kMaxErrorText + 1] = "";
        LoadString(Module(), kIdsOutOfMemory, text, sizeof text);
        SetDlgItemText(dialog, kErrorText, text);
        SendDlgItemMessage(dialog, kErrorIcon, WM_SETICON, ICON_BIG,
                           reinterpret_cast<LPARAM>(LoadIcon(nullptr, IDI_HAND)));
        // This makes the box behave like a modal one although the call that raised it has already
        // returned.
        EnableWindow(g_previewer.mainWindow, FALSE);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) DestroyWindow(dialog);
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY:
        // The main window must accept input again before it is brought to the front. Clearing the
        // handle afterwards lets RaiseErrorDialog show a new box.
        EnableWindow(g_previewer.mainWindow, TRUE);
        SetForegroundWindow(g_previewer.mainWindow);
        g_previewer.errorDialog = nullptr;
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

bool AskDiscard(HWND hwnd) {
    if (!g_previewer.modified) return true;
    // Only 1 allows the changes to be lost; a cancel, and a dialog that could not be created, both
    // count as a refusal.
    return DialogBoxParam(Module(), MAKEINTRESOURCE(kDiscardDialogId), hwnd, DiscardDialogProc, 0) == 1;
}

bool AskAngle(HWND hwnd) {
    // Cancel gives 0 and a dialog that could not be shown gives 0 or -1, so only a stored angle
    // counts as true.
    return DialogBoxParam(Module(), MAKEINTRESOURCE(kAngleDialogId), hwnd, AngleDialogProc, 0) > 0;
}

bool AskSpeckSize(HWND hwnd) {
    return DialogBoxParam(Module(), MAKEINTRESOURCE(kDespeckleDialogId), hwnd, SpeckDialogProc, 0) > 0;
}

void ShowPageInfo(HWND hwnd) { DialogBoxParam(Module(), MAKEINTRESOURCE(kInfoDialogId), hwnd, InfoDialogProc, 0); }

void RaiseErrorDialog() {
    // A further error while the box is up adds no second one. IsWindow guards against a handle
    // whose window is already gone.
    if (g_previewer.errorDialog != nullptr && IsWindow(g_previewer.errorDialog)) return;
    g_previewer.errorDialog = CreateDialogParam(Module(), MAKEINTRESOURCE(kErrorDialogId), g_previewer.mainWindow,
                                                ErrorDialogProc, 0);
    // Without the module there is no box to show; the reason still reaches
    // a person who started the program from a terminal.
    if (g_previewer.errorDialog == nullptr)
        std::fprintf(stderr, "Pelorin: not enough memory for this operation\n");
}
