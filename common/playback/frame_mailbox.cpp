/*
 * Rotates three slot indices under one mutex: Publish swaps the written slot into ready and marks
 * it fresh, TakeNewest swaps ready into read and clears the mark. The draw size travels apart from
 * them as one packed atomic value.
 */
#include "common/playback/frame_mailbox.h"

#include <utility>

namespace vantric {

void FrameMailbox::Publish() {
    {
        std::lock_guard lock(mutex_);
        std::swap(write_, ready_);
        fresh_ = true;
    }
    // Called after the lock is released, so a callback that calls back into the mailbox cannot
    // deadlock on mutex_.
    if (onPublish_) onPublish_();
}

bool FrameMailbox::HasNewest() {
    std::lock_guard lock(mutex_);
    return fresh_;
}

const I420Picture* FrameMailbox::TakeNewest() {
    std::lock_guard lock(mutex_);
    if (!fresh_) return nullptr;
    std::swap(read_, ready_);
    fresh_ = false;
    // The slot stays the reader's until its next successful TakeNewest swaps read_ away.
    return &slots_[read_];
}

void FrameMailbox::SetDrawSize(Size size) {
    // For example, 1280 x 720 packs as 1280 shifted up 32 bits, OR 720.
    drawSize_.store(static_cast<uint64_t>(static_cast<uint32_t>(size.width)) << 32 | static_cast<uint32_t>(size.height),
                    std::memory_order_relaxed);
}

FrameMailbox::Size FrameMailbox::DrawSize() const {
    const uint64_t packed = drawSize_.load(std::memory_order_relaxed);
    return {static_cast<int>(packed >> 32), static_cast<int>(packed & 0xFFFFFFFFu)};
}

}  // namespace vantric
