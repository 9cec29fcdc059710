/*
 * Keeps the virtual webcams in a handle-keyed map guarded by lock_. MakeDevice creates a device
 * once per handle. StartFeeding hands that device to a WebcamFeeder, and if that fails the entry
 * is dropped. Remove and the destructor erase entries, which destroys the feeder (joining its
 * thread) or the idle device.
 */
#include "service/core/cameras/virtual_webcams.h"

#include <cinttypes>

#include "base/log.h"

namespace vantric::service {
namespace {

constexpr size_t kLabelBytes = 31;

}  // namespace

std::string CutUtf8(std::string_view name, size_t bytes) {
    if (name.size() <= bytes) return std::string(name);
    size_t end = bytes;
    // Step back over continuation bytes to the start of the sequence that does not fit.
    while (end > 0 && (static_cast<uint8_t>(name[end]) & 0xC0) == 0x80) --end;
    return std::string(name.substr(0, end));
}

VirtualWebcams::~VirtualWebcams() {
    std::lock_guard guard(lock_);
    webcams_.clear();
}

bool VirtualWebcams::MakeDevice(uint64_t handle, std::string_view name) {
    if (!devices_) return false;
    std::lock_guard guard(lock_);
    // A duplicate request keeps the existing device and counts as success.
    if (webcams_.contains(handle)) return true;
    std::unique_ptr<platform::WebcamDevice> device = devices_->Create(CutUtf8(name, kLabelBytes));
    if (!device) return false;
    VLOG_INFO("webcam", "camera %" PRIu64 " is %s", handle, device->path().c_str());
    webcams_[handle].device = std::move(device);
    return true;
}

void VirtualWebcams::StartFeeding(uint64_t handle) {
    std::lock_guard guard(lock_);
    auto it = webcams_.find(handle);
    if (it == webcams_.end() || !it->second.device) return;
    // The device is moved into Start either way. On failure the entry is erased, so a later
    // MakeDevice can make a new device.
    it->second.feeder = WebcamFeeder::Start(handle, std::move(it->second.device), readers_);
    if (!it->second.feeder) {
        VLOG_WARN("webcam", "camera %" PRIu64 " has no pictures to show", handle);
        webcams_.erase(it);
    }
}

void VirtualWebcams::Remove(uint64_t handle) {
    std::lock_guard guard(lock_);
    webcams_.erase(handle);
}

std::optional<std::string> VirtualWebcams::DevicePath(uint64_t handle) {
    std::lock_guard guard(lock_);
    auto it = webcams_.find(handle);
    if (it == webcams_.end()) return std::nullopt;
    // After StartFeeding succeeds, the feeder owns the device and the entry's device pointer is
    // null.
    return it->second.feeder ? it->second.feeder->devicePath() : it->second.device->path();
}

}  // namespace vantric::service
