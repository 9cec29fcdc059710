/*
 * Rebuilds encoded units from packets. A whole-unit packet is copied straight into output_.
 * Fragments are stored one per FragmentRecord, checked to follow one another by sequence number,
 * and joined by HandOut into output_ when the end bit arrives. collected_ and collectedBytes_
 * count the records and bytes of the unit being built, and discardUntilStart_ drops every fragment
 * up to the next start bit after a unit grew too large.
 */
#include "common/media/packet_reassembler.h"

#include <cstring>

#include "base/log.h"

namespace vantric {
namespace {

constexpr uint8_t kIndicatorMask = 0x1F;
constexpr uint8_t kWholeUnit = 0;
constexpr uint8_t kFragment = 28;
constexpr uint8_t kStartBit = 0x80;
constexpr uint8_t kEndBit = 0x40;
constexpr size_t kPacketHeader = 3;
constexpr size_t kFragmentHeader = 4;
constexpr int kSequenceModulus = 65535;

// Example: last 65534 and sequence 0 give (0 - 65534 + 65535) % 65535 = 1, so the wrap counts as
// the next packet.
bool Follows(uint16_t sequence, uint16_t last) {
    return (int{sequence} - int{last} + kSequenceModulus) % kSequenceModulus == 1;
}

}  // namespace

void PacketReassembler::StoreFragment(FragmentRecord& record, uint16_t sequence, uint8_t header, const uint8_t* data,
                                      size_t size) {
    record.sequence = sequence;
    record.nalType = header & 0x1F;
    record.start = header & kStartBit;
    record.end = header & kEndBit;
    // data only grows, so size, not data.size(), holds this fragment's length.
    if (record.data.size() < size) record.data.resize(size);
    if (size) std::memcpy(record.data.data(), data, size);
    record.size = size;
}

int PacketReassembler::Push(const uint8_t* packet, size_t length, const uint8_t*& unit, size_t& unitLength) {
    if (!packet || length < kPacketHeader) return kIncomplete;
    const uint16_t sequence = static_cast<uint16_t>(packet[0] << 8 | packet[1]);
    const uint8_t indicator = packet[2] & kIndicatorMask;

    if (indicator == kWholeUnit) {
        const size_t size = length - kPacketHeader;
        if (output_.size() < size) output_.resize(size);
        if (size) std::memcpy(output_.data(), packet + kPacketHeader, size);
        unit = output_.data();
        unitLength = size;
        return kUnitReady;
    }
    if (indicator != kFragment || length < kFragmentHeader) return kIncomplete;

    const uint8_t header = packet[3];
    const uint8_t* data = packet + kFragmentHeader;
    const size_t size = length - kFragmentHeader;

    // A start bit begins a new unit, lifts any discard and forgets whatever was collected.
    if (header & kStartBit) {
        collected_ = 0;
        discardUntilStart_ = false;
    }
    if (discardUntilStart_) return kNothingYet;

    // When records already exist and nothing is collected, this fragment becomes record 0 and the
    // call returns kNothingYet at once.
    if (!records_.empty() && collected_ == 0) {
        StoreFragment(records_[0], sequence, header, data, size);
        collected_ = 1;
        collectedBytes_ = size;
        return kNothingYet;
    }
    // A fragment whose sequence does not follow the last stored one is dropped, and the fragments
    // already collected stay.
    if (collected_ != 0 && !Follows(sequence, records_[collected_ - 1].sequence)) return kNothingYet;

    // Going past 4096 fragments or 8 MiB drops the whole unit, and fragments are then ignored
    // until the next start bit.
    if (collected_ + 1 > kMaxFragments || collectedBytes_ + size > kMaxUnitBytes) {
        VLOG_WARN("reassembler", "unit over %zu bytes or %zu fragments dropped", kMaxUnitBytes, kMaxFragments);
        collected_ = 0;
        discardUntilStart_ = true;
        return kNothingYet;
    }
    // records_ grows only when every record is in use, so a unit of n fragments reuses the first n
    // records and their buffers.
    if (collected_ == records_.size()) records_.emplace_back();
    StoreFragment(records_[collected_], sequence, header, data, size);
    if (collected_ == 0) collectedBytes_ = 0;
    ++collected_;
    collectedBytes_ += size;

    if (!(header & kEndBit)) return kIncomplete;
    return HandOut(unit, unitLength);
}

int PacketReassembler::HandOut(const uint8_t*& unit, size_t& unitLength) {
    // output_ is resized only upward, which can move it, so a pointer handed out earlier may no
    // longer be valid.
    if (output_.size() < collectedBytes_) output_.resize(collectedBytes_);
    size_t at = 0;
    for (size_t i = 0; i < collected_; ++i) {
        const FragmentRecord& record = records_[i];
        if (record.size) std::memcpy(output_.data() + at, record.data.data(), record.size);
        at += record.size;
    }
    unit = output_.data();
    unitLength = at;
    return kUnitReady;
}

}  // namespace vantric
