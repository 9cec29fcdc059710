// The stream a caller asks for, checked against the library's bounds.
#pragma once

#include <cstdint>
#include <optional>

namespace hwencode {

struct CameraRequest {
    int width = 0;
    int height = 0;
    int device = 0;  // /dev/video<device>
    int frameRate = 0;
};

// nullopt when a side is above HWENCODE_MAX_SIDE, below 2 after rounding down to even, or
// the frame rate is above HWENCODE_MAX_FRAME_RATE. Zero values take the defaults.
std::optional<CameraRequest> BoundCameraRequest(uint32_t width, uint32_t height, uint8_t device, uint8_t frameRate);

}  // namespace hwencode
