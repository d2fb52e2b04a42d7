/*
 * Looks each port up in the environment on every call, keeping nothing between calls.
 */
#include "platform/net/ports.h"

#include <cstdlib>
#include <string>

#include "platform/base/environment.h"

namespace {

unsigned short PortFromEnv(const char* name, unsigned short fallback) {
    const auto value = GetEnv(name);
    if (!value || value->empty()) return fallback;
    char* end = nullptr;
    const unsigned long v = std::strtoul(value->c_str(), &end, 10);
    // Parsing stops at the first non-digit, so "80x" gives the fallback; 65536 is refused before
    // the cast could wrap it to 0.
    if (*end != '\0' || v == 0 || v > 65535) return fallback;
    return static_cast<unsigned short>(v);
}

}  // namespace

unsigned short PortStatus() { return PortFromEnv("VYR_PORT_STATUS", kDefaultPortStatus); }
unsigned short PortPrint() { return PortFromEnv("VYR_PORT_PRINT", kDefaultPortPrint); }
unsigned short PortApi() { return PortFromEnv("VYR_PORT_API", kDefaultPortApi); }
