#include "hosts/vyrscan/scan_command.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "hosts/vyrscan/device_options.h"
#include "hosts/vyrscan/device_session.h"
#include "hosts/vyrscan/exit_status.h"
#include "hosts/vyrscan/host_window.h"
#include "hosts/vyrscan/page_stack.h"
#include "hosts/vyrscan/progress.h"
#include "hosts/vyrscan/scan_report.h"
#include "hosts/vyrscan/scan_session.h"
#include "hosts/vyrscan/scan_signals.h"
#include "hosts/vyrscan/source_choice.h"
#include "hosts/vyrscan/wait_notice.h"
#include "platform/base/paths.h"
#include "scanlib/vyrtwain.h"
#include "twain/sources/sane/sane_settings_triplet.h"

namespace {

std::string ExpectedScanner(const std::string& appDir) {
    // The buffer starts empty, so a call that writes nothing leads to the first name below; any
    // text at all leads to the second, whatever it says.
    char oem[64] = "";
    CCommonFunc::GetOEMStr(oem, sizeof oem, appDir.c_str());
    return oem[0] == '\0' ? "VYR W-10 Scanner" : "Kelvora";
}

// A batch list that the library would take as no list, or whose names
// would lead out of the output folder or replace files unasked.
std::string CheckBatchList(const ScanOptions& o, const ScanSetData& data) {
    CBatchFileCtrl list;
    const int enabled = list.BatchFileRead(o.batchList);
    std::string problem;
    if (enabled < 0)
        problem = "--batch: cannot read " + list.ReadError();
    else if (enabled == 0)
        problem = "--batch: " + o.batchList + " has no enabled entry";
    for (const auto& entry : list.Entries()) {
        if (!problem.empty()) break;
        if (entry->nEnable != 1) continue;
        if (const std::string why = FileNameProblem(entry->strEntryName); !why.empty())
            problem = "--batch: the entry name " + why;
        ScanOptions named = o;
        named.name = entry->strEntryName;
        named.nameRule = NameRule::Fixed;
        if (problem.empty()) problem = CheckOutputPath(named);
    }
    list.BatchListClear();
    if (!problem.empty()) return problem;
    switch (CBatchFileCtrl().BatchScanCheck(o.batchList, data.strDir, data.strExt)) {
        case 1:
            if (!o.overwrite) return "--batch: files of the list exist in " + o.outDir + "; --overwrite replaces them";
            return {};
        case 2:
            return "--batch: " + o.outDir + " can't be written, or a file of the list there is read-only";
        default:
            return {};
    }
}

// Returns 0 or 1 as the mode, or -1 with *error set when the manager or the scanner did not open.
// RunScan tests for a negative value, so a new failure case must return one too.
int SizeModeOf(CVyrTw& tw, HWND hwnd, std::string* error) {
    switch (const int mode = tw.GetSizeMode(hwnd)) {
        case 0:
        case 1:
            return mode;
        case 100:
            *error = "the TWAIN manager could not be opened (see --list-sources)";
            return -1;
        case 200:
            *error = "the scanner could not be opened (see the library's messages above)";
            return -1;
        default:
            return 0;  // unreadable: the library negotiates as mode 0 then
    }
}

// What the device said when it failed or cancelled a page or the open, in
// SANE's words, and the exit status that tells it apart.
struct DeviceCondition {
    int exitCode;
    const char* words;
};

std::optional<DeviceCondition> ConditionOf(const CVyrTw::DeviceFailure& f) {
    if (f.dat == 0) return std::nullopt;
    if (f.cancelled) return DeviceCondition{kExitDeviceCancelled, "Operation was cancelled"};
    const bool atOpen = f.dat == DAT_IDENTITY;
    switch (f.condition) {
        case TWCC_PAPERJAM:
            return DeviceCondition{kExitJammed, "Document feeder jammed"};
        case TWCC_NOMEDIA:
            return DeviceCondition{kExitNoDocuments, "Document feeder out of documents"};
        case TWCC_INTERLOCK:
            return DeviceCondition{kExitCoverOpen, "Scanner cover is open"};
        case TWCC_MAXCONNECTIONS:
            if (atOpen) return DeviceCondition{kExitDeviceBusy, "Device busy"};
            break;
        case TWCC_BADVALUE:
            // The settings asked for what the device cannot take.
            if (atOpen) return DeviceCondition{kExitUsage, "Invalid argument"};
            break;
        case TWCC_DENIED:
            return DeviceCondition{kExitDeviceError, "Access to resource has been denied"};
        case TWCC_LOWMEMORY:
            return DeviceCondition{kExitDeviceError, "Out of memory"};
        default:
            break;
    }
    return DeviceCondition{kExitDeviceError, "Error during device I/O"};
}

// Hands every page file written to the document of --combine, and removes
// the file once its page is in it unless the pages are kept.
class StackSink : public ReportSink {
public:
    StackSink(ReportSink& out, PageStack& stack, bool keepPages) : m_out(out), m_stack(stack), m_keep(keepPages) {}

    void Out(const std::string& path) override {
        if (const std::string why = m_stack.Add(path); !why.empty()) {
            ++m_failures;
            m_out.Err("vyrscan: error: a page did not go into " + m_stack.Path() + " (" + why + "); it stays in " +
                      path);
            return;
        }
        if (m_keep) {
            m_out.Out(path);
        } else {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
    void Err(const std::string& line) override { m_out.Err(line); }

    int Failures() const { return m_failures; }

private:
    ReportSink& m_out;
    PageStack& m_stack;
    const bool m_keep;
    int m_failures = 0;
};

// The pages of a document whose page files are not kept go to a folder of
// their own, where no name of the user's can be taken or replaced.
std::string MakePageFolder(std::string* error) {
    std::string pattern = JoinPath(GetTempDirectory(), "vyrscan-pages-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot make a folder for the pages in " + GetTempDirectory() + ": " + std::strerror(errno);
        return {};
    }
    return pattern;
}

int RunScanInto(const ScanOptions& options, const std::string& appDir, Console& console, PageStack* stack,
                SignalScope& signals);

// A SANE source takes the sheet as its scan area; the library is told only
// what it checks of a length.
SizeRequest SaneLibrarySize(const SizeRequest& asked) {
    SizeRequest size;
    size.lengthMm = asked.lengthMm;
    return size;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

// A SANE source takes the run's settings through the bridge, which checks
// them in a session of vyrscan's own before the library opens the source;
// any other source is told nothing of them. 0, or the exit status.
int SettleSourceSettings(const ScanOptions& options, const SourceChoice& source, const std::string& expected,
                         Console& console) {
    if (!source.sane()) {
        if (AsksSaneOnly(options)) {
            console.Err("vyrscan: --device-option and -l -t -x -y are for a SANE source; '" + source.name() +
                        "' is not one");
            return kExitUsage;
        }
        if (!source.expected())
            console.Err("vyrscan: note: '" + source.name() + "' is not the " + expected +
                        "; it scans at its own size and resolution, and only the output options apply");
        return 0;
    }
    if (!options.scannerOnly.empty())
        console.Err("vyrscan: note: " + Joined(options.scannerOnly) + ": the SANE device '" + source.name() +
                    "' has no such setting (its own options: --list-options)");
    if (const std::string why = SaneSettingsProblem(options); !why.empty()) {
        console.Err("vyrscan: " + why);
        return kExitUsage;
    }
    const std::string settings = SaneRunSettings(options);
    if (settings.empty()) return 0;
    const SaneAnswer answer = AskSaneSource(source.name(), settings, false);
    if (answer.exitCode != 0) {
        console.Err("vyrscan: " + answer.text);
        return answer.exitCode;
    }
    // The library's open of the source applies them again.
    ::setenv(kSaneSettingsEnv, settings.c_str(), 1);
    return 0;
}

}  // namespace

int RunScan(const ScanOptions& asked, const std::string& appDir, Console& console) {
    ScanOptions options = asked;
    std::unique_ptr<PageStack> stack;
    std::string pageFolder;
    if (!options.combine.empty()) {
        std::string why;
        stack = PageStack::Open(options.combine, options.combineKind, options.overwrite, &why);
        if (stack && !options.keepPages) {
            pageFolder = MakePageFolder(&why);
            options.outDir = pageFolder;
            if (!pageFolder.empty()) why = CheckOutputPath(options);
            if (!why.empty()) {
                stack->Close();
                stack.reset();
                if (!pageFolder.empty()) ::rmdir(pageFolder.c_str());
            }
        }
        if (!stack) {
            console.Err("vyrscan: --combine: " + why);
            return kExitUsage;
        }
    }
    // Ctrl-C and SIGTERM from here on end the scan as asked; a third ends
    // vyrscan at once, leaving no document of no page and no folder of
    // pages behind.
    SignalScope signals(&CVyrTw::DoMemCancelTransfer);
    signals.SetLastCleanUp([&stack, &pageFolder] {
        if (stack) stack->RemoveIfNoPage();
        std::error_code ec;
        if (!pageFolder.empty()) std::filesystem::remove_all(pageFolder, ec);
    });
    const int status = RunScanInto(options, appDir, console, stack.get(), signals);
    if (!stack) return status;
    const int pages = stack->Pages();
    const std::string closeError = stack->Close();
    int result = status;
    if (!closeError.empty()) {
        console.Err("vyrscan: error: " + closeError);
        result = kExitFailed;
    }
    if (pages > 0) {
        console.Err("vyrscan: " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + " in " + stack->Path());
        console.Out(stack->Path());
    }
    if (!pageFolder.empty()) {
        // A page that did not go into the document stays where it is.
        std::error_code ec;
        if (!std::filesystem::remove(pageFolder, ec) && std::filesystem::exists(pageFolder, ec))
            console.Err("vyrscan: the pages that are not in the document are in " + pageFolder);
    }
    return result;
}

namespace {

int RunScanInto(const ScanOptions& options, const std::string& appDir, Console& console, PageStack* stack,
                SignalScope& signals) {
    const std::string expected = ExpectedScanner(appDir);
    std::string error;
    int exitCode = kExitFailed;
    const std::optional<SourceChoice> source = SourceChoice::Make(options.source, expected, &error, &exitCode);
    if (!source) {
        console.Err("vyrscan: " + error);
        return exitCode;
    }
    if (const int status = SettleSourceSettings(options, *source, expected, console); status != 0) return status;

    SessionPlan plan;
    plan.data = MakeScanSetData(options);
    plan.imageType = options.format->imageType;
    plan.continueFlag = ContinueFlag(options);
    plan.sheetWaitSeconds =
        options.scanWaitSeconds == 0
            ? 0
            : options.scanWaitSeconds + (options.autoStartSeconds > 0 ? options.autoStartSeconds : 0);
    plan.sheetWaitAsked = options.scanWaitGiven;
    if (!options.batchList.empty()) {
        if (const std::string why = CheckBatchList(options, plan.data); !why.empty()) {
            console.Err("vyrscan: " + why);
            return kExitUsage;
        }
    }

    CVyrTw tw;
    tw.SetCurrentDirectoryA(appDir.c_str());
    // Ended at once, the scan leaves no half-written page file and no
    // Windows directory of its own behind.
    const CleanUpScope cleanUp(signals, [&tw, &source] {
        tw.DoMemRemoveUnfinishedFiles();
        std::error_code ec;
        if (!source->privateWindir().empty()) std::filesystem::remove_all(source->privateWindir(), ec);
    });
    HostWindow window;
    if (window.get() == nullptr) {
        console.Err("vyrscan: cannot create the host window");
        return kExitFailed;
    }
    tw.DoMemTranOpen();
    CVyrTw::ClearDeviceFailure();
    int result = kExitFailed;
    bool sessionRan = false;
    {
        const int sizeMode = source->expected() ? SizeModeOf(tw, window.get(), &error) : 0;
        SizePositions size;
        if (sizeMode < 0) {
            console.Err("vyrscan: error: " + error);
        } else if (!ResolvePaperSize(source->sane() ? SaneLibrarySize(options.size) : options.size, sizeMode,
                                     options.lengthControl, &size, &error)) {
            console.Err("vyrscan: " + error);
            result = kExitUsage;
        } else {
            plan.info = MakeScanSetInfo(options, size);
            std::optional<StackSink> stackSink;
            if (stack != nullptr) stackSink.emplace(console, *stack, options.keepPages);
            ScanReport report(stackSink ? static_cast<ReportSink&>(*stackSink) : console,
                              [&tw](int slot) { tw.SetMemFreeFlag(slot, 3); });
            report.SetPageFilesRemoved(stack != nullptr && !options.keepPages);
            window.SetHandler([&report](UINT m, WPARAM w, LPARAM l) { return report.OnMessage(m, w, l); });
            {
                ProgressDisplay progress(console, [&tw](int slot) {
                    PageProgress figures;
                    tw.DoMemTranGetProgress(slot, &figures.rowsReceived, nullptr);
                    tw.DoMemTranGetExtent(slot, &figures.announcedRows, &figures.bytesPerRow);
                    return figures;
                });
                WaitNotice notice(console);
                report.SetPageDroppedQuery([] { return SignalScope::Stop().load() == kDropPage; });
                ScanSession(tw, window.get(), report, progress, notice, SignalScope::Stop()).Run(plan);
            }
            window.SetHandler(nullptr);
            // TwainStart counted a batch list's entries into it.
            report.SetPagesAsked(plan.data.nScanCount);
            result = report.ExitCode();
            if (CVyrTw::TWCloseRequested() != 0 && report.PagesStored() == 0 && !report.HasFailed()) {
                console.Err("vyrscan: error: the scanner said: Document feeder out of documents");
                result = kExitNoDocuments;
            }
            // A scan the device ended short says what the device said.
            if (const auto condition = ConditionOf(CVyrTw::LastDeviceFailure());
                condition && (result == kExitFailed || result == kExitFewerPages)) {
                console.Err(std::string("vyrscan: error: the scanner said: ") + condition->words);
                result = condition->exitCode;
            }
            report.Summary();
            if (stackSink && stackSink->Failures() > 0) result = kExitFailed;
            sessionRan = true;
        }
    }
    // The session closed what it opened; closing again would only repeat
    // the library's boxes about a source it could not disable.
    if (!sessionRan) tw.CloseConnection(window.get());
    tw.DoMemTranClose();
    return result;
}

}  // namespace
