// The process-wide ring of incoming phone messages: 8 slots, written by the listener
// threads and drained by the dispatcher (and a Bluetooth session's consumer). At most 7
// wait; a writer that finds them all unread waits for the reader, so the reader sets the
// pace and messages queue up in the sockets (the kernel's buffers), never dropped here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/net/ipv4.h"
#include "service/core/phone/phone_protocol.h"

namespace vantric::service {

class PhoneStream;

#pragma pack(push, 1)
struct PhoneRingSlot {
    uint32_t length;
    TransportKind kind;
    uint8_t source[16];  // IPv4 socket address of a datagram; zero for streams
    uint8_t message[kPhoneMessageLimit];
};
#pragma pack(pop)
static_assert(sizeof(PhoneRingSlot) == 1045);
static_assert(offsetof(PhoneRingSlot, kind) == 4);
static_assert(offsetof(PhoneRingSlot, source) == 5);
static_assert(offsetof(PhoneRingSlot, message) == 21);

// A slot and the connection a framed message came from, so that its answers go back on it.
struct PhoneRingEntry {
    PhoneRingSlot slot;
    std::shared_ptr<PhoneStream> origin;
};

class PhoneMessageRing {
public:
    static constexpr uint32_t kSlotCount = 8;

    PhoneMessageRing();

    // Stores one message (at most kPhoneMessageLimit bytes are kept), first waiting for a
    // free slot while the ring is open. True when nothing was waiting before: only then does
    // the reader need a wake-up, since it drains the ring. A closed ring drops the message
    // (false).
    bool Push(TransportKind kind, const platform::Ipv4Address* source, const uint8_t* message, uint32_t length,
              std::shared_ptr<PhoneStream> origin);
    // Takes the oldest unread message; false when none is waiting.
    bool Pop(PhoneRingEntry& out);
    // Unread messages.
    uint32_t Pending() const;
    // Close releases the writers that wait (the reader is stopping); Open takes messages again.
    void Close();
    void Open();

private:
    mutable std::mutex lock_;
    std::condition_variable space_;
    bool closed_ = false;
    PhoneRingEntry entries_[kSlotCount];
    uint64_t writeCount_ = 0;
    uint64_t readCount_ = 0;
};

}  // namespace vantric::service
