/*
 * Turns a printer name into the host that serves it, and packs the installed names into one
 * buffer. GetPrinterServer reads the spooler's list into a PrinterTable, lets FindPrinter pick a
 * record, and passes its port and server texts to HostOfPort. The picked record points into the
 * table's buffer, so the table has to outlive it. ListPrinterNames reads the list anew on every
 * call, which is why its measuring call and its filling call can disagree.
 */
#include "submit/net/printer_lookup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/last_error.h"
#include "platform/spool/printers.h"
#include "platform/spool/registry.h"
#include "submit/net/net_log.h"

namespace {

// CopyField and HostOfPort write up to this many bytes, so their target arrays need this size.
constexpr int kText = 256;  // 255 characters and the terminator
constexpr const char* kMonitorsKey = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";
constexpr const char* kMonitors[] = {
    "ZEL Gantrel TCP/IP Port", "ZEL TCP/IP Port",         "ZEL Windows TCP/IP Port",
    "VYRCON Windows TCP/IP Port", "VYRA2 TCP/IP Port", "ZEL VYRA2 TCP/IP Port",
};

// The table's buffer comes from malloc, so unique_ptr must release it with free instead of delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The enumeration's buffer and its records.
struct PrinterTable {
    std::unique_ptr<BYTE, FreeDeleter> buffer;
    DWORD count = 0;
    // The records lie one after another at the start of the buffer. The index is not checked here;
    // callers keep it below count.
    const PRINTER_INFO_2* At(DWORD i) const { return reinterpret_cast<const PRINTER_INFO_2*>(buffer.get()) + i; }
};

// Local printers and connections; false (logged) when they cannot be read.
bool EnumerateAll(PrinterTable* table) {
    constexpr DWORD kFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0, returned = 0;
    // The list may grow between the two calls; measure again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The first round passes a null buffer of size 0 to learn the size, the second normally
        // reads the list, and the third serves a list that grew in between.
        if (EnumPrinters(kFlags, nullptr, 2, table->buffer.get(), needed, &needed, &returned)) {
            table->count = returned;
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        // malloc(0) may return null, which would be taken for lack of memory, hence at least 1
        // byte.
        table->buffer.reset(static_cast<BYTE*>(std::malloc(needed > 0 ? needed : 1)));
        if (!table->buffer) {
            LogSystemError("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
    }
    LogSystemError("EnumPrinters", GetLastError());
    return false;
}

// A null source gives an empty text, and a longer one is cut at 255 characters.
void CopyField(char* dst, const char* src) {
    std::snprintf(dst, kText, "%s", src ? src : "");
}

const PRINTER_INFO_2* FindPrinter(const PrinterTable& table, const char* name) {
    if (name[0] == '#') {
        // Leading digits only: "#x" is 0, which selects nothing.
        long n = 0;
        // The bound on n ends the loop before a long run of digits can overflow a 64-bit long.
        // With 5 printers "#3" gives At(2), while "#0" and "#6" give null.
        for (const char* p = name + 1; *p >= '0' && *p <= '9' && n <= 0x7FFFFFFF; ++p) n = n * 10 + (*p - '0');
        return n >= 1 && n <= static_cast<long>(table.count) ? table.At(static_cast<DWORD>(n - 1)) : nullptr;
    }
    for (DWORD i = 0; i < table.count; ++i) {
        const char* installed = table.At(i)->pPrinterName;
        // The comparison runs over the installed name's length, so installed "Plot" also matches a
        // request for "Plotter", and list order decides between several matches. An empty
        // installed name would match every request, so it is passed over.
        if (installed && *installed && std::strncmp(installed, name, std::strlen(installed)) == 0) return table.At(i);
    }
    return nullptr;
}

// The address of a port registered with one of the monitors. *registered
// tells whether some monitor has the port at all.
bool MonitorAddress(const char* port, char* address, bool* registered) {
    *registered = false;
    // The first monitor that lists the port ends the search, even when its entry yields no
    // address. A monitor whose key cannot be opened is skipped.
    for (const char* monitor : kMonitors) {
        char path[kText * 2];
        std::snprintf(path, sizeof path, "%s%s\\Ports", kMonitorsKey, monitor);
        HKEY ports = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &ports) != ERROR_SUCCESS) continue;
        for (DWORD index = 0;; ++index) {
            char name[kText];
            DWORD nameSize = sizeof name;
            const LONG r = RegEnumKeyEx(ports, index, name, &nameSize);
            if (r == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
            if (r != ERROR_SUCCESS || std::strcmp(name, port) != 0) continue;
            *registered = true;
            HKEY entry = nullptr;
            bool found = false;
            if (RegOpenKeyEx(ports, name, 0, KEY_READ, &entry) == ERROR_SUCCESS) {
                BYTE value[kText] = {};
                // One byte less than the zero-filled array, so the text stays terminated even if
                // the stored value has no terminator.
                DWORD size = kText - 1;
                DWORD type = 0;
                if (RegQueryValueEx(entry, "IPAddress", &type, value, &size) == ERROR_SUCCESS && type == REG_SZ) {
                    std::memcpy(address, value, kText - 1);
                    address[kText - 1] = '\0';
                    found = true;
                }
                RegCloseKey(entry);
            }
            RegCloseKey(ports);
            return found;
        }
        RegCloseKey(ports);
    }
    return false;
}

// The host behind the port: a share's server, a monitor port's address,
// else the printer's server.
void HostOfPort(const char* port, const char* server, char* host) {
    // A share path names its server first: "\\SRV\Plot" gives "SRV". Without a second part, the
    // rest of the text is the server.
    if (port[0] == '\\') {
        const char* start = port;
        while (*start == '\\') ++start;
        const char* end = std::strchr(start, '\\');
        const std::size_t n = end ? static_cast<std::size_t>(end - start) : std::strlen(start);
        std::snprintf(host, kText, "%.*s", static_cast<int>(n), start);
        return;
    }
    bool registered = false;
    // Ports without a monitor address take the printer's server name, which is empty for a local
    // printer and then yields an empty host.
    if (!MonitorAddress(port, host, &registered)) CopyField(host, server);
}

}  // namespace

void LogSystemError(const char* functionName, unsigned int errorCode) {
    NetLog(kLogError, "%s: error[%d] %s", functionName, static_cast<int>(errorCode), SystemErrorText(errorCode));
}

char* GetPrinterServer(const char* printer) {
    // An empty name matches no printer, so null ends in the "Unable to find" message.
    if (printer == nullptr) printer = "";
    PrinterTable table;
    if (!EnumerateAll(&table)) return nullptr;
    const PRINTER_INFO_2* found = FindPrinter(table, printer);
    char server[kText] = {}, port[kText] = {};
    if (found) {
        CopyField(server, found->pServerName);
        CopyField(port, found->pPortName);
    }
    // A printer without a port text is treated like one that was not found, since there is nothing
    // to derive a host from.
    if (!found || port[0] == '\0') {
        std::printf("Unable to find printer [%s] on Local Printer List\n", printer);
        return nullptr;
    }
    char host[kText] = {};
    HostOfPort(port, server, host);
    // A server name may carry leading backslashes, as in "\\SRV"; the caller gets the bare host
    // name.
    const char* start = host;
    while (*start == '\\') ++start;
    char* copy = strdup(start);
    if (copy == nullptr) std::printf("Unable to alloc memory. [%s]\n", printer);
    return copy;
}

int ListPrinterNames(char* buffer, std::size_t size) {
    PrinterTable table;
    if (!EnumerateAll(&table)) return -1;
    // Starts at 1 for the closing terminator: the names "AB" and "C" need 1 + 3 + 2 = 6 bytes.
    std::size_t needed = 1;
    for (DWORD i = 0; i < table.count; ++i) needed += std::strlen(table.At(i)->pPrinterName) + 1;
    if (buffer == nullptr) return static_cast<int>(needed);
    // Tested before the first copy, so a list that has outgrown the buffer leaves it untouched.
    if (needed > size) return static_cast<int>(needed);
    char* at = buffer;
    for (DWORD i = 0; i < table.count; ++i) {
        const std::size_t n = std::strlen(table.At(i)->pPrinterName) + 1;
        std::memcpy(at, table.At(i)->pPrinterName, n);
        at += n;
    }
    *at = '\0';
    return 0;
}
