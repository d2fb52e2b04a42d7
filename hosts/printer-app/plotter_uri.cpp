#include "hosts/printer-app/plotter_uri.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unescape(const std::string& in, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out->push_back(in[i]);
            continue;
        }
        const int hi = i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
        const int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

}  // namespace

bool ParsePlotterUri(const char* uri, PlotterTarget* out, std::string* error) {
    const std::string prefix = std::string(kPlotterScheme) + "://";
    if (!uri || std::strncmp(uri, prefix.c_str(), prefix.size()) != 0) {
        *error = "not a vyr:// device URI";
        return false;
    }
    const std::string rest = uri + prefix.size();
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        *error = "the device URI names no printer (vyr://HOST/PRINTER)";
        return false;
    }
    std::string authority = rest.substr(0, slash);
    PlotterTarget t;
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string::npos) {
        const std::string digits = authority.substr(colon + 1);
        unsigned long port = 0;
        bool good = !digits.empty() && digits.size() <= 5;
        for (char c : digits) good = good && std::isdigit(static_cast<unsigned char>(c));
        if (good) port = std::stoul(digits);
        if (!good || port < 1 || port > 65535) {
            *error = "the device URI's port is not a number from 1 to 65535";
            return false;
        }
        t.port = static_cast<unsigned short>(port);
        authority.resize(colon);
    }
    t.host = authority;
    if (!Unescape(rest.substr(slash + 1), &t.printer) || t.printer.empty() ||
        t.printer.find('/') != std::string::npos) {
        *error = "the device URI names no printer (vyr://HOST/PRINTER)";
        return false;
    }
    *out = t;
    return true;
}

std::string PlotterUri(const PlotterTarget& target) {
    std::string uri = std::string(kPlotterScheme) + "://" + target.host;
    if (target.port) uri += ":" + std::to_string(target.port);
    uri += '/';
    for (unsigned char c : target.printer) {
        if (std::isalnum(c) || std::strchr("-._~", c)) {
            uri.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}
