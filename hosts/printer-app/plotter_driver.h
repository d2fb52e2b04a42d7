// The driver of the print server's plotters: capabilities, the raster
// callbacks that code each page into the job file, and the sending of the
// job file over the packet protocol when the job ends.
#pragma once

#include <pappl/pappl.h>

inline constexpr const char* kPlotterDriverName = "vyr_plotter";

// The driver table papplMainloop and the system are given.
extern pappl_pr_driver_t g_plotterDrivers[1];

bool PlotterDriver(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                   pappl_pr_driver_data_t* data, ipp_t** attrs, void* context);
// How long a job waits for a print server that does not answer before it is
// aborted (seconds; 0: not at all).
void SetServerRetryTime(int seconds);
// Each printer takes one job at a time, so that a second client gets a busy
// answer before a job is made for it: PAPPL 1.3.1 locks up when such a job
// is turned away while the system saves its state.
void PlotterPrinterCreated(pappl_printer_t* printer, void* context);
// The vyr:// device scheme; its list offers the printers of the printer lookup.
void RegisterPlotterScheme();
// What papplMainloop's auto-add asks: our driver for our scheme.
const char* PlotterAutoAdd(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* context);
