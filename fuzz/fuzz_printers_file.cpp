// Printers file: any bytes give a list of printers with non-empty names,
// none repeated.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/spool/printer_list.h"

// Parses the bytes as a printers file and traps on the first entry that breaks a rule on its name
// or server.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::set<std::string> seen;
    for (const PrinterEntry& e : ParsePrintersText(text)) {
        std::string folded = e.name;
        // Folding makes "LP1" and "lp1" a repeat; the unsigned char cast keeps bytes above 0x7F
        // valid for tolower.
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (e.name.empty() || !seen.insert(folded).second) __builtin_trap();
        // connection must be true exactly when server is non-empty.
        if (e.connection != !e.server.empty()) __builtin_trap();
    }
    return 0;
}
