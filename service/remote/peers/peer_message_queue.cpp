/*
 * Serializes a MessageQueue under one mutex, so the library's callback can push while the session
 * thread pops; a push that finds kMaxPending messages already waiting first discards the oldest
 * one.
 */
#include "service/remote/peers/peer_message_queue.h"

#include "base/log.h"

namespace vantric::service {

PeerMessageQueue::PeerMessageQueue() : queue_(kSlots, kCapacity), scratch_(new uint8_t[kCapacity]) {}

void PeerMessageQueue::Push(const void* bytes, uint32_t length) {
    std::lock_guard guard(lock_);
    if (queue_.pushedCount() - queue_.poppedCount() >= kMaxPending) {
        queue_.Pop(scratch_.get());
        // Only the first drop is logged, while dropped_ goes on counting every later one.
        if (dropped_++ == 0) VLOG_WARN("peers", "peer queue full: dropping the oldest messages");
    }
    queue_.Push(bytes, length);
}

uint32_t PeerMessageQueue::Pop(void* out) {
    std::lock_guard guard(lock_);
    return queue_.Pop(out);
}

uint64_t PeerMessageQueue::Pending() const {
    std::lock_guard guard(lock_);
    return queue_.pushedCount() - queue_.poppedCount();
}

uint64_t PeerMessageQueue::DroppedCount() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

}  // namespace vantric::service
