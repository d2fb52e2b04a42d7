// The device URIs of the printer application's printers:
//   vyr://HOST[:PORT]/PRINTER  a printer of the print server on HOST (PORT:
//                              its print channel, else VYR_PORT_PRINT or 7236)
//   vyr:///PRINTER             a printer whose server the printer lookup finds
// PRINTER is percent-encoded where it has to be.
#pragma once

#include <string>

inline constexpr const char* kPlotterScheme = "vyr";

struct PlotterTarget {
    std::string host;         // empty: the printer lookup finds the server
    unsigned short port = 0;  // 0: the default print channel
    std::string printer;
};

// False (why in *error) for a URI of another scheme, a bad port or no printer.
bool ParsePlotterUri(const char* uri, PlotterTarget* out, std::string* error);
std::string PlotterUri(const PlotterTarget& target);
