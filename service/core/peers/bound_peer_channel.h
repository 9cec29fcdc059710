// A remote peer's data channel through the exports of the bound data-channel library.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "libs/channel/binding/channel_binding.h"
#include "service/core/peers/peer_channel.h"

namespace vantric::service {

// How often the buffered amount is asked for while waiting, when the library cannot wait.
inline constexpr std::chrono::milliseconds kBufferedPollInterval{2};

class BoundPeerChannel : public PeerChannel {
public:
    // The library stays bound for the life of the process. `user` names the part that sends
    // on the channel in the warning when the library cannot tell it of a lost peer.
    BoundPeerChannel(const ChannelApi& api, std::string user) : api_(api), user_(std::move(user)) {}

    int Send(uint64_t peerId, std::span<const uint8_t> message) override;
    bool IsOpen(uint64_t peerId) override;
    uint64_t BufferedAmount(uint64_t peerId) override;
    bool WaitBufferedAtMost(uint64_t peerId, uint64_t threshold, std::chrono::milliseconds timeout) override;
    uint64_t RecentRoundTrip(uint64_t peerId) override;
    void AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) override;
    void RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) override;
    void Broadcast(std::span<const uint8_t> message) override;
    void Disconnect(uint64_t peerId) override;
    size_t ConnectedPeerCount() override;
    std::string PeersInfo(size_t capacity) override;
    std::optional<uint64_t> PeerOfCamera(uint64_t cameraHandle) override;

private:
    const ChannelApi& api_;
    const std::string user_;
};

}  // namespace vantric::service
