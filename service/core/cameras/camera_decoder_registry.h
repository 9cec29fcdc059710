// The decoders of this process's virtual cameras, by camera handle.
//
// Threads: any thread; one lock guards the map, adding, removing and queueing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>

#include "service/core/cameras/camera_decode_thread.h"

namespace vantric::service {

class CameraDecoderRegistry {
public:
    static CameraDecoderRegistry& Instance();

    // False when the handle has a decoder already or a new one cannot be opened.
    bool Add(uint64_t handle);
    // Stops and destroys the handle's decoder; false when it had none.
    bool Remove(uint64_t handle);
    size_t Count() const;
    // Hands one packet to the handle's decoder; packets for unknown handles are dropped.
    void Queue(uint64_t handle, std::span<const uint8_t> packet);

private:
    mutable std::mutex lock_;
    std::unordered_map<uint64_t, std::unique_ptr<CameraDecodeThread>> decoders_;
};

}  // namespace vantric::service
