#include "submit/net/net_hooks.h"

#include <cstdarg>
#include <cstdio>

#include "submit/net/net_log.h"

namespace {
NetHooks g_netHooks;
}

void SetNetHooks(const NetHooks& hooks) { g_netHooks = hooks; }
const NetHooks& GetNetHooks() { return g_netHooks; }

void NetLog(int level, const char* format, ...) {
    if (!g_netHooks.logMessage) return;
    // The log record is at most 512 bytes; a text longer than that would be cut there anyway.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_netHooks.logMessage(level, "%s", text);
}

void NetResetLogStream() {
    if (g_netHooks.resetLogStream) g_netHooks.resetLogStream();
}

char* NetGetPrinterServer(const char* printer) {
    if (!g_netHooks.getPrinterServer || printer == nullptr) return nullptr;
    return g_netHooks.getPrinterServer(printer);
}
