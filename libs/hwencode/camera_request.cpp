/*
 * Fills zero arguments with the defaults, rejects values above the bounds before rounding, then
 * rounds sides down to even: 641 × 1 becomes 640 × 0 and is refused.
 */
#include "camera_request.h"

#include "hwencode/hwencode.h"

namespace hwencode {

std::optional<CameraRequest> BoundCameraRequest(uint32_t width, uint32_t height, uint8_t device, uint8_t frameRate) {
    if (width == 0) width = HWENCODE_DEFAULT_WIDTH;
    if (height == 0) height = HWENCODE_DEFAULT_HEIGHT;
    if (frameRate == 0) frameRate = HWENCODE_DEFAULT_FRAME_RATE;
    if (width > HWENCODE_MAX_SIDE || height > HWENCODE_MAX_SIDE || frameRate > HWENCODE_MAX_FRAME_RATE)
        return std::nullopt;
    width &= ~1u;
    height &= ~1u;
    if (width == 0 || height == 0) return std::nullopt;
    return CameraRequest{static_cast<int>(width), static_cast<int>(height), device, frameRate};
}

}  // namespace hwencode
