// vyr-printer-app: each printer of the print server as an IPP Everywhere
// printer, so that CUPS, desktops and phones print to it without a driver.
#include <pappl/pappl.h>

#include "hosts/printer-app/app_system.h"
#include "hosts/printer-app/plotter_driver.h"
#include "hosts/printer-app/status_poller.h"
#include "submit/net/net.h"
#include "submit/net/printer_lookup.h"
#include "vyr_version.h"

// papplMainloop keeps the options it parses until the process ends; a
// sanitizer build should not count them as our leaks.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libcups.so\nleak:libpappl.so\n"; }

int main(int argc, char** argv) {
    if (PrintVersionIfAsked(argc, argv, "vyr-printer-app")) return 0;
    NetHooks hooks;
    hooks.getPrinterServer = GetPrinterServer;
    SetNetHooks(hooks);
    RegisterPlotterScheme();
    const int status = papplMainloop(argc, argv, VYR_VERSION, nullptr, 1, g_plotterDrivers, PlotterAutoAdd,
                                     PlotterDriver, nullptr, nullptr, CreatePrinterAppSystem, nullptr, nullptr);
    StopStatusPoller();
    return status;
}
