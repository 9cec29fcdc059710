// The virtual cameras the service asked for (AppMsg CreateVirtualCamera and
// DestroyVirtualCamera). Handles come from a counter, never from addresses, so a late
// removal can never reach a later camera.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/shell/camera_backend.h"

namespace vantric::app {

// Sides and rates a camera may have.
inline constexpr uint32_t kMinCameraSide = 16;
inline constexpr uint32_t kMaxCameraWidth = 7680;
inline constexpr uint32_t kMaxCameraHeight = 4320;
inline constexpr uint32_t kMaxCameraFrameRate = 240;
inline constexpr uint32_t kDefaultCameraFrameRate = 30;
inline constexpr uint32_t kDefaultCameraBitrate = 4000000;

// The request's JSON ({"name","width","height"[,"frameRate"][,"bitrate"]}), or nullopt when
// a member is missing, of the wrong kind or out of range. The handle is left 0.
std::optional<VirtualCameraSpec> ParseVirtualCameraRequest(std::string_view json);

class VirtualCameras {
public:
    explicit VirtualCameras(CameraBackend& backend) : backend_(backend) {}

    // The new camera's handle, or 0 when the request is unusable or the backend refused.
    uint64_t Create(std::string_view requestJson);
    // Removes the camera; an unknown handle changes nothing.
    void Destroy(uint64_t handle);
    std::vector<uint64_t> Handles() const;

private:
    CameraBackend& backend_;
    mutable std::mutex lock_;
    uint64_t lastHandle_ = 0;
    std::vector<uint64_t> cameras_;
};

}  // namespace vantric::app
