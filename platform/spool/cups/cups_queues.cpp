// The only place that calls libcups.
#include "platform/spool/cups/cups_module.h"

#include <cups/cups.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// A scheduler that does not answer must not stall every printer lookup.
constexpr int kConnectTimeoutMs = 3000;

struct HttpCloser {
    void operator()(http_t* h) const { httpClose(h); }
};
struct IppDeleter {
    void operator()(ipp_t* r) const { ippDelete(r); }
};

// The comparison is case-sensitive. A scheme outside this list, such as "usb", can still carry
// text in the host position that names a make of printer and not a machine, so its host must not
// be used.
bool IsNetworkScheme(const char* scheme) {
    for (const char* s : {"socket", "lpd", "ipp", "ipps", "http", "https"})
        if (std::strcmp(scheme, s) == 0) return true;
    return false;
}

// The two pointers refer to strings held by the IPP response, so they are valid only until that
// response is deleted. A field stays at its default when the attribute is absent or has another
// value type.
struct QueueAttributes {
    const char* name = nullptr;
    const char* deviceUri = nullptr;
    int type = 0;
};

// One printer's attributes, from the current one up to the group's end.
ipp_attribute_t* ReadQueue(ipp_t* response, ipp_attribute_t* attr, QueueAttributes* out) {
    *out = QueueAttributes{};
    // CUPS puts a nameless separator of another group between printers, and that ends the loop.
    for (; attr != nullptr && ippGetGroupTag(attr) == IPP_TAG_PRINTER; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (name == nullptr) continue;
        if (std::strcmp(name, "printer-name") == 0 && ippGetValueTag(attr) == IPP_TAG_NAME)
            out->name = ippGetString(attr, 0, nullptr);
        else if (std::strcmp(name, "device-uri") == 0 && ippGetValueTag(attr) == IPP_TAG_URI)
            out->deviceUri = ippGetString(attr, 0, nullptr);
        else if (std::strcmp(name, "printer-type") == 0 && ippGetValueTag(attr) == IPP_TAG_ENUM)
            out->type = ippGetInteger(attr, 0);
    }
    return attr;
}

}  // namespace

std::string SchedulerHost() {
    // libcups keeps the scheduler it first found; take CUPS_SERVER as it is now.
    cupsSetServer(nullptr);
    const char* server = cupsServer();
    // A leading '/' is the path of a domain socket. Every local form collapses to the empty
    // string, so callers need a single test for this machine.
    if (server == nullptr || server[0] == '/' || std::strcmp(server, "localhost") == 0 ||
        std::strcmp(server, "127.0.0.1") == 0 || std::strcmp(server, "::1") == 0)
        return {};
    return server;
}

std::string QueueHost(const std::string& deviceUri, const std::string& schedulerHost) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    // Statuses below OK are errors and those above it are warnings, so a URI with a mere warning
    // still counts. Scheme "socket" with host "lab1" gives "lab1"; a "usb" URI or an empty one
    // falls through to the scheduler's host.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource) >= HTTP_URI_STATUS_OK &&
        IsNetworkScheme(scheme) && host[0] != '\0')
        return host;
    return schedulerHost;
}

void VyrCupsQueues(std::vector<PrinterEntry>* out) {
    out->clear();
    // This call must come before the connection: it drops the server name libcups has cached, so
    // the cupsServer() below reads the current setting.
    const std::string schedulerHost = SchedulerHost();
    std::unique_ptr<http_t, HttpCloser> http(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs, nullptr));
    if (!http) return;
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char* const kWanted[] = {"printer-name", "device-uri", "printer-type"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kWanted);
    // cupsDoRequest takes the request over.
    std::unique_ptr<ipp_t, IppDeleter> response(cupsDoRequest(http.get(), request, "/"));
    if (!response) return;
    ipp_attribute_t* attr = ippFirstAttribute(response.get());
    // Each pass skips to the next printer group and hands it to ReadQueue, which consumes at least
    // one attribute and returns the first one past the group, so the loop always advances.
    while (attr != nullptr) {
        while (attr != nullptr && ippGetGroupTag(attr) != IPP_TAG_PRINTER) attr = ippNextAttribute(response.get());
        if (attr == nullptr) break;
        QueueAttributes q;
        attr = ReadQueue(response.get(), attr, &q);
        // Classes are groups of queues and not listed; a queue without a name is dropped too.
        if (q.name == nullptr || q.name[0] == '\0' || (q.type & CUPS_PRINTER_CLASS) != 0) continue;
        PrinterEntry e;
        e.name = q.name;
        e.port = q.deviceUri ? q.deviceUri : "";
        // The server comes from the device, the connection flag from the queue type. A queue
        // printing to a socket on "lab1" without the remote bit has server "lab1" and connection
        // false.
        e.server = QueueHost(e.port, schedulerHost);
        e.connection = (q.type & CUPS_PRINTER_REMOTE) != 0;
        out->push_back(std::move(e));
    }
}
