// The cameras of this PC on Linux are v4l2loopback devices, which only the service (root)
// can make: a camera is registered when the service reports that its device is there.
#pragma once

#include "app/shell/camera_backend.h"

namespace vantric::app {

class ServiceLink;

class ServiceCameraBackend : public CameraBackend {
public:
    explicit ServiceCameraBackend(ServiceLink& service) : service_(service) {}

    // kCameraUnavailable when the service has no device for the camera (or cannot be asked).
    int32_t Register(const VirtualCameraSpec& camera) override;
    // The service removes the device with the camera's stream; nothing is asked here.
    int32_t Unregister(uint64_t handle) override;

private:
    ServiceLink& service_;
};

}  // namespace vantric::app
