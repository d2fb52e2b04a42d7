// What this room needs from the program above it. The printer lookup and
// the log facility belong to the command-line layer, which links this room;
// it installs them once at start. Without a lookup a printer name finds no
// server; without a logger the log records go nowhere (as they would with
// no log stream).
#pragma once

struct NetHooks {
    // GetPrinterServer: a host text made with malloc (released with free),
    // an empty text for the local machine, or null when the printer is unknown.
    char* (*getPrinterServer)(const char* printer) = nullptr;
    // LogMessage (level, printf format, …).
    void (*logMessage)(int level, const char* format, ...) = nullptr;
    // Sets the log stream to none (the open calls do this).
    void (*resetLogStream)() = nullptr;
};

void SetNetHooks(const NetHooks& hooks);
const NetHooks& GetNetHooks();
