// The JSON texts of a peer's virtual cameras: the request that adds one and the list the
// host answers with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantric {

inline constexpr size_t kMaxListedVirtualCameras = 32;

struct VirtualCameraInfo {
    uint64_t handle = 0;
    std::string name;  // UTF-8
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const VirtualCameraInfo&) const = default;
};

// The "name", "width" and "height" of a VirtualCameraRequest; nullopt when the text is not
// JSON or lacks one of them (the handle is left 0).
std::optional<VirtualCameraInfo> ParseVirtualCameraRequest(std::string_view json);

// A compact array of at most the first 32 cameras, then "\n"; "[]\n" when there is none.
std::string BuildVirtualCameraList(std::span<const VirtualCameraInfo> cameras);
std::optional<std::vector<VirtualCameraInfo>> ParseVirtualCameraList(std::string_view json);

}  // namespace vantric
