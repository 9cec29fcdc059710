// The LAN half of the host search: the HostInfo query to every address of this machine's
// subnets on the hosts' phone port, then the answers, until the search is stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/viewer/host_records.h"
#include "app/viewer/sweep_addresses.h"

namespace vantric::viewer {

struct SweepTiming {
    int receiveTimeoutMs = 1000;  // one wait for an answer
    int waitsPerSweep = 5;        // the next sweep comes this many waits after the last one
};

struct LanSweep {
    int socket = -1;  // UDP, allowed to send to broadcast addresses
    uint16_t port = 0;
    std::vector<uint8_t> query;  // the HostInfoQuery datagram
    std::vector<Ipv4Prefix> prefixes;
    std::string ownHostId;  // answers carrying this PC's id are not reported; empty: none known
    SweepTiming timing;
};

// A HostInfo answer from `source` (network order) as a record; nullopt when the datagram is
// not one. Answers cut after the name give a zero protocol version and/or an empty id.
std::optional<LanHostRecord> ReadHostAnswer(std::span<const uint8_t> datagram, uint32_t source);

// Sweeps every prefix, reads answers for timing.waitsPerSweep waits' time (whatever arrives
// meanwhile), and sweeps again, until `stop` is set or a receive fails
// (the socket was shut down): then `stop` is set. A probe that cannot be sent to one address
// skips that address. Each reported host goes to onHost on the calling thread.
void RunLanSweep(const LanSweep& sweep, std::atomic<bool>& stop,
                 const std::function<void(const LanHostRecord&)>& onHost);

}  // namespace vantric::viewer
