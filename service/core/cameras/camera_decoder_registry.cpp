#include "service/core/cameras/camera_decoder_registry.h"

namespace vantric::service {

CameraDecoderRegistry& CameraDecoderRegistry::Instance() {
    static CameraDecoderRegistry registry;
    return registry;
}

bool CameraDecoderRegistry::Add(uint64_t handle) {
    std::lock_guard guard(lock_);
    if (decoders_.contains(handle)) return false;
    std::unique_ptr<CameraDecodeThread> decoder = CameraDecodeThread::Open(handle);
    if (!decoder) return false;
    decoders_.emplace(handle, std::move(decoder));
    return true;
}

bool CameraDecoderRegistry::Remove(uint64_t handle) {
    // Destroyed under the lock, so that a camera added again with the same handle cannot
    // have its names removed by the old decoder.
    std::lock_guard guard(lock_);
    return decoders_.erase(handle) > 0;
}

size_t CameraDecoderRegistry::Count() const {
    std::lock_guard guard(lock_);
    return decoders_.size();
}

void CameraDecoderRegistry::Queue(uint64_t handle, std::span<const uint8_t> packet) {
    std::lock_guard guard(lock_);
    if (auto it = decoders_.find(handle); it != decoders_.end()) it->second->Queue(packet);
}

}  // namespace vantric::service
