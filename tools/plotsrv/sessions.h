// What plotsrv does on each of its three ports. One thread per connection.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/net/socket.h"
#include "tools/plotsrv/faults.h"
#include "tools/plotsrv/job_store.h"
#include "tools/plotsrv/settings.h"

class LiveConnections;

struct ServerContext {
    PlotsrvSettings settings;
    std::vector<Fault> faults;
    JobStore* store = nullptr;
    LiveConnections* live = nullptr;  // the connections being served
};

void ServePrintChannel(UniqueSocket s, const ServerContext& ctx);
void ServeStatusChannel(UniqueSocket s, const ServerContext& ctx);
void ServeApi(UniqueSocket s, const ServerContext& ctx);

// Reply bodies built from the settings (also used by the tests of the parsers).
std::vector<std::uint8_t> TrayReply(const PlotsrvSettings& s, std::uint32_t index);
std::vector<std::uint8_t> StatusReply(const PlotsrvSettings& s);
std::vector<std::uint8_t> SpecReply(const PlotsrvSettings& s, unsigned page);
std::vector<std::uint8_t> LpstatRecordBytes(const PlotsrvSettings& s);
