// The sound streams' way to a peer: the data-channel library as the service binds it.
#pragma once

#include <cstdint>

#include "channel/channel.h"

namespace vantric::service {

class AudioPeerLink {
public:
    virtual ~AudioPeerLink() = default;
    // 0 when the message was handed to the peer's data channel.
    virtual int SendToPeer(uint64_t peerId, const uint8_t* message, uint32_t length) = 0;
    virtual void AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) = 0;
    virtual void RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) = 0;
};

}  // namespace vantric::service
