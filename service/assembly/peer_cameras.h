// The peers' cameras in the service: this PC's camera streamed to one peer, and the peers'
// virtual cameras, whose packets go to their decoders in the process's decoder registry.
#pragma once

#include "libs/channel/binding/channel_binding.h"
#include "service/assembly/channel_camera_link.h"
#include "service/core/cameras/pc_camera_stream.h"
#include "service/remote/peers/peer_streams.h"

namespace vantric::service {

class PeerCameras : public PeerCameraControl {
public:
    // The library stays bound for the life of the process.
    explicit PeerCameras(const ChannelApi& api) : link_(api), stream_(PcCameraContext{&link_, {}}) {}

    CameraReply StartPcCamera(uint64_t peerId, const PcCameraStart& start) override;
    void StopPcCamera(uint64_t peerId) override;
    void AddDecoder(uint64_t handle) override;
    void RemoveDecoder(uint64_t handle) override;
    void PushFrame(uint64_t handle, std::span<const uint8_t> packet) override;

private:
    ChannelCameraLink link_;
    PcCameraStream stream_;
};

}  // namespace vantric::service
