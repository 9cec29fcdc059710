// The video devices (v4l2loopback) through which a camera lent by a remote peer becomes a
// camera of this PC; the service owns them, since making one needs root. The desktop app asks
// before it reports a virtual camera as made (ServiceOp::CameraDeviceReady). By default
// there are none.
#pragma once

#include "common/protocol/camera_device_query.h"

namespace vantric::service {

class CameraDeviceDirectory {
public:
    virtual ~CameraDeviceDirectory() = default;
    // Whether a device carries this camera's frames; the directory may make it now.
    virtual bool DeviceReady(const CameraDeviceQuery& camera) { return false; }
};

}  // namespace vantric::service
