// vyrscan: drives the VyrTwain scanning library from the command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <filesystem>

#include "app_dir.h"
#include "source_list.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/resource/resource.h"
#include "scanlib/frame/settings.h"
#include "scanlib/vyrtwain.h"

namespace {

constexpr char kUsage[] =
    "Usage: vyrscan [--app-dir DIR] [--info | --list-sources]\n"
    "\n"
    "Drives a wide-format scanner through TWAIN with the VyrTwain library.\n"
    "\n"
    "  --app-dir DIR  the application directory: Pref.ini, makeshift.ini and the\n"
    "                 language resource modules (default ~/.config/vyr, created on\n"
    "                 first use with links to the installed resource modules)\n"
    "  --info         start the library and show what it found: the resource\n"
    "                 module, the settings of Pref.ini, the identity it gives\n"
    "                 the TWAIN manager, and where it looks for the manager\n"
    "  --list-sources the TWAIN data sources the manager finds, with their\n"
    "                 identities; the default one is marked with *\n"
    "  --help         this text\n"
    "\n"
    "Environment: VYR_SYSTEMDRIVE (folder of the debug log VyrScan.log, default\n"
    "your home directory), VYR_WINDIR (folder of Twain_32.dll and its twain_32/\n"
    "data sources), VYR_TWAIN_DEFAULT (product name of the default source),\n"
    "VYR_W10_CONFIG (settings of the simulated W-10 scanner), TEMP/TMPDIR.\n";

struct Options {
    std::string appDir = DefaultAppDir();
    bool help = false;
    bool listSources = false;
};

bool ParseArgs(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            opt.help = true;
        } else if (a == "--info") {
            opt.listSources = false;
        } else if (a == "--list-sources") {
            opt.listSources = true;
        } else if (a == "--app-dir" && i + 1 < argc) {
            opt.appDir = argv[++i];
        } else {
            std::fprintf(stderr, "vyrscan: unknown or incomplete option '%s' (see --help)\n", argv[i]);
            return false;
        }
    }
    return true;
}

// A resource text, its later lines indented under the first.
std::string ResourceText(UINT id) {
    char buf[1024];
    if (LoadString(GetCurrentResourceModule(), id, buf, sizeof buf) == 0) return "(missing)";
    std::string text;
    for (const char* p = buf; *p != '\0'; ++p) text += *p == '\n' ? std::string("\n                    ") : std::string(1, *p);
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
    std::printf("message 4054        %s\n", ResourceText(4054).c_str());
    std::printf("settings            %s%s\n", g_strPrefIni.c_str(), FileExists(g_strPrefIni) ? "" : " (absent: defaults)");
    std::printf("  AllocSize         %d MB\n", g_nAllocSize / 1048576);
    std::printf("  SleepTime         %d ms\n", g_nSleepTime);
    std::printf("  Debug             %s\n", g_bDebug ? "on" : "off");
    std::printf("  MemoryMode        %d (%s)\n", g_nMemoryMode, CVyrTw::IsFixedMemoryMode() ? "fixed pool" : "dynamic");
    std::printf("  MemorySize        %d MB\n", g_nMemorySize);
    if (CVyrTw::IsFixedMemoryMode())
        std::printf("  fixed pool        %d bytes, %s\n", g_nFixedPoolSize, g_bPoolReady ? "reserved" : "not reserved");
    std::printf("  JPEG quality      %d\n", g_nJpegQuality);
    std::printf("debug log           %s\n", CCommonFunc::LogFilePath().c_str());
    std::printf("TWAIN identity      %s / %s, protocol %u.%u (%s)\n", tw.AppID.Manufacturer, tw.AppID.ProductName,
                tw.AppID.ProtocolMajor, tw.AppID.ProtocolMinor, tw.AppID.Version.Info);
    std::printf("TWAIN manager       %s%s\n", manager.c_str(), FileExists(manager) ? "" : " (not installed)");
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseArgs(argc, argv, opt)) return 2;
    if (opt.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (opt.listSources) return ListSources(stdout);
    opt.appDir = std::filesystem::absolute(opt.appDir).lexically_normal().string();
    if (opt.appDir.size() > 1 && opt.appDir.back() == '/') opt.appDir.pop_back();
    if (const std::string err = PrepareAppDir(opt.appDir); !err.empty()) {
        std::fprintf(stderr, "vyrscan: %s\n", err.c_str());
        return 2;
    }
    // The library takes its resources from the current directory when it starts.
    if (::chdir(opt.appDir.c_str()) != 0) {
        std::fprintf(stderr, "vyrscan: cannot enter %s: %s\n", opt.appDir.c_str(), std::strerror(errno));
        return 2;
    }
    HMODULE library = LoadVyrTwain();
    if (library == nullptr) {
        std::fprintf(stderr, "vyrscan: the VyrTwain library did not start (%s)\n", GetLastModuleError().c_str());
        return 2;
    }
    {
        CVyrTw tw;
        tw.SetCurrentDirectoryA(opt.appDir.c_str());
        ShowInfo(tw, opt.appDir, library);
    }
    UnloadVyrTwain(library);
    return 0;
}
