/*
 * Answers whether a peer's camera has a webcam device by asking the attached cameras; the answer
 * is false until cameras are attached.
 */
#include "service/assembly/peer_camera_devices.h"

#include "base/utf16.h"

namespace vantric::service {

bool PeerCameraDevices::DeviceReady(const CameraDeviceQuery& camera) {
    PeerCameras* cameras = cameras_.load();
    return cameras && cameras->MakeWebcam(camera.handle, Utf16ToUtf8(camera.name));
}

}  // namespace vantric::service
