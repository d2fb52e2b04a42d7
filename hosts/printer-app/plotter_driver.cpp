// One job: the pages are thresholded and coded into a job file in the spool
// folder as they arrive; at the end of the job the file goes to the print
// server as one job. The job is completed only when the server took its end.
#include "hosts/printer-app/plotter_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosts/printer-app/app_system.h"
#include "hosts/printer-app/g4_tiff_file.h"
#include "hosts/printer-app/plotter_uri.h"
#include "hosts/printer-app/raster_interpose.h"
#include "hosts/printer-app/raster_page.h"
#include "hosts/printer-app/status_poller.h"
#include "submit/net/net.h"
#include "submit/net/net_failure.h"
#include "submit/net/printer_lookup.h"

pappl_pr_driver_t g_plotterDrivers[1] = {{kPlotterDriverName, "Wide-format plotter (print server)", nullptr, nullptr}};

namespace {

constexpr int kResolutions[] = {200, 300, 400};
constexpr int kDefaultResolution = 300;
// Cut widths the rolls take; a roll prints any length.
const char* const kMedia[] = {
    "na_arch-e_36x48in", "om_914-roll_914x1219mm", "na_arch-d_24x36in", "iso_a0_841x1189mm",
    "iso_a1_594x841mm",  "iso_a2_420x594mm",       "iso_a3_297x420mm",  "iso_a4_210x297mm",
};
constexpr const char* kDefaultMedia = "iso_a4_210x297mm";
constexpr int kMargin = 500;  // hundredths of millimetres
constexpr std::size_t kSendPiece = 1u << 16;

struct PlotterJob {
    std::string path;  // the job file in the spool folder
    G4TiffFile tiff;
    bool blackIsHigh = false;  // device black (0 white) rather than sGray (0 black)
    bool failed = false;       // a page failed: its reason is the job's message
};

PlotterJob* JobOf(pappl_job_t* job) { return static_cast<PlotterJob*>(papplJobGetData(job)); }

void Abort(pappl_job_t* job, const std::string& reason) {
    if (PlotterJob* pj = JobOf(job)) {
        if (pj->failed) return;
        pj->failed = true;
    }
    papplJobSetMessage(job, "%s", reason.c_str());
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason.c_str());
}

void DropJob(pappl_job_t* job) {
    PlotterJob* pj = JobOf(job);
    if (!pj) return;
    if (!pj->path.empty()) ::unlink(pj->path.c_str());
    delete pj;
    papplJobSetData(job, nullptr);
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    auto pj = std::make_unique<PlotterJob>();
    char path[1024];
    const int fd = papplJobOpenFile(job, path, sizeof path, nullptr, "tif", "w");
    if (fd < 0) {
        Abort(job, "The job file cannot be created in the spool folder.");
        return false;
    }
    pj->path = path;
    const char* name = papplJobGetName(job);
    pj->tiff.Open(fd, name && *name ? name : "job");
    papplJobSetData(job, pj.release());
    return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    PlotterJob* pj = JobOf(job);
    const auto& h = options->header;
    if (!pj) return false;
    std::string reason;
    if (!AcceptRasterPage(h, &reason)) {
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        Abort(job, "The document cannot be printed: " + reason + ".");
        return false;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Page %u x %u read by %s.", h.cupsWidth, h.cupsHeight,
                RasterHeaderFromOwnReader() ? "the built-in raster reader" : "libcups");
    pj->blackIsHigh = BlackIsHigh(h);
    if (!pj->tiff.BeginPage(static_cast<int>(h.cupsWidth), static_cast<int>(h.cupsHeight),
                            static_cast<int>(h.HWResolution[1] ? h.HWResolution[1] : h.HWResolution[0]))) {
        Abort(job, pj->tiff.Error());
        return false;
    }
    return true;
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned, const unsigned char* line) {
    PlotterJob* pj = JobOf(job);
    if (!pj) return false;
    // Thresholded straight into the coder's batch; lines past the page's
    // length are not printed.
    std::uint8_t* out = pj->tiff.NextRow();
    if (!out) return true;
    ThresholdLine(line, options->header.cupsWidth, pj->blackIsHigh, out);
    if (!pj->tiff.CommitRow()) {
        Abort(job, pj->tiff.Error());
        return false;
    }
    return true;
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    PlotterJob* pj = JobOf(job);
    if (!pj) return false;
    if (!pj->tiff.EndPage()) {
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        Abort(job, "The document is damaged: " + pj->tiff.Error() + ".");
        return false;
    }
    return true;
}

bool HoldRequested(pappl_job_t* job) {
    ipp_attribute_t* attr = papplJobGetAttribute(job, "job-hold-until");
    const char* value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    return value && std::strcmp(value, "no-hold") != 0;
}

struct SendResult {
    std::string failure;     // empty: the server took the job; else the job's message
    std::string why;         // the connection's own reason
    bool unreached = false;  // no connection: nothing reached the server
};

// The job file to the print server: the open with the job document, the
// data, the end of the job.
SendResult SendJobFile(pappl_job_t* job, const PlotterTarget& target, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {"The job file cannot be read back."};
    PrintJobOpen open;
    open.printer = target.printer.c_str();
    open.server = target.host.empty() ? nullptr : target.host.c_str();
    open.port = target.port;
    open.dataName = papplJobGetName(job);
    open.userName = papplJobGetUsername(job);
    open.hold = HoldRequested(job);
    ClearNetFailure();
    PrinterRec* rec = PrOpenJob(open);
    if (!rec) {
        ::close(fd);
        std::string why = LastNetFailure();
        if (why.empty()) why = "no print server was found for " + target.printer;
        return {"The print server did not take the job: " + why + ".", why, LastNetFailureUnreached()};
    }
    std::vector<std::uint8_t> piece(kSendPiece);
    bool sent = true;
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n == 0) break;
        if (n < 0 || PrWrite(rec, piece.data(), static_cast<std::size_t>(n)) != 0) {
            sent = false;
            break;
        }
    }
    ::close(fd);
    const int closed = PrClose(rec);
    if (sent && closed == 0) return {};
    const std::string why = LastNetFailure();
    return {"The print server dropped the job: " +
                (why.empty() ? std::string("it did not take the end of the job") : why) + ".",
            why};
}

int g_retrySeconds = 120;

// Sleeps until then; false at once when the job is canceled or the
// application stops.
bool WaitBeforeRetry(pappl_job_t* job, std::chrono::steady_clock::time_point until) {
    while (std::chrono::steady_clock::now() < until) {
        if (papplJobIsCanceled(job) || PrinterAppStopping()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !papplJobIsCanceled(job) && !PrinterAppStopping();
}

// A server that does not answer is asked again, more rarely each time,
// until the retry time has passed; the job stays processing meanwhile, with
// what it waits for as its message, and the printer shows offline. A server
// that answered and refused or dropped the job is not asked again: it may
// have stored part of it.
std::string SendWithRetries(pappl_job_t* job, const PlotterTarget& target, const std::string& path) {
    using Clock = std::chrono::steady_clock;
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const Clock::time_point started = Clock::now();
    const Clock::time_point giveUp = started + std::chrono::seconds(g_retrySeconds);
    auto pause = std::chrono::seconds(1);
    for (int tries = 1;; ++tries) {
        const SendResult r = SendJobFile(job, target, path);
        if (r.failure.empty()) {
            if (tries > 1) NoteServerAnswered(printer, true);
            return {};
        }
        if (!r.unreached) return r.failure;
        NoteServerAnswered(printer, false);
        const Clock::time_point next = std::min(Clock::now() + pause, giveUp);
        if (Clock::now() >= giveUp || !WaitBeforeRetry(job, next)) {
            const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
            return "The print server did not take the job: " + r.why + " (tried " + std::to_string(tries) +
                   (tries == 1 ? " time" : " times") + " in " + std::to_string(waited) + " s" +
                   (PrinterAppStopping() ? ", until the printer application stopped" : "") + ").";
        }
        papplJobSetMessage(job, "Waiting for the print server: %s; trying again for up to %d s.", r.why.c_str(),
                           g_retrySeconds);
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Waiting for the print server: %s", r.why.c_str());
        pause = std::min(pause * 2, std::chrono::seconds(16));
    }
}

// The framework leaves copies of a raster document to the client; the job's
// own attribute says how many were asked for.
int Copies(pappl_job_t* job, const pappl_pr_options_t* options) {
    ipp_attribute_t* attr = papplJobGetAttribute(job, "copies");
    const int asked = attr ? ippGetInteger(attr, 0) : options->copies;
    return asked > 1 ? asked : 1;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
    PlotterJob* pj = JobOf(job);
    if (!pj) return false;
    if (pj->failed) {
        DropJob(job);
        return false;
    }
    bool ok = pj->tiff.Pages() > 0 && pj->tiff.RepeatPages(Copies(job, options));
    ok = pj->tiff.Close() && ok;
    if (!ok) {
        Abort(job, pj->tiff.Pages() ? pj->tiff.Error() : "The document has no pages.");
        DropJob(job);
        return false;
    }
    PlotterTarget target;
    std::string error;
    if (!ParsePlotterUri(papplPrinterGetDeviceURI(papplJobGetPrinter(job)), &target, &error)) {
        Abort(job, "The printer's device URI is wrong: " + error + ".");
        DropJob(job);
        return false;
    }
    const std::string failure = SendWithRetries(job, target, pj->path);
    DropJob(job);
    if (!failure.empty()) {
        Abort(job, failure);
        return false;
    }
    return true;
}

void FillMedia(pappl_pr_driver_data_t* data) {
    data->num_media = static_cast<int>(sizeof kMedia / sizeof kMedia[0]);
    for (int i = 0; i < data->num_media; ++i) data->media[i] = kMedia[i];
    data->num_source = 1;
    data->source[0] = "main-roll";
    pwg_media_t* pwg = pwgMediaForPWG(kDefaultMedia);
    pappl_media_col_t& m = data->media_default;
    std::snprintf(m.size_name, sizeof m.size_name, "%s", kDefaultMedia);
    m.size_width = pwg ? pwg->width : 21000;
    m.size_length = pwg ? pwg->length : 29700;
    m.bottom_margin = m.top_margin = m.left_margin = m.right_margin = kMargin;
    std::snprintf(m.source, sizeof m.source, "%s", "main-roll");
    std::snprintf(m.type, sizeof m.type, "%s", "stationery");
    data->media_ready[0] = m;
    data->left_right = data->bottom_top = kMargin;
    data->num_type = 1;
    data->type[0] = "stationery";
}

void Identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message ? message : "");
}

bool DeviceOpen(pappl_device_t* device, const char* uri, const char*) {
    PlotterTarget target;
    std::string error;
    if (ParsePlotterUri(uri, &target, &error)) return true;
    papplDeviceError(device, "%s", error.c_str());
    return false;
}
void DeviceClose(pappl_device_t*) {}
ssize_t DeviceRead(pappl_device_t*, void*, size_t) { return 0; }
ssize_t DeviceWrite(pappl_device_t*, const void*, size_t bytes) { return static_cast<ssize_t>(bytes); }
pappl_preason_t DeviceStatus(pappl_device_t*) { return PAPPL_PREASON_NONE; }

bool DeviceList(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*) {
    const int size = ListPrinterNames(nullptr, 0);
    if (size <= 0) return false;
    std::vector<char> names(static_cast<std::size_t>(size));
    if (ListPrinterNames(names.data(), names.size()) != 0) return false;
    for (const char* name = names.data(); *name; name += std::strlen(name) + 1) {
        PlotterTarget target;
        target.printer = name;
        const std::string info = std::string(name) + " (print server)";
        if (cb(info.c_str(), PlotterUri(target).c_str(), "MFG:Vyr;MDL:Plotter;CMD:PWGRaster;", data)) return true;
    }
    return false;
}

// What IPP Everywhere asks for and the framework does not add, as it is for
// this printer.
void AddStaticAttributes(ipp_t* attrs) {
    // Validate-Job never answers with preferred values.
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    // A 1-bit page has no colours to render: the intent changes nothing.
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
    // One-sided only; a back side would be wanted as it comes.
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    // The plotter marks in black; the status query says nothing of its
    // supply, so its kind and level are unknown (-2).
    const char supply[] = "index=1;type=unknown;maxcapacity=-2;level=-2;colorantname=black;";
    ippAddOctetString(attrs, IPP_TAG_PRINTER, "printer-supply", supply, sizeof supply - 1);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-supply-description", nullptr,
                 "Marking supply (the print server reports no level)");
}

}  // namespace

bool PlotterDriver(pappl_system_t*, const char* driverName, const char*, const char*, pappl_pr_driver_data_t* data,
                   ipp_t** attrs, void*) {
    if (std::strcmp(driverName, kPlotterDriverName) != 0) return false;
    if (attrs) {
        if (!*attrs) *attrs = ippNew();
        AddStaticAttributes(*attrs);
    }
    data->rstartjob_cb = StartJob;
    data->rstartpage_cb = StartPage;
    data->rwriteline_cb = WriteLine;
    data->rendpage_cb = EndPage;
    data->rendjob_cb = EndJob;
    data->status_cb = ApplyPrinterStatus;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", "Vyr wide-format plotter");
    data->ppm = 1;
    data->kind = static_cast<pappl_kind_t>(PAPPL_KIND_DOCUMENT | PAPPL_KIND_LARGE_FORMAT | PAPPL_KIND_ROLL);
    data->format = "image/pwg-raster";
    data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    // 8-bit gray only: the pages are thresholded here, not by the framework.
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->num_resolution = static_cast<int>(sizeof kResolutions / sizeof kResolutions[0]);
    for (int i = 0; i < data->num_resolution; ++i) data->x_resolution[i] = data->y_resolution[i] = kResolutions[i];
    data->x_default = data->y_default = kDefaultResolution;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    // Identify-Printer shows its message in the log: the plotter has no way to be asked.
    data->identify_cb = Identify;
    data->identify_default = data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    FillMedia(data);
    return true;
}

void SetServerRetryTime(int seconds) { g_retrySeconds = seconds >= 0 ? seconds : 0; }

void PlotterPrinterCreated(pappl_printer_t* printer, void*) { papplPrinterSetMaxActiveJobs(printer, 1); }

void RegisterPlotterScheme() {
    papplDeviceAddScheme(kPlotterScheme, PAPPL_DEVTYPE_CUSTOM_NETWORK, DeviceList, DeviceOpen, DeviceClose, DeviceRead,
                         DeviceWrite, DeviceStatus, nullptr);
}

const char* PlotterAutoAdd(const char*, const char* deviceUri, const char*, void*) {
    return deviceUri && std::strncmp(deviceUri, "vyr://", 6) == 0 ? kPlotterDriverName : nullptr;
}
