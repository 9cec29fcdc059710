/*
 * Registers a virtual camera by asking the service whether its video device is ready, sending the
 * camera's handle, size, frame rate and name. Unregistering sends nothing.
 */
#include "app/shell/service_camera_backend.h"

#include "app/shell/service_link.h"
#include "base/log.h"
#include "common/protocol/camera_device_query.h"

namespace vantric::app {

int32_t ServiceCameraBackend::Register(const VirtualCameraSpec& camera) {
    CameraDeviceQuery query;
    query.handle = camera.handle;
    query.width = camera.width;
    query.height = camera.height;
    query.frameRate = camera.frameRate;
    query.name = camera.name;
    const std::optional<std::vector<uint8_t>> reply =
        service_.Request(ServiceOp::CameraDeviceReady, BuildCameraDeviceQuery(query), 1);
    // Only a one-byte reply equal to kCameraDeviceReady counts. A failed request, another byte or
    // another reply size all give kCameraUnavailable.
    if (reply && reply->size() == 1 && (*reply)[0] == kCameraDeviceReady) return kCameraOk;
    VLOG_WARN("camera", "no video device for virtual camera %llu", static_cast<unsigned long long>(camera.handle));
    return kCameraUnavailable;
}

int32_t ServiceCameraBackend::Unregister(uint64_t) { return kCameraOk; }

}  // namespace vantric::app
