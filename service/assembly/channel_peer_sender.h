// Bytes to one remote peer through the bound data-channel library.
#pragma once

#include "libs/channel/binding/channel_binding.h"
#include "service/core/input/peer_sender.h"

namespace vantric::service {

class ChannelPeerSender : public PeerSender {
public:
    // The library stays bound for the life of the process.
    explicit ChannelPeerSender(const ChannelApi& api) : api_(api) {}

    void SendToPeer(uint64_t peerId, std::span<const uint8_t> bytes) override {
        api_.sendToDataChannel(peerId, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

private:
    const ChannelApi& api_;
};

}  // namespace vantric::service
