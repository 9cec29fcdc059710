/*
 * Turns a JSON camera request into a checked VirtualCameraSpec and keeps the handles of the
 * cameras the backend accepted. Create parses the request, takes the next counter value as the
 * handle, registers with the backend, and only then lists the handle. Destroy delists the handle
 * before unregistering it, and Handles returns a copy of the list. The mutex guards only the
 * counter and the list, never a backend call.
 */
#include "app/shell/virtual_cameras.h"

#include <algorithm>

#include "base/json_util.h"
#include "base/log.h"
#include "base/utf16.h"

namespace vantric::app {
namespace {

constexpr size_t kMaxCameraNameChars = 255;

bool Within(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

// An integer member, or nullopt when absent, not an integer or negative beyond range.
std::optional<int64_t> IntMember(const Json::Value& object, const char* name) {
    const Json::Value& v = object[name];
    if (!v.isIntegral()) return std::nullopt;
    // Integral values too large for int64 give nullopt, so they are refused like a missing member.
    return v.isInt64() ? std::optional<int64_t>(v.asInt64()) : std::nullopt;
}

}  // namespace

std::optional<VirtualCameraSpec> ParseVirtualCameraRequest(std::string_view json) {
    const std::optional<Json::Value> root = ParseJson(json);
    if (!root || !root->isObject() || !(*root)["name"].isString()) return std::nullopt;
    const std::optional<int64_t> width = IntMember(*root, "width");
    const std::optional<int64_t> height = IntMember(*root, "height");
    if (!width || !height) return std::nullopt;
    // An absent frameRate or bitrate takes the default. One that is present but not an integer
    // makes the request fail.
    std::optional<int64_t> frameRate = kDefaultCameraFrameRate;
    if (root->isMember("frameRate")) frameRate = IntMember(*root, "frameRate");
    std::optional<int64_t> bitrate = kDefaultCameraBitrate;
    if (root->isMember("bitrate")) bitrate = IntMember(*root, "bitrate");
    // Even sides within what a camera frame section holds, a rate a camera can run at.
    if (!frameRate || !bitrate || !Within(*width, kMinCameraSide, kMaxCameraWidth) ||
        !Within(*height, kMinCameraSide, kMaxCameraHeight) || *width % 2 != 0 || *height % 2 != 0 ||
        !Within(*frameRate, 1, kMaxCameraFrameRate) || !Within(*bitrate, 1, UINT32_MAX))
        return std::nullopt;
    // Reached only with checked values, for example 1920x1080 at the defaults. A 1921 width (odd)
    // or an 8 height (under 16) has already returned nullopt, so every cast below fits uint32_t.
    VirtualCameraSpec spec;
    // The name is cut by Utf16Prefix to kMaxCameraNameChars (255).
    spec.name = std::u16string(Utf16Prefix(Utf8ToUtf16((*root)["name"].asString()), kMaxCameraNameChars));
    spec.width = static_cast<uint32_t>(*width);
    spec.height = static_cast<uint32_t>(*height);
    spec.frameRate = static_cast<uint32_t>(*frameRate);
    spec.bitrate = static_cast<uint32_t>(*bitrate);
    return spec;
}

uint64_t VirtualCameras::Create(std::string_view requestJson) {
    std::optional<VirtualCameraSpec> spec = ParseVirtualCameraRequest(requestJson);
    if (!spec) {
        VLOG_WARN("camera", "virtual camera request refused: a member is missing or out of range");
        return 0;
    }
    {
        std::lock_guard guard(lock_);
        // Taken before registering and never reused, even when registration fails, so each handle
        // names at most one camera.
        spec->handle = ++lastHandle_;
    }
    const int32_t result = backend_.Register(*spec);
    if (result != kCameraOk) {
        VLOG_WARN("camera", "virtual camera %llu not registered (0x%08X)",
                  static_cast<unsigned long long>(spec->handle), static_cast<uint32_t>(result));
        // A partly made camera is removed whole.
        backend_.Unregister(spec->handle);
        return 0;
    }
    std::lock_guard guard(lock_);
    // Listed only after the backend accepted it, so a Destroy on a handle still being registered
    // finds nothing and returns.
    cameras_.push_back(spec->handle);
    return spec->handle;
}

void VirtualCameras::Destroy(uint64_t handle) {
    {
        std::lock_guard guard(lock_);
        const auto it = std::find(cameras_.begin(), cameras_.end(), handle);
        if (it == cameras_.end()) return;
        // Erased under the lock before the backend call, so two Destroy calls for one handle
        // unregister it once.
        cameras_.erase(it);
    }
    const int32_t result = backend_.Unregister(handle);
    if (result != kCameraOk)
        VLOG_WARN("camera", "virtual camera %llu: removal failed (0x%08X)", static_cast<unsigned long long>(handle),
                  static_cast<uint32_t>(result));
}

std::vector<uint64_t> VirtualCameras::Handles() const {
    std::lock_guard guard(lock_);
    // Returns a copy, so the caller can iterate while cameras are added or removed.
    return cameras_;
}

}  // namespace vantric::app
