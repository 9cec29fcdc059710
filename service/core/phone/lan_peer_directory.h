// The LAN remote-desktop viewers that said hello on the phone port, as the remote-desktop
// host reaches them for their signalling and its peer watcher. By default there is none:
// no address is found, nothing is sent and nothing is kept.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/net/ipv4.h"

namespace vantric::service {

class LanPeerDirectory {
public:
    virtual ~LanPeerDirectory() = default;

    // The address of the LAN viewer whose record carries this peer id (the last match).
    virtual std::optional<sockaddr_in> LanPeerAddress(uint64_t peerId) { return std::nullopt; }
    // Sends a datagram from the phone transport's send socket; false when it was not sent.
    virtual bool SendLanDatagram(const sockaddr_in& to, std::span<const uint8_t> datagram) { return false; }
    virtual size_t LanPeerCount() { return 0; }
    // Removes every record that fails `keep` (given its peer id and when its hello came).
    using RecordFilter = std::function<bool(uint64_t peerId, std::chrono::steady_clock::time_point registered)>;
    virtual void PruneLanPeers(const RecordFilter& keep) {}
};

}  // namespace vantric::service
