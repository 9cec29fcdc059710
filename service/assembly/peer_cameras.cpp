/*
 * Routes the peers' camera work. Starting and stopping this PC's camera stream go to the stream
 * object. Each virtual camera's decoder is added to and removed from the process-wide decoder
 * registry, and its packets are queued there. A webcam device is made and fed only once the
 * decoder was added. The webcams call back here to ask the camera's owning peer to start or stop
 * sending.
 */
#include "service/assembly/peer_cameras.h"

#include <cinttypes>

#include "base/log.h"
#include "service/core/cameras/camera_decoder_registry.h"

namespace vantric::service {
namespace {

// The peer that owns the camera is asked to start or stop sending it (03 09 / 03 0A).
void AskCameraOwner(const ChannelApi& api, uint64_t handle, bool send) {
    // If either callback is missing, or the handle maps to no peer, nothing is sent.
    if (!api.getPeerFromVCameraHandle || !api.sendToDataChannel) return;
    RtcPeer* peer = api.getPeerFromVCameraHandle(handle);
    if (!peer) return;
    const uint8_t message[] = {
        static_cast<uint8_t>(HostToPeerMsg::CameraReply),
        static_cast<uint8_t>(send ? CameraReply::VirtualCameraStart : CameraReply::VirtualCameraStop)};
    api.sendToDataChannel(peer->peerId, message, sizeof message);
}

}  // namespace

PeerCameras::PeerCameras(const ChannelApi& api, std::unique_ptr<platform::WebcamDevices> devices)
    : api_(api),
      link_(api, "this PC's camera stream"),
      stream_(PcCameraContext{&link_, {}}),
      webcams_(std::move(devices), [this](uint64_t handle, bool send) { AskCameraOwner(api_, handle, send); }) {}

CameraReply PeerCameras::StartPcCamera(uint64_t peerId, const PcCameraStart& start) {
    return stream_.Start(peerId, start);
}

void PeerCameras::StopPcCamera(uint64_t peerId) { stream_.StopOfPeer(peerId); }

void PeerCameras::AddDecoder(uint64_t handle, std::string_view name) {
    if (!CameraDecoderRegistry::Instance().Add(handle)) {
        VLOG_WARN("cameras", "camera %" PRIu64 " has no decoder: its frames are dropped", handle);
        return;
    }
    if (webcams_.MakeDevice(handle, name)) webcams_.StartFeeding(handle);
}

void PeerCameras::RemoveDecoder(uint64_t handle) {
    // The webcam is removed before the decoder, the reverse of the order in which AddDecoder makes
    // them.
    webcams_.Remove(handle);
    CameraDecoderRegistry::Instance().Remove(handle);
}

void PeerCameras::PushFrame(uint64_t handle, std::span<const uint8_t> packet) {
    CameraDecoderRegistry::Instance().Queue(handle, packet);
}

}  // namespace vantric::service
