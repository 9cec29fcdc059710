/*
 * Stores messages in one flat buffer of equal slots, addressed by two counters that only rise:
 * their difference is the unread count, and a counter modulo the slot count picks the slot. Every
 * public method takes the same mutex, so Push and Pop may run on different threads. When a push
 * fills every slot, Grow adds one slot and repacks the unread messages; at the cap, or when
 * allocation fails, the oldest message is discarded instead.
 */
#include "common/pipe/message_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/log.h"
#include "base/log_limit.h"

namespace vantric {
namespace {

constexpr uint32_t kLengthSize = 4;

}  // namespace

// The count is clamped to 1..kMaxSlots, so 0 gives one slot. Each slot holds the payload capacity
// plus a four-byte length, and the buffer starts zeroed.
MessageQueue::MessageQueue(uint32_t slotCount, uint32_t payloadCapacity)
    : slotCount_(std::clamp<uint32_t>(slotCount, 1, kMaxSlots)),
      payloadCapacity_(payloadCapacity),
      slotStride_(payloadCapacity + kLengthSize) {
    slots_.reset(new uint8_t[static_cast<size_t>(slotCount_) * slotStride_]());
}

uint8_t* MessageQueue::Slot(uint64_t index) const {
    return slots_.get() + static_cast<size_t>(index % slotCount_) * slotStride_;
}

void MessageQueue::Push(const void* bytes, uint32_t length) {
    std::lock_guard lock(mutex_);
    if (length > payloadCapacity_) {
        // Only the first oversize message in the queue's lifetime is logged.
        if (!loggedOversize_)
            VLOG_WARN_LIMITED("queue", "dropped a message of %u bytes (slots hold %u)", length, payloadCapacity_);
        loggedOversize_ = true;
        return;
    }
    uint8_t* slot = Slot(pushed_);
    std::memcpy(slot, &length, kLengthSize);
    if (length > 0) std::memcpy(slot + kLengthSize, bytes, length);
    ++pushed_;
    if (pushed_ - popped_ < slotCount_) return;
    // Full: the next push would overwrite the oldest unread message.
    if (slotCount_ < kMaxSlots && Grow()) return;
    // Drops the oldest message. With 4 slots, pushed_ 4 and popped_ 0, popped_ becomes 1, which
    // leaves three unread and frees the slot for the next push.
    popped_ = pushed_ - slotCount_ + 1;
}

bool MessageQueue::Grow() {
    const uint32_t newCount = slotCount_ + 1;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[static_cast<size_t>(newCount) * slotStride_]);
    if (!grown) {
        VLOG_WARN("queue", "cannot grow to %u slots; dropping the oldest message", newCount);
        return false;
    }
    const uint64_t unread = pushed_ - popped_;
    for (uint64_t i = 0; i < unread; ++i) std::memcpy(grown.get() + i * slotStride_, Slot(popped_ + i), slotStride_);
    slots_ = std::move(grown);
    slotCount_ = newCount;
    // The unread messages now sit in slots 0..unread-1 in order, so both counters restart here:
    // pushedCount and poppedCount count from the last growth, not from construction.
    pushed_ = unread;
    popped_ = 0;
    return true;
}

uint32_t MessageQueue::Pop(void* out) {
    std::lock_guard lock(mutex_);
    // A queue built with slots larger than kMaxPopCapacity never hands out a message; every Pop
    // returns kEmpty.
    if (payloadCapacity_ > kMaxPopCapacity || pushed_ == popped_) return kEmpty;
    const uint8_t* slot = Slot(popped_);
    uint32_t length = 0;
    std::memcpy(&length, slot, kLengthSize);
    std::memcpy(out, slot + kLengthSize, length);
    ++popped_;
    return length;
}

uint32_t MessageQueue::slotCount() const {
    std::lock_guard lock(mutex_);
    return slotCount_;
}

bool MessageQueue::HasUnread() const {
    std::lock_guard lock(mutex_);
    return pushed_ != popped_;
}

uint64_t MessageQueue::pushedCount() const {
    std::lock_guard lock(mutex_);
    return pushed_;
}

uint64_t MessageQueue::poppedCount() const {
    std::lock_guard lock(mutex_);
    return popped_;
}

}  // namespace vantric
