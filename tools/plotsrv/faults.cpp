/*
 * Turns texts such as "short@lpstat:40" into faults and finds the one that applies at a place.
 * ParseFault takes the number off the end, then the place, and looks up what is left in the two
 * tables; an unknown word yields no fault. FindFault searches a list of such faults, where the
 * earlier entry wins.
 */
#include "tools/plotsrv/faults.h"

#include <cstdlib>
#include <utility>

namespace {

constexpr std::pair<const char*, FaultKind> kKinds[] = {
    {"refuse", FaultKind::kRefuse},      {"busy", FaultKind::kBusy},
    {"error", FaultKind::kError},        {"close", FaultKind::kClose},
    {"stop-reading", FaultKind::kStopReading}, {"slow", FaultKind::kSlow},
    {"too-large", FaultKind::kTooLarge}, {"wrong-code", FaultKind::kWrongCode},
    {"short", FaultKind::kShort},
};

// kAny has no name here, so it cannot be asked for by text; it comes only from a slow fault
// without a place.
constexpr std::pair<const char*, FaultPlace> kPlaces[] = {
    {"connect", FaultPlace::kConnect}, {"open", FaultPlace::kOpen},        {"jobdoc", FaultPlace::kJobDoc},
    {"data", FaultPlace::kData},       {"end", FaultPlace::kEnd},          {"tray-count", FaultPlace::kTrayCount},
    {"tray", FaultPlace::kTray},       {"status", FaultPlace::kStatus},    {"spec", FaultPlace::kSpec},
    {"spec2", FaultPlace::kSpec2},     {"bye", FaultPlace::kBye},          {"api-open", FaultPlace::kApiOpen},
    {"lpstat", FaultPlace::kLpstat},   {"api-end", FaultPlace::kApiEnd},
};

template <typename T, std::size_t N>
std::optional<T> Lookup(const std::pair<const char*, T> (&table)[N], const std::string& name) {
    for (const auto& [text, value] : table)
        if (name == text) return value;
    return std::nullopt;
}

}  // namespace

std::optional<Fault> ParseFault(const std::string& text) {
    std::string rest = text;
    long arg = -1;
    // All that follows the first colon must be one number, so "close@data:1:2" is refused.
    if (const auto colon = rest.find(':'); colon != std::string::npos) {
        const std::string number = rest.substr(colon + 1);
        char* end = nullptr;
        arg = std::strtol(number.c_str(), &end, 10);
        // A negative number is refused because -1 already means that none was given.
        if (number.empty() || *end != '\0' || arg < 0) return std::nullopt;
        rest.resize(colon);
    }
    std::string where;
    if (const auto at = rest.find('@'); at != std::string::npos) {
        where = rest.substr(at + 1);
        rest.resize(at);
    }
    const auto kind = Lookup(kKinds, rest);
    if (!kind) return std::nullopt;
    if (where.empty()) {
        // "slow:250" delays at every place, but "close" alone is refused, since it does not say
        // where to act.
        if (*kind != FaultKind::kSlow) return std::nullopt;
        return Fault{*kind, FaultPlace::kAny, arg};
    }
    const auto place = Lookup(kPlaces, where);
    if (!place) return std::nullopt;
    return Fault{*kind, *place, arg};
}

// The result points into faults and is valid only while that list is unchanged. The slow flag
// splits the search, so a slow fault cannot hide another kind at the same place.
const Fault* FindFault(const std::vector<Fault>& faults, FaultPlace place, bool slow) {
    for (const Fault& f : faults) {
        if ((f.kind == FaultKind::kSlow) != slow) continue;
        if (f.place == place || (slow && f.place == FaultPlace::kAny)) return &f;
    }
    return nullptr;
}
