#include "app/viewer/lan_host_sweep.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/log.h"
#include "common/peer/discovery_messages.h"
#include "platform/net/ipv4.h"

namespace vantric::viewer {
namespace {

constexpr const char* kLog = "host search";
// Larger than the longest HostInfo (3 + 254 + 4 + 32 bytes); a longer datagram is cut and dropped.
constexpr size_t kAnswerCapacity = 512;

void SweepOnce(const LanSweep& sweep, const std::atomic<bool>& stop) {
    size_t failed = 0;
    int lastError = 0;
    for (const Ipv4Prefix& prefix : sweep.prefixes) {
        if (stop.load()) return;
        for (const uint32_t address : SweepAddresses(prefix)) {
            platform::Ipv4Address to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(sweep.port);
            to.sin_addr.s_addr = address;
            // One unreachable or refused address (no route, a firewall) must not end the search.
            if (const int error = platform::SendDatagram(sweep.socket, sweep.query.data(), sweep.query.size(), to)) {
                ++failed;
                lastError = error;
            }
        }
    }
    if (failed > 0) VLOG_DEBUG(kLog, "%zu probes were not sent (last: %s)", failed, strerror(lastError));
}

}  // namespace

std::optional<LanHostRecord> ReadHostAnswer(std::span<const uint8_t> datagram, uint32_t source) {
    if (datagram.empty() || datagram[0] != static_cast<uint8_t>(DiscoveryMsg::HostInfo)) return std::nullopt;
    const std::optional<HostInfo> info = ParseHostInfoAnswer(datagram.subspan(1));
    if (!info) return std::nullopt;
    LanHostRecord host;
    host.ipv4 = source;
    host.protocolVersion = info->protocolVersion;
    host.name = info->hostName;
    host.hostId = info->hardwareId;
    return host;
}

void RunLanSweep(const LanSweep& sweep, std::atomic<bool>& stop,
                 const std::function<void(const LanHostRecord&)>& onHost) {
    if (const int error = platform::SetReceiveTimeout(sweep.socket, sweep.timing.receiveTimeoutMs))
        VLOG_WARN(kLog, "the answer time-out cannot be set: %s", strerror(error));
    uint8_t answer[kAnswerCapacity];
    const auto window = std::chrono::milliseconds(sweep.timing.receiveTimeoutMs) * sweep.timing.waitsPerSweep;
    while (!stop.load()) {
        SweepOnce(sweep, stop);
        // The next sweep comes on time whatever arrives meanwhile: a device that keeps
        // sending to this socket must not hold the search at one sweep.
        const auto nextSweep = std::chrono::steady_clock::now() + window;
        while (std::chrono::steady_clock::now() < nextSweep) {
            if (stop.load()) return;
            size_t length = 0;
            platform::Ipv4Address from{};
            const int error = platform::ReceiveDatagram(sweep.socket, answer, sizeof answer, length, from);
            if (error == EAGAIN || error == ECONNREFUSED) continue;
            if (error != 0) {
                if (error != ESHUTDOWN) VLOG_WARN(kLog, "receiving answers failed: %s", strerror(error));
                stop = true;
                return;
            }
            if (length > sizeof answer) continue;  // cut: its id would be lost
            const std::optional<LanHostRecord> host =
                ReadHostAnswer(std::span<const uint8_t>(answer, length), from.sin_addr.s_addr);
            if (!host) continue;
            if (!sweep.ownHostId.empty() && host->hostId == sweep.ownHostId) continue;  // this PC's own service
            onHost(*host);
        }
    }
}

}  // namespace vantric::viewer
