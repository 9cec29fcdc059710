// A ring of fixed slots, each [u32 length][payload], that hands messages from a callback
// thread to a worker thread. Push never blocks: a full ring grows by one slot, up to
// kMaxSlots; beyond that the oldest unread message is dropped, so a flooding sender cannot
// grow memory without limit (at most kMaxSlots × stride bytes, 16 MiB for 16 KiB slots).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace vantric {

class MessageQueue {
public:
    static constexpr uint32_t kMaxSlots = 1024;
    // Pop refuses to copy out of slots larger than the callers' buffers.
    static constexpr uint32_t kMaxPopCapacity = 16384;
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    MessageQueue(uint32_t slotCount, uint32_t payloadCapacity);

    // Stores a copy of the message; one longer than the payload capacity is dropped (logged).
    void Push(const void* bytes, uint32_t length);
    // Copies the oldest unread message into out (payload capacity bytes) and returns its
    // length, or kEmpty when nothing is unread.
    uint32_t Pop(void* out);

    // True when a message waits unread.
    bool HasUnread() const;
    uint32_t slotCount() const;
    uint64_t pushedCount() const;
    uint64_t poppedCount() const;

private:
    uint8_t* Slot(uint64_t index) const;
    bool Grow();

    mutable std::mutex mutex_;
    uint64_t pushed_ = 0;
    uint64_t popped_ = 0;
    std::unique_ptr<uint8_t[]> slots_;
    uint32_t slotCount_;
    const uint32_t payloadCapacity_;
    const uint32_t slotStride_;
    bool loggedOversize_ = false;
};

}  // namespace vantric
