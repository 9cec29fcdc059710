#include "common/playback/playout_queue.h"

#include <algorithm>

namespace vantric {

PlayoutQueue::PlayoutQueue(PcmDevice& device, int rate, int channels)
    : device_(device),
      frameBytes_(static_cast<uint32_t>(std::max(channels, 1)) * 2),
      bytesPerSecond_(static_cast<uint32_t>(std::max(rate, 1)) * frameBytes_) {
    cushion_ = BytesOf(kCushionMs);
    ceiling_ = BytesOf(kCeilingMs);
    silence_.assign(cushion_, 0);
}

uint32_t PlayoutQueue::BytesOf(int ms) const {
    const uint64_t bytes = static_cast<uint64_t>(bytesPerSecond_) * static_cast<uint64_t>(ms) / 1000;
    return static_cast<uint32_t>(bytes / frameBytes_ * frameBytes_);
}

bool PlayoutQueue::Push(const void* pcm, uint32_t bytes) {
    const uint32_t queued = device_.QueuedBytes();
    if (queued == 0) {
        // Run dry: the device plays silence now. The cushion goes first, so that the next
        // late unit does not make another dropout at once; shedding starts afresh.
        ++cushions_;
        lowest_ = UINT32_MAX;
        windowBytes_ = 0;
        shed_ = 0;
        if (!device_.Queue(silence_.data(), cushion_)) return false;
        return device_.Queue(pcm, bytes);
    }
    lowest_ = std::min(lowest_, queued);
    windowBytes_ += bytes;
    if (windowBytes_ >= static_cast<uint64_t>(bytesPerSecond_) * kShedWindowMs / 1000) {
        // What stayed queued above the cushion for the whole window is delay to shed.
        shed_ = lowest_ > cushion_ ? lowest_ - cushion_ : 0;
        lowest_ = UINT32_MAX;
        windowBytes_ = 0;
    }
    if (queued >= ceiling_ || shed_ >= bytes) {
        shed_ -= std::min<uint64_t>(shed_, bytes);
        ++skipped_;
        return true;
    }
    return device_.Queue(pcm, bytes);
}

}  // namespace vantric
