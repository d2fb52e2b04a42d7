/*
 * Fetches texts from the current resource module and hands out a printf format only when its
 * conversions are the ones the caller expects. The text is reduced to a list of conversions, which
 * is compared as a plain string.
 */
#include "scanlib/frame/resource_text.h"

#include <string_view>

#include "platform/resource/resource.h"

std::string LoadResourceText(UINT id) {
    char buf[1024];
    return LoadString(GetCurrentResourceModule(), id, buf, sizeof buf) > 0 ? std::string(buf) : std::string();
}

namespace {

// The conversions of a printf format, separated by blanks ("%5.2f" → "f",
// "%lu" → "lu"); "%%" is none. Returns false for a '*' width or a dangling %.
bool Conversions(const std::string& format, std::string& out) {
    // "%-5ld of %s, 10%%" gives "ld s": flags, width and precision are skipped, length letters
    // stay.
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i >= format.size()) return false;
        if (format[i] == '%') continue;
        while (i < format.size() && std::string_view("-+ #0123456789.").find(format[i]) != std::string_view::npos) ++i;
        std::string conv;
        while (i < format.size() && std::string_view("hljzt").find(format[i]) != std::string_view::npos)
            conv += format[i++];
        // A '*' would take an int argument of its own, which the list can't show.
        if (i >= format.size() || format[i] == '*') return false;
        conv += format[i];
        if (!out.empty()) out += ' ';
        out += conv;
    }
    return true;
}

}  // namespace

std::string LoadResourceFormat(UINT id, const char* conversions) {
    const std::string format = LoadResourceText(id);
    std::string found;
    if (!Conversions(format, found) || found != conversions) return std::string();
    return format;
}
