// Faults that plotsrv injects for tests: "--fault KIND@WHERE[:N]".
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class FaultKind {
    kRefuse,       // the request is refused (packet: sub-code 00; API: status EE; at connect: closed at once)
    kBusy,         // API: status F3
    kError,        // API status request: E0; end of job: not accepted
    kClose,        // the connection is closed instead of the reply (at data: after N bytes)
    kStopReading,  // the server stops reading (at data: after N bytes) until the peer goes away
    kSlow,         // the reply waits N ms
    kTooLarge,     // the reply announces a body longer than a packet may be
    kWrongCode,    // the reply has another command code (API: another status)
    kShort,        // the reply stops after N bytes (default: half) and the connection closes
};

enum class FaultPlace {
    kAny,       // only for slow: every reply
    kConnect,
    kOpen,      // print channel 10 00
    kJobDoc,    // print channel 30 A0
    kData,      // print channel 20 / API 11 F5
    kEnd,       // print channel 11 00
    kTrayCount, // status channel 1A, index 0
    kTray,      // status channel 1A, index >= 1 (N: only that index)
    kStatus,    // status channel 19
    kSpec,      // status channel 30, page 0
    kSpec2,     // status channel 30, later pages
    kBye,       // status channel 41
    kApiOpen,   // API 04 00
    kLpstat,    // API 19 00 (short: the 4632-byte record)
    kApiEnd,    // API 11 F6
};

struct Fault {
    FaultKind kind;
    FaultPlace place;
    long arg = -1;  // -1: not given
};

std::optional<Fault> ParseFault(const std::string& text);
// The first fault for place (kSlow faults match any place when theirs is kAny).
const Fault* FindFault(const std::vector<Fault>& faults, FaultPlace place, bool slow = false);
