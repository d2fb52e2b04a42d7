// vyrscan: drives the VyrTwain scanning library from the command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "hosts/vyrscan/app_dir.h"
#include "hosts/vyrscan/console.h"
#include "hosts/vyrscan/device_options.h"
#include "hosts/vyrscan/device_session.h"
#include "hosts/vyrscan/options.h"
#include "hosts/vyrscan/preview.h"
#include "hosts/vyrscan/scan_command.h"
#include "hosts/vyrscan/source_list.h"
#include "hosts/vyrscan/usage.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/resource/resource.h"
#include "scanlib/vyrtwain.h"
#include "vyr_version.h"

namespace fs = std::filesystem;

namespace {

// Also returned when the setup before a scan fails, not just for a bad command line.
constexpr int kExitUsage = 2;

// A resource text, its later lines indented under the first.
std::string ResourceText(UINT id) {
    char buf[1024];
    if (LoadString(GetCurrentResourceModule(), id, buf, sizeof buf) == 0) return "(missing)";
    std::string text;
    // The 20 spaces match the width of the labels ShowInfo prints, so later lines start in the
    // value column.
    for (const char* p = buf; *p != '\0'; ++p)
        text += *p == '\n' ? std::string("\n                    ") : std::string(1, *p);
    return text;
}

void ShowInfo(const CVyrTw& tw, const std::string& appDir, HMODULE library) {
    char language[64] = "", oem[64] = "";
    CCommonFunc::GetLanguageStr(language, sizeof language, appDir.c_str());
    CCommonFunc::GetOEMStr(oem, sizeof oem, appDir.c_str());
    const std::string manager = JoinPath(GetWindowsDirectory(), "Twain_32.dll");

    std::printf("VyrTwain            %s\n", GetModuleFileName(library).c_str());
    std::printf("application dir     %s\n", appDir.c_str());
    std::printf("resource module     %s (language \"%s\", OEM \"%s\")\n",
                CCommonFunc::ResourceModulePath(appDir.c_str()).c_str(), language, oem);
    std::printf("application title   %s\n", ResourceText(0xE000).c_str());
    // One text of the module, to show its language: not a message of this run.
    std::printf("sample text 4054    %s\n", ResourceText(4054).c_str());
    const VyrTwainSettings set = GetVyrTwainSettings();
    std::printf("settings            %s%s\n", set.prefIni.c_str(),
                FileExists(set.prefIni) ? "" : " (absent: defaults)");
    std::printf("  AllocSize         %d MB\n", set.allocSizeBytes / 1048576);
    std::printf("  SleepTime         %d ms\n", set.sleepTimeMs);
    std::printf("  Debug             %s\n", set.debug ? "on" : "off");
    std::printf("  MemoryMode        %d (%s)\n", set.memoryMode, set.fixedMemory ? "fixed pool" : "dynamic");
    std::printf("  MemorySize        %d MB\n", set.memorySizeMb);
    if (set.fixedMemory)
        std::printf("  fixed pool        %d bytes, %s\n", set.fixedPoolBytes,
                    set.poolReserved ? "reserved" : "not reserved");
    std::printf("  JPEG quality      %d\n", set.jpegQuality);
    std::printf("debug log           %s\n", CCommonFunc::LogFilePath().c_str());
    std::printf("TWAIN identity      %s / %s, protocol %u.%u (%s)\n", tw.AppID.Manufacturer, tw.AppID.ProductName,
                tw.AppID.ProtocolMajor, tw.AppID.ProtocolMinor, tw.AppID.Version.Info);
    std::printf("TWAIN manager       %s%s\n", manager.c_str(), FileExists(manager) ? "" : " (not installed)");
}

// Resolves against the current directory, so it must run before main changes that. From /home/a,
// "x/../out/" becomes /home/a/out: the dots are folded as text, without following symlinks, and
// the trailing slash is dropped, except for the root itself.
std::string Absolute(const std::string& path) {
    std::string p = fs::absolute(path).lexically_normal().string();
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// The paths the user gave count from where vyrscan was started, not from
// the application directory it moves to.
bool PrepareScanPaths(ScanOptions& o, Console& console) {
    o.outDir = Absolute(o.outDir);
    std::error_code ec;
    fs::create_directories(o.outDir, ec);
    if (ec || !fs::is_directory(o.outDir, ec)) {
        console.Err("vyrscan: --out: cannot use the folder " + o.outDir + (ec ? ": " + ec.message() : ""));
        return false;
    }
    if (::access(o.outDir.c_str(), W_OK | X_OK) != 0) {
        console.Err("vyrscan: --out: cannot write into " + o.outDir + ": " + std::strerror(errno));
        return false;
    }
    if (const std::string why = CheckOutputPath(o); !why.empty()) {
        console.Err("vyrscan: " + why);
        return false;
    }
    if (!o.batchList.empty()) o.batchList = Absolute(o.batchList);
    if (!o.combine.empty()) o.combine = Absolute(o.combine);
    return true;
}

// The options of the SANE device --source names, as the settings of this
// run leave them.
int ListDeviceOptions(const ScanOptions& o) {
    if (const std::string why = SaneSettingsProblem(o); !why.empty()) {
        std::fprintf(stderr, "vyrscan: %s\n", why.c_str());
        return kExitUsage;
    }
    const SaneAnswer answer = AskSaneSource(o.source, SaneRunSettings(o), true);
    if (answer.exitCode != 0) {
        std::fprintf(stderr, "vyrscan: %s\n", answer.text.c_str());
        return answer.exitCode;
    }
    std::fputs(answer.text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (PrintVersionIfAsked(argc, argv, "vyrscan")) return 0;
    CommandLine cmd = ParseCommandLine(argc, argv);
    if (!cmd.error.empty()) {
        std::fprintf(stderr, "vyrscan: %s\n", cmd.error.c_str());
        return kExitUsage;
    }
    if (cmd.command == Command::Help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (cmd.command == Command::ListSources) return ListSources(stdout);
    if (cmd.command == Command::ListOptions) return ListDeviceOptions(cmd.options);

    ScanOptions& options = cmd.options;
    Console console(cmd.command == Command::Scan && options.progress == Progress::Auto && ::isatty(STDERR_FILENO) == 1,
                    ::isatty(STDIN_FILENO) == 1);
    ConsolePresenter presenter(console);
    if (cmd.command == Command::Scan && !PrepareScanPaths(options, console)) return kExitUsage;

    const std::string appDir = Absolute(options.appDir.empty() ? DefaultAppDir() : options.appDir);
    if (const std::string err = PrepareAppDir(appDir); !err.empty()) {
        console.Err("vyrscan: " + err);
        return kExitUsage;
    }
    // The library takes its resources and settings from the current
    // directory when it starts.
    if (::chdir(appDir.c_str()) != 0) {
        console.Err("vyrscan: cannot enter " + appDir + ": " + std::strerror(errno));
        return kExitUsage;
    }
    HMODULE library = LoadVyrTwain();
    if (library == nullptr) {
        // The loader's reason for refusing the resource module, if that was it.
        const std::string resources = GetLastResourceError();
        console.Err("vyrscan: the VyrTwain library did not start (" + GetLastModuleError() + ")" +
                    (resources.empty() ? "" : ": " + resources));
        return kExitUsage;
    }
    int status = 0;
    if (cmd.command == Command::Info) {
        CVyrTw tw;
        tw.SetCurrentDirectoryA(appDir.c_str());
        ShowInfo(tw, appDir, library);
    } else {
        status = RunScan(options, appDir, console);
        if (options.preview && !console.LastOut().empty()) {
            const std::string err = StartPreviewer(appDir, console.LastOut());
            if (!err.empty()) console.Err("vyrscan: " + err);
        }
    }
    UnloadVyrTwain(library);
    return status;
}
