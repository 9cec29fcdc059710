/*
 * Passes each peer camera's add, remove and frame calls to the process-wide decoder registry,
 * keyed by the camera handle.
 */
#include "service/assembly/peer_camera_decoders.h"

#include <cinttypes>

#include "base/log.h"
#include "service/core/cameras/camera_decoder_registry.h"

namespace vantric::service {

// A failed add is only logged and is not reported back to the caller.
void PeerCameraDecoders::AddDecoder(uint64_t handle) {
    if (!CameraDecoderRegistry::Instance().Add(handle))
        VLOG_WARN("cameras", "camera %" PRIu64 " has no decoder: its frames are dropped", handle);
}

void PeerCameraDecoders::RemoveDecoder(uint64_t handle) { CameraDecoderRegistry::Instance().Remove(handle); }

void PeerCameraDecoders::PushFrame(uint64_t handle, std::span<const uint8_t> packet) {
    // Frames are queued by handle. Frames for a handle the registry does not hold are handled by
    // the registry's Queue.
    CameraDecoderRegistry::Instance().Queue(handle, packet);
}

}  // namespace vantric::service
