// The sound streams' way to their peer: the exports of the bound data-channel library.
#pragma once

#include "libs/channel/binding/channel_binding.h"
#include "service/core/audio/audio_peer_link.h"

namespace vantric::service {

class ChannelAudioLink : public AudioPeerLink {
public:
    // The library stays bound for the life of the process.
    explicit ChannelAudioLink(const ChannelApi& api) : api_(api) {}

    int SendToPeer(uint64_t peerId, const uint8_t* message, uint32_t length) override;
    void AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) override;
    void RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) override;

private:
    const ChannelApi& api_;
};

}  // namespace vantric::service
