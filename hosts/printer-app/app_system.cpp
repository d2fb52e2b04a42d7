#include "hosts/printer-app/app_system.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hosts/printer-app/plotter_driver.h"
#include "hosts/printer-app/status_poller.h"
#include "platform/base/write_target.h"

namespace {

constexpr const char* kAppName = "vyr-printer-app";

std::string g_stateFile;

std::string Option(int n, cups_option_t* options, const char* name, const std::string& otherwise = {}) {
    const char* v = cupsGetOption(name, n, options);
    return v && *v ? v : otherwise;
}

std::string DefaultStateDir() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/" + kAppName;
    const char* home = std::getenv("HOME");
    return std::string(home && *home == '/' ? home : "/tmp") + "/.local/state/" + kAppName;
}

// Makes dir and the folders above it that are missing (mode 0700).
bool MakeFolders(const std::string& dir) {
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "%s: cannot make the folder %s: %s\n", kAppName, part.c_str(), std::strerror(errno));
            return false;
        }
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "%s: %s is not a folder\n", kAppName, dir.c_str());
        return false;
    }
    return true;
}

pappl_loglevel_t LogLevel(const std::string& name) {
    if (name == "debug") return PAPPL_LOGLEVEL_DEBUG;
    if (name == "info") return PAPPL_LOGLEVEL_INFO;
    if (name == "error") return PAPPL_LOGLEVEL_ERROR;
    if (name == "fatal") return PAPPL_LOGLEVEL_FATAL;
    return PAPPL_LOGLEVEL_WARN;
}

bool SaveState(pappl_system_t* system, void*) { return papplSystemSaveState(system, g_stateFile.c_str()); }

// The port, whole or not at all, for whoever waits for the server.
bool WritePortFile(const std::string& path, int port) {
    FileReplacement out;
    WriteTargetStatus status = out.Open(path);
    if (status) {
        const std::string text = std::to_string(port) + "\n";
        if (::write(out.Fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            status = {WriteTargetError::kSystem, errno, path, {}};
        else
            status = out.Commit();
    }
    if (!status) std::fprintf(stderr, "%s: %s\n", kAppName, WriteTargetMessage(status).c_str());
    return static_cast<bool>(status);
}

std::atomic<bool> g_stopping{false};
using SignalHandler = void (*)(int);
SignalHandler g_frameworkHandlers[2] = {nullptr, nullptr};  // SIGTERM, SIGINT
constexpr int kStopSignals[2] = {SIGTERM, SIGINT};

extern "C" void NoteStop(int sig) {
    g_stopping.store(true);
    const SignalHandler next = g_frameworkHandlers[sig == SIGINT ? 1 : 0];
    if (next) next(sig);
}

// The framework sets its stop handlers when its loop starts, after the
// system is made: on its timer, ours go in front of them (once).
bool ChainStopHandlers(pappl_system_t*, void*) {
    for (int i = 0; i < 2; ++i) {
        struct sigaction now {};
        if (::sigaction(kStopSignals[i], nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO)) continue;
        if (now.sa_handler == NoteStop || now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN) continue;
        g_frameworkHandlers[i] = now.sa_handler;
        struct sigaction ours = now;
        ours.sa_handler = NoteStop;
        ::sigaction(kStopSignals[i], &ours, nullptr);
    }
    return true;
}

}  // namespace

bool PrinterAppStopping() { return g_stopping.load(); }

pappl_system_t* CreatePrinterAppSystem(int n, cups_option_t* options, void*) {
    const std::string stateDir = Option(n, options, "state-directory", DefaultStateDir());
    const std::string spoolDir = Option(n, options, "spool-directory", stateDir + "/spool");
    if (!MakeFolders(stateDir) || !MakeFolders(spoolDir)) return nullptr;
    const std::string portText = Option(n, options, "server-port", "0");
    char* end = nullptr;
    const long port = std::strtol(portText.c_str(), &end, 10);
    if (*end || port < 0 || port > 65535) {
        std::fprintf(stderr, "%s: bad server-port %s\n", kAppName, portText.c_str());
        return nullptr;
    }
    const std::string logFile = Option(n, options, "log-file", "-");
    const auto soptions = static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                                        PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_NO_TLS);
    pappl_system_t* system =
        papplSystemCreate(soptions, "Vyr plotters", static_cast<int>(port), "_print,_universal", spoolDir.c_str(),
                          logFile.c_str(), LogLevel(Option(n, options, "log-level")), nullptr, false);
    if (!system) return nullptr;
    const std::string serverName = Option(n, options, "server-name");
    if (!serverName.empty()) papplSystemSetHostName(system, serverName.c_str());
    if (!papplSystemAddListeners(system, Option(n, options, "listen-hostname", "localhost").c_str())) {
        std::fprintf(stderr, "%s: cannot listen on port %ld\n", kAppName, port);
        papplSystemDelete(system);
        return nullptr;
    }
    papplSystemSetPrinterDrivers(system, 1, g_plotterDrivers, PlotterAutoAdd, PlotterPrinterCreated, PlotterDriver,
                                 nullptr);
    g_stateFile = stateDir + "/" + kAppName + ".state";
    papplSystemLoadState(system, g_stateFile.c_str());
    papplSystemSetSaveCallback(system, SaveState, nullptr);
    const std::string interval = Option(n, options, "status-interval", "10");
    SetStatusInterval(std::atoi(interval.c_str()));
    SetServerRetryTime(std::atoi(Option(n, options, "retry-time", "120").c_str()));
    papplSystemAddTimerCallback(system, 0, 1, ChainStopHandlers, nullptr);
    const std::string portFile = Option(n, options, "port-file");
    if (!portFile.empty() && !WritePortFile(portFile, papplSystemGetHostPort(system))) {
        papplSystemDelete(system);
        return nullptr;
    }
    return system;
}
