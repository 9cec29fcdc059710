// The message queue of one remote peer: filled by the data callback on the library's
// thread, emptied by the peer's session thread. Starts at 8 slots of 16384 bytes and holds
// at most kMaxPending messages; beyond that the oldest unread one is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "common/pipe/message_queue.h"

namespace vantric::service {

class PeerMessageQueue {
public:
    static constexpr uint32_t kSlots = 8;
    static constexpr uint32_t kCapacity = 16384;
    static constexpr uint64_t kMaxPending = 256;

    PeerMessageQueue();

    void Push(const void* bytes, uint32_t length);
    // The length of the oldest message copied into out (kCapacity bytes), or
    // MessageQueue::kEmpty.
    uint32_t Pop(void* out);
    uint64_t Pending() const;
    uint64_t DroppedCount() const;

private:
    mutable std::mutex lock_;
    MessageQueue queue_;
    std::unique_ptr<uint8_t[]> scratch_;  // receives a dropped message
    uint64_t dropped_ = 0;
};

}  // namespace vantric::service
