// This PC's camera stream's way to its peer: the exports of the bound data-channel library.
#pragma once

#include "libs/channel/binding/channel_binding.h"
#include "service/core/cameras/camera_peer_link.h"

namespace vantric::service {

class ChannelCameraLink : public CameraPeerLink {
public:
    // The library stays bound for the life of the process.
    explicit ChannelCameraLink(const ChannelApi& api) : api_(api) {}

    int SendToPeer(uint64_t peerId, const uint8_t* message, uint32_t length) override;
    void AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) override;
    void RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) override;

private:
    const ChannelApi& api_;
};

}  // namespace vantric::service
