// The peers' cameras in the service: this PC's camera streamed to one peer, and the peers'
// virtual cameras, whose packets go to their decoders in the process's decoder registry and
// whose pictures feed their webcams where v4l2loopback makes devices.
#pragma once

#include <memory>
#include <string_view>

#include "libs/channel/binding/channel_binding.h"
#include "platform/webcam/webcam_devices.h"
#include "service/core/cameras/pc_camera_stream.h"
#include "service/core/cameras/virtual_webcams.h"
#include "service/core/peers/bound_peer_channel.h"
#include "service/remote/peers/peer_streams.h"

namespace vantric::service {

class PeerCameras : public PeerCameraControl {
public:
    // The library stays bound for the life of the process. `devices` null: no webcam module
    // on this PC, the pictures stay in the cameras' sections.
    PeerCameras(const ChannelApi& api, std::unique_ptr<platform::WebcamDevices> devices);

    CameraReply StartPcCamera(uint64_t peerId, const PcCameraStart& start) override;
    void StopPcCamera(uint64_t peerId) override;
    void AddDecoder(uint64_t handle, std::string_view name) override;
    void RemoveDecoder(uint64_t handle) override;
    void PushFrame(uint64_t handle, std::span<const uint8_t> packet) override;

    // The desktop app's question before it reports a virtual camera as made: true when the
    // camera has a webcam device (made now when it has none).
    bool MakeWebcam(uint64_t handle, std::string_view name) { return webcams_.MakeDevice(handle, name); }

private:
    const ChannelApi& api_;
    BoundPeerChannel link_;
    PcCameraStream stream_;
    VirtualWebcams webcams_;
};

}  // namespace vantric::service
