#include "common/playback/frame_mailbox.h"

#include <utility>

namespace vantric {

void FrameMailbox::Publish() {
    {
        std::lock_guard lock(mutex_);
        std::swap(write_, ready_);
        fresh_ = true;
    }
    if (onPublish_) onPublish_();
}

bool FrameMailbox::HasNewest() {
    std::lock_guard lock(mutex_);
    return fresh_;
}

const Nv12Picture* FrameMailbox::TakeNewest() {
    std::lock_guard lock(mutex_);
    if (!fresh_) return nullptr;
    std::swap(read_, ready_);
    fresh_ = false;
    return &slots_[read_];
}

}  // namespace vantric
