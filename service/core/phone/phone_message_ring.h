// The process-wide ring of incoming phone messages: 8 slots, written by the listener
// threads and drained by the dispatcher (and a Bluetooth session's consumer). When a write
// would leave all 8 unread, the oldest unread message is dropped, so at most 7 wait.
#pragma once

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

    // Stores one message (at most kPhoneMessageLimit bytes are kept). True when nothing was
    // waiting before: only then does the reader need a wake-up, since it drains the ring.
    bool Push(TransportKind kind, const platform::Ipv4Address* source, const uint8_t* message, uint32_t length,
              std::shared_ptr<PhoneStream> origin);
    // Takes the oldest unread message; false when none is waiting.
    bool Pop(PhoneRingEntry& out);
    // Unread messages.
    uint32_t Pending() const;

private:
    mutable std::mutex lock_;
    PhoneRingEntry entries_[kSlotCount];
    uint64_t writeCount_ = 0;
    uint64_t readCount_ = 0;
};

}  // namespace vantric::service
