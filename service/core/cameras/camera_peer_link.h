// This PC's camera stream's way to its peer: the data-channel library as the service binds it.
#pragma once

#include <cstdint>

#include "channel/channel.h"

namespace vantric::service {

class CameraPeerLink {
public:
    virtual ~CameraPeerLink() = default;
    // 0 when the message was handed to the peer's data channel.
    virtual int SendToPeer(uint64_t peerId, const uint8_t* message, uint32_t length) = 0;
    virtual void AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) = 0;
    virtual void RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) = 0;
};

}  // namespace vantric::service
