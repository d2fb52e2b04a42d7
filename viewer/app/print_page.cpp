// File > Print: the page shown, with its edits, as a one-page Group 4 TIFF
// job to a printer of the print server. The printers and their servers come
// from the submitter's lookup (the printers file, then the CUPS queues), the
// job goes out over its packet protocol with the job document (the file's
// name, the user, this computer) on a thread of its own while the window
// goes on, and a box says how it ended.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/file.h"
#include "platform/resource/resource.h"
#include "submit/net/net.h"
#include "submit/net/net_failure.h"
#include "submit/net/printer_lookup.h"
#include "viewer/app/app.h"
#include "viewer/app/app_state.h"

namespace {

std::string Text(UINT id) {
    char text[1024] = "";
    LoadString(g_previewer.languageModule, id, text, static_cast<int>(sizeof text));
    return text;
}

// The lookup's names in its order; empty when there are none or the list
// cannot be read.
std::vector<std::string> PrinterNames() {
    std::vector<char> buffer;
    // The list may grow between the two calls; measure again then.
    for (int attempt = 0, needed = ListPrinterNames(nullptr, 0); needed > 1; ++attempt) {
        buffer.resize(static_cast<std::size_t>(needed));
        needed = ListPrinterNames(buffer.data(), buffer.size());
        if (needed == 0) break;
        buffer.clear();
        if (attempt == 2) break;
    }
    if (buffer.empty()) return {};
    std::vector<std::string> names;
    for (const char* name = buffer.data(); *name != '\0'; name += std::strlen(name) + 1) names.emplace_back(name);
    return names;
}

struct PrintChoice {
    std::vector<std::string> names;
    std::string printer;
};

// The selected printer's name, or empty.
std::string SelectedPrinter(HWND dialog, const std::vector<std::string>& names) {
    const LRESULT index = SendDlgItemMessage(dialog, kPrintList, LB_GETCURSEL, 0, 0);
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return {};
    return names[static_cast<std::size_t>(index)];
}

INT_PTR PrintDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
        const auto* choice = reinterpret_cast<const PrintChoice*>(lParam);
        for (const std::string& name : choice->names)
            SendDlgItemMessage(dialog, kPrintList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        SendDlgItemMessage(dialog, kPrintList, LB_SETCURSEL, 0, 0);
        SetFocus(GetDlgItem(dialog, kPrintList));
        return FALSE;
    }
    if (message == WM_CLOSE || (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const bool chosen = LOWORD(wParam) == IDOK || (LOWORD(wParam) == kPrintList && HIWORD(wParam) == LBN_DBLCLK);
    if (!chosen) return FALSE;
    auto* choice = reinterpret_cast<PrintChoice*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
    choice->printer = SelectedPrinter(dialog, choice->names);
    // Nothing selected: the dialog stays.
    if (choice->printer.empty()) {
        MessageBeep(0);
        return TRUE;
    }
    EndDialog(dialog, 1);
    return TRUE;
}

std::string FileNameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const std::string name = slash != nullptr ? slash + 1 : path;
    return name.empty() ? std::string("Preview") : name;
}

// The job's file lives in memory only: no name in a shared folder that
// another user could plant, nothing left behind on any path out.
UniqueFd PageAsJobFile() {
    UniqueFd fd(memfd_create("pelorin-print", MFD_CLOEXEC));
    if (!fd) return fd;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd.Get());
    if (!WriteGroup4Tiff(g_previewer.page, self, g_previewer.filePath)) return UniqueFd();
    return fd;
}

// One send at a time, on its own thread, so that the window goes on
// (paints, scrolls, even edits: the job's bytes are in their own file). The
// thread posts kPrintDoneMessage when it ends; the window then joins it.
struct PrintSend {
    std::thread worker;
    std::string printer;
    std::string failure;  // empty: the server took the whole job
};
std::unique_ptr<PrintSend> g_send;

// The submitter's reason why the job did not go, or empty.
std::string SendJob(const std::string& printer, const std::string& documentName, UniqueFd job,
                    const std::string& notReady, const std::string& noReason) {
    ClearNetFailure();
    std::FILE* in = fdopen(job.Get(), "rb");
    if (in == nullptr) return notReady;
    job.Release();
    Sink sink;
    int result = OpenSink(printer.c_str(), nullptr, nullptr, documentName.c_str(), "", 0, &sink);
    if (result == kJobDone) result = SinkFinish(sink, SinkCopyStream(sink, in, nullptr));
    std::fclose(in);
    if (result == kJobDone) return {};
    const std::string why = LastNetFailure();
    return why.empty() ? noReason : why;
}

void ShowResult(HWND hwnd, const std::string& printer, const std::string& failure) {
    if (failure.empty())
        MessageBox(hwnd, (Text(kIdsPrintSent) + "\n" + printer).c_str(), kCaptionSave, MB_ICONINFORMATION);
    else
        MessageBox(hwnd, (Text(kIdsPrintFailed) + "\n" + printer + "\n\n" + failure).c_str(), kCaptionSave,
                   MB_ICONERROR);
}

void StartSend(HWND hwnd, const std::string& printer, UniqueFd job) {
    NetHooks hooks;
    hooks.getPrinterServer = GetPrinterServer;
    SetNetHooks(hooks);
    g_send = std::make_unique<PrintSend>();
    g_send->printer = printer;
    // The texts the thread may need are read here: the module is the
    // window's, and the thread touches nothing of the previewer's state.
    PrintSend* send = g_send.get();
    send->worker = std::thread([send, hwnd, name = FileNameOf(g_previewer.filePath), job = std::move(job),
                                notReady = Text(kIdsPrintNotReady), noReason = Text(kIdsPrintNoReason)]() mutable {
        send->failure = SendJob(send->printer, name, std::move(job), notReady, noReason);
        PostMessage(hwnd, kPrintDoneMessage, 0, 0);
    });
}

}  // namespace

void PrintPage(HWND hwnd) {
    // One job at a time: the next waits until this one has ended.
    if (g_send) {
        MessageBeep(0);
        return;
    }
    PrintChoice choice;
    choice.names = PrinterNames();
    if (choice.names.empty()) {
        MessageBox(hwnd, Text(kIdsNoPrinters).c_str(), kCaptionSave, MB_ICONERROR);
        return;
    }
    if (DialogBoxParam(g_previewer.languageModule, MAKEINTRESOURCE(kPrintDialogId), hwnd, PrintDialogProc,
                       reinterpret_cast<LPARAM>(&choice)) != 1)
        return;
    UniqueFd job = PageAsJobFile();
    if (!job) {
        ShowResult(hwnd, choice.printer, Text(kIdsPrintNotReady));
        return;
    }
    StartSend(hwnd, choice.printer, std::move(job));
}

void OnPrintDone(HWND hwnd) {
    if (!g_send) return;
    g_send->worker.join();
    const std::unique_ptr<PrintSend> send = std::move(g_send);
    ShowResult(hwnd, send->printer, send->failure);
}

bool PrintSending() { return g_send != nullptr; }

void WaitForPrint() {
    if (!g_send) return;
    // Every wait of the send has its deadline, so this ends.
    g_send->worker.join();
    g_send.reset();
}
