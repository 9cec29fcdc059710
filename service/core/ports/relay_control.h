// The cloud relay tunnel as the request handler, the cloud account and the remote-desktop
// host reach it. By default there is no tunnel: its state is off, starting and stopping do
// nothing and nothing can be sent.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/net/ipv4.h"

namespace vantric::service {

class RelayControl {
public:
    virtual ~RelayControl() = default;

    // The one-byte state of ServiceOp::GetRelayState (0: off).
    virtual uint8_t State() { return 0; }
    // ServiceOp::StartRelay and ServiceOp::StopRelay.
    virtual void Start() {}
    virtual void Stop() {}
    // A check-in brought the relay servers: creates the tunnel when none exists and starts it
    // with them.
    virtual void StartWithServers(const std::vector<sockaddr_in>& servers) {}
    // A signalling text for a relay peer, framed for the tunnel (kind data); false when no
    // tunnel exists.
    virtual bool Send(std::span<const uint8_t> bytes) { return false; }
};

}  // namespace vantric::service
