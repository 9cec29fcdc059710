// The v4l2loopback module's devices, made and removed through its control node.
#pragma once

#include <memory>

#include "platform/webcam/webcam_devices.h"

namespace vantric::platform {

inline constexpr char kV4l2LoopbackControl[] = "/dev/v4l2loopback";

// nullptr when the control node cannot be opened (module not loaded, or too old to make
// devices on request).
std::unique_ptr<WebcamDevices> OpenV4l2Loopback();

}  // namespace vantric::platform
