// What the tests of this room share: a printer lookup that finds the local
// plotsrv, and the bytes of a reply or request.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "submit/net/net_hooks.h"

// "Plotter" and every name beginning with it is served on this machine.
inline char* LocalLookup(const char* printer) {
    if (printer == nullptr || std::strncmp(printer, "Plotter", 7) != 0) return nullptr;
    return strdup("127.0.0.1");
}

inline void InstallLocalLookup() {
    NetHooks hooks;
    hooks.getPrinterServer = LocalLookup;
    SetNetHooks(hooks);
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}
