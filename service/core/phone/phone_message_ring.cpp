/*
 * Implements the ring as eight entries indexed by two growing counters: the slot is a counter
 * modulo 8, and their difference is the number unread. One mutex guards everything. Push waits on
 * space_ while seven entries are unread, Pop frees a slot and wakes one writer, and Close wakes
 * all writers so they return false. Open only clears the closed flag, so messages left unread at
 * Close can still be popped.
 */
#include "service/core/phone/phone_message_ring.h"

#include <algorithm>
#include <cstring>

namespace vantric::service {

PhoneMessageRing::PhoneMessageRing() {
    for (auto& e : entries_) std::memset(&e.slot, 0, sizeof(e.slot));
}

bool PhoneMessageRing::Push(TransportKind kind, const platform::Ipv4Address* source, const uint8_t* message,
                            uint32_t length, std::shared_ptr<PhoneStream> origin) {
    length = std::min(length, kPhoneMessageLimit);
    std::unique_lock lock(lock_);
    // Example: readCount_ 10 and writeCount_ 17 leave 7 unread, so the writer waits. One Pop makes
    // it 6 and lets the writer store in slot 17 % 8 = 1.
    space_.wait(lock, [this] { return closed_ || writeCount_ - readCount_ < kSlotCount - 1; });
    if (closed_) return false;
    const bool wasEmpty = readCount_ == writeCount_;
    PhoneRingEntry& e = entries_[writeCount_ % kSlotCount];
    // The whole buffer is zeroed first, so bytes past length read as zero.
    std::memset(e.slot.message, 0, sizeof(e.slot.message));
    e.slot.length = length;
    e.slot.kind = kind;
    if (source) {
        std::memcpy(e.slot.source, source, sizeof(e.slot.source));
    } else {
        std::memset(e.slot.source, 0, sizeof(e.slot.source));
    }
    if (length > 0) std::memcpy(e.slot.message, message, length);
    e.origin = std::move(origin);
    ++writeCount_;
    return wasEmpty;
}

bool PhoneMessageRing::Pop(PhoneRingEntry& out) {
    std::lock_guard lock(lock_);
    if (readCount_ == writeCount_) return false;
    PhoneRingEntry& e = entries_[readCount_ % kSlotCount];
    std::memcpy(&out.slot, &e.slot, sizeof(out.slot));
    // Moving origin out leaves the slot without a reference, so the ring keeps no connection alive
    // once a message is taken.
    out.origin = std::move(e.origin);
    ++readCount_;
    space_.notify_one();
    return true;
}

void PhoneMessageRing::Close() {
    std::lock_guard lock(lock_);
    closed_ = true;
    space_.notify_all();
}

void PhoneMessageRing::Open() {
    std::lock_guard lock(lock_);
    closed_ = false;
}

uint32_t PhoneMessageRing::Pending() const {
    std::lock_guard lock(lock_);
    return static_cast<uint32_t>(writeCount_ - readCount_);
}

}  // namespace vantric::service
