// The desktop app's question whether a camera lent by a peer has a webcam device on this PC
// (ServiceOp::CameraDeviceReady), answered by the peers' cameras: the device is made now
// when it has none. No device before the remote-desktop host made the cameras.
#pragma once

#include <atomic>

#include "service/assembly/peer_cameras.h"
#include "service/core/ports/camera_device_directory.h"

namespace vantric::service {

class PeerCameraDevices : public CameraDeviceDirectory {
public:
    // The cameras, once made; they live as long as the process.
    void Attach(PeerCameras* cameras) { cameras_.store(cameras); }
    bool DeviceReady(const CameraDeviceQuery& camera) override;

private:
    std::atomic<PeerCameras*> cameras_{nullptr};
};

}  // namespace vantric::service
