#include "service/assembly/peer_cameras.h"

#include <cinttypes>

#include "base/log.h"
#include "service/core/cameras/camera_decoder_registry.h"

namespace vantric::service {

CameraReply PeerCameras::StartPcCamera(uint64_t peerId, const PcCameraStart& start) {
    return stream_.Start(peerId, start);
}

void PeerCameras::StopPcCamera(uint64_t peerId) { stream_.StopOfPeer(peerId); }

void PeerCameras::AddDecoder(uint64_t handle) {
    if (!CameraDecoderRegistry::Instance().Add(handle))
        VLOG_WARN("cameras", "camera %" PRIu64 " has no decoder: its frames are dropped", handle);
}

void PeerCameras::RemoveDecoder(uint64_t handle) { CameraDecoderRegistry::Instance().Remove(handle); }

void PeerCameras::PushFrame(uint64_t handle, std::span<const uint8_t> packet) {
    CameraDecoderRegistry::Instance().Queue(handle, packet);
}

}  // namespace vantric::service
