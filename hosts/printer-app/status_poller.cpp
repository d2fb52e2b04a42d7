#include "hosts/printer-app/status_poller.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "hosts/printer-app/plotter_uri.h"
#include "submit/net/printer_lookup.h"
#include "submit/net/printer_query.h"

namespace {

struct Heard {
    bool answered = false;  // false until the first query ended
    bool reached = false;   // the server answered the query
    int errorCode = 0;
    int rolls = 0;
    std::string message;
    std::vector<std::string> rollTexts;
};

struct Poller {
    std::mutex mutex;
    std::condition_variable wake;
    std::map<std::string, std::string> uris;  // printer name -> device URI
    std::map<std::string, Heard> heard;
    std::map<std::string, std::string> logged;  // the status text last written to the log
    std::thread thread;
    bool stop = false;
    bool queryNow = false;  // a new printer or a server back: ask before the interval ends
    int interval = 10;
};

Poller& ThePoller() {
    static Poller poller;
    return poller;
}

Heard Query(const std::string& uri) {
    Heard h;
    PlotterTarget target;
    std::string error;
    h.answered = true;
    if (!ParsePlotterUri(uri.c_str(), &target, &error)) return h;
    std::string host = target.host;
    if (host.empty()) {
        char* found = GetPrinterServer(target.printer.c_str());
        if (!found) return h;
        host = found;
        std::free(found);
    }
    DeviceStatusInfo info{};
    const int rc = QueryDeviceStatus(host.c_str(), &info);
    h.reached = rc == 0;
    h.errorCode = info.nErrorCode;
    h.message = info.szMessage;
    h.rolls = info.nRollCount;
    for (int i = 0; i < info.nRollCount && i < kMaxShownRolls; ++i)
        h.rollTexts.push_back(std::string(info.szRollText1[i]) + "|" + info.szRollText2[i]);
    return h;
}

void Run() {
    Poller& p = ThePoller();
    std::unique_lock<std::mutex> lock(p.mutex);
    while (!p.stop) {
        const auto uris = p.uris;
        lock.unlock();
        std::map<std::string, Heard> answers;
        for (const auto& [name, uri] : uris) answers[name] = Query(uri);
        lock.lock();
        for (auto& [name, h] : answers) p.heard[name] = std::move(h);
        p.wake.wait_for(lock, std::chrono::seconds(p.interval), [&] { return p.stop || p.queryNow; });
        p.queryNow = false;
    }
}

const std::vector<const char*>& DriverMedia(pappl_printer_t* printer, std::vector<const char*>* store) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    for (int i = 0; i < data.num_media; ++i) store->push_back(data.media[i]);
    return *store;
}

void Apply(pappl_printer_t* printer, const Heard& h) {
    constexpr auto kOurs =
        static_cast<pappl_preason_t>(PAPPL_PREASON_OFFLINE | PAPPL_PREASON_OTHER | PAPPL_PREASON_MEDIA_EMPTY);
    int reasons = PAPPL_PREASON_NONE;
    if (!h.reached) {
        reasons |= PAPPL_PREASON_OFFLINE;
    } else {
        if (h.errorCode != 0) reasons |= PAPPL_PREASON_OTHER;
        if (h.rolls == 0) reasons |= PAPPL_PREASON_MEDIA_EMPTY;
    }
    papplPrinterSetReasons(printer, static_cast<pappl_preason_t>(reasons), kOurs);
    if (!h.reached || h.rollTexts.empty()) return;
    std::vector<const char*> store;
    const std::vector<const char*>& media = DriverMedia(printer, &store);
    std::vector<pappl_media_col_t> ready;
    for (const std::string& roll : h.rollTexts) {
        const std::string name = MediaForRoll(roll, media);
        pwg_media_t* pwg = name.empty() ? nullptr : pwgMediaForPWG(name.c_str());
        if (!pwg || ready.size() >= PAPPL_MAX_SOURCE) continue;
        pappl_media_col_t m{};
        std::snprintf(m.size_name, sizeof m.size_name, "%s", name.c_str());
        m.size_width = pwg->width;
        m.size_length = pwg->length;
        m.bottom_margin = m.top_margin = m.left_margin = m.right_margin = 500;
        std::snprintf(m.source, sizeof m.source, "%s", "main-roll");
        std::snprintf(m.type, sizeof m.type, "%s", "stationery");
        ready.push_back(m);
        break;  // one source: the first roll the list knows
    }
    if (!ready.empty()) papplPrinterSetReadyMedia(printer, static_cast<int>(ready.size()), ready.data());
}

}  // namespace

void SetStatusInterval(int seconds) { ThePoller().interval = seconds > 0 ? seconds : 10; }

bool ApplyPrinterStatus(pappl_printer_t* printer) {
    Poller& p = ThePoller();
    Heard h;
    bool newText = false;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        const char* uri = papplPrinterGetDeviceURI(printer);
        const std::string name = papplPrinterGetName(printer);
        if (uri && p.uris[name] != uri) {
            p.uris[name] = uri;
            p.queryNow = true;
            p.wake.notify_all();
        }
        if (!p.thread.joinable() && !p.stop) p.thread = std::thread(Run);
        const auto it = p.heard.find(name);
        if (it == p.heard.end()) return true;
        h = it->second;
        std::string& logged = p.logged[name];
        newText = h.reached && h.message != logged;
        if (newText) logged = h.message;
    }
    // The framework's printer-state-message is its own; the text is kept in
    // the log, once each time it changes.
    if (newText)
        papplLogPrinter(printer, h.errorCode != 0 ? PAPPL_LOGLEVEL_WARN : PAPPL_LOGLEVEL_INFO,
                        "The print server says: %s", h.message.c_str());
    Apply(printer, h);
    return true;
}

void NoteServerAnswered(pappl_printer_t* printer, bool answered) {
    Poller& p = ThePoller();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        const std::string name = papplPrinterGetName(printer);
        if (answered) {
            // What was heard before the server came back is stale.
            p.heard.erase(name);
            p.queryNow = true;
            p.wake.notify_all();
        } else {
            Heard h;
            h.answered = true;
            p.heard[name] = h;
        }
    }
    papplPrinterSetReasons(printer, answered ? PAPPL_PREASON_NONE : PAPPL_PREASON_OFFLINE,
                           answered ? PAPPL_PREASON_OFFLINE : PAPPL_PREASON_NONE);
}

void StopStatusPoller() {
    Poller& p = ThePoller();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.stop = true;
    }
    p.wake.notify_all();
    if (p.thread.joinable()) p.thread.join();
}

std::string MediaForRoll(const std::string& rollText, const std::vector<const char*>& media) {
    // The last number in the text and its unit.
    double width = 0;
    for (std::size_t i = 0; i < rollText.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rollText[i]))) continue;
        char* end = nullptr;
        const double v = std::strtod(rollText.c_str() + i, &end);
        const std::string unit(end, std::min<std::size_t>(2, std::strlen(end)));
        if (unit == "mm") width = v * 100;
        if (unit == "in") width = v * 2540;
        i = static_cast<std::size_t>(end - rollText.c_str());
    }
    if (width <= 0) return {};
    for (const char* name : media) {
        pwg_media_t* pwg = pwgMediaForPWG(name);
        if (pwg && std::fabs(pwg->width - width) <= 100) return name;
    }
    return {};
}
