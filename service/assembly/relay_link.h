// The relay tunnel as the service runs it: made at its first start and kept, keyed by the
// cloud account's connection record, gated by the settings and the phone-traffic switch,
// feeding the data-channel library, and reporting its states to the desktop app and the UI
// program.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "service/core/ports/relay_control.h"
#include "service/core/relay/relay_tunnel.h"

namespace vantric::service {

struct ServiceRuntime;
class CloudAccount;

class RelayLink : public RelayTunnelHost, public RelayControl {
public:
    RelayLink(ServiceRuntime& runtime, const std::atomic<CloudAccount*>& cloud);
    ~RelayLink() override;

    // ServiceOp::GetRelayState: 0 without a tunnel.
    uint8_t State() override;
    // ServiceOp::StartRelay: the servers of the last check-in.
    void Start() override;
    // ServiceOp::StopRelay and log-out: stops the tunnel when one exists.
    void Stop() override;
    // A check-in brought relay servers: makes the tunnel when none exists and starts it.
    void StartWithServers(const std::vector<sockaddr_in>& servers) override;
    // The signalling of a relay peer ([u32 id][text]) as one Data packet; false when no
    // tunnel exists or it was not sent.
    bool Send(std::span<const uint8_t> bytes) override;

    std::optional<RelayKeys> Keys() override;
    bool RemoteConnectionsAllowed() override;
    bool PhoneTrafficEnabled() override;
    uint32_t LocalIpv4() override;
    void DeliverSignal(uint64_t peerId, std::string_view text) override;
    void LinkStateChanged(RelayLinkState state) override;

private:
    RelayTunnel* Tunnel();

    ServiceRuntime& rt_;
    const std::atomic<CloudAccount*>& cloud_;
    std::mutex makeLock_;
    std::unique_ptr<RelayTunnel> tunnelOwner_;
    std::atomic<RelayTunnel*> tunnel_{nullptr};
};

}  // namespace vantric::service
