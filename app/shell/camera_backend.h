// Where a virtual camera lent by a remote peer becomes a camera of this PC. Results are
// HRESULT-shaped: 0 on success.
#pragma once

#include <cstdint>
#include <string>

namespace vantric::app {

inline constexpr int32_t kCameraOk = 0;
inline constexpr int32_t kCameraNoCamera = static_cast<int32_t>(0x80004003);     // E_POINTER
inline constexpr int32_t kCameraUnavailable = static_cast<int32_t>(0x8007007F);  // ERROR_PROC_NOT_FOUND

struct VirtualCameraSpec {
    uint64_t handle = 0;  // names the camera's frame section
    std::u16string name;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameRate = 0;
    uint32_t bitrate = 0;
};

class CameraBackend {
public:
    virtual ~CameraBackend() = default;
    // Makes the camera known to the desktop; kCameraUnavailable when it cannot exist here.
    virtual int32_t Register(const VirtualCameraSpec& camera) = 0;
    // Removes a registered camera.
    virtual int32_t Unregister(uint64_t handle) = 0;
};

}  // namespace vantric::app
