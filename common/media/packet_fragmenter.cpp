/*
 * Sends an encoded unit through the caller's callback, either as one packet or as a run of
 * fragments, and reuses the single packet_ buffer for each packet. Every packet, whether it is
 * sent or fails, uses one sequence number from TakeSequence.
 */
#include "common/media/packet_fragmenter.h"

#include <cstring>

namespace vantric {

uint16_t PacketFragmenter::TakeSequence() {
    const uint16_t sequence = sequence_;
    // Counting modulo 65535 makes 65534 wrap to 0, so 65535 is never sent.
    sequence_ = static_cast<uint16_t>((sequence_ + 1u) % kSequenceModulus);
    return sequence;
}

int PacketFragmenter::Send(const uint8_t* unit, size_t length) {
    // Example: 16380 bytes plus the 3-byte header fill the 16383-byte buffer exactly; a 16381-byte
    // unit goes as fragments.
    if (length < kWholeUnitLimit) {
        const uint16_t sequence = TakeSequence();
        packet_[0] = static_cast<uint8_t>(sequence >> 8);
        packet_[1] = static_cast<uint8_t>(sequence);
        packet_[2] = 0;
        if (length > 0) std::memcpy(packet_.data() + 3, unit, length);
        return send_(packet_.data(), static_cast<uint32_t>(length + 3), user_) == 0 ? kSent : kWholeFailed;
    }
    const uint8_t h = unit[0];
    for (size_t offset = 0; offset < length; offset += kPieceSize) {
        // A 20000-byte unit gives pieces of 16379 and 3621 bytes; the first is marked start, the
        // second end.
        const size_t piece = length - offset < kPieceSize ? length - offset : kPieceSize;
        const bool first = offset == 0;
        const bool last = offset + piece == length;
        const uint16_t sequence = TakeSequence();
        packet_[0] = static_cast<uint8_t>(sequence >> 8);
        packet_[1] = static_cast<uint8_t>(sequence);
        packet_[2] = static_cast<uint8_t>((h & 0xE0) | 28);
        packet_[3] = static_cast<uint8_t>((h & 0x1F) | (first ? 0x80 : 0) | (last ? 0x40 : 0));
        std::memcpy(packet_.data() + 4, unit + offset, piece);
        if (send_(packet_.data(), static_cast<uint32_t>(piece + 4), user_) != 0) {
            // The result depends on the failed piece's size: a full 16379-byte piece gives
            // kFullPieceFailed, a shorter one kLastPieceFailed.
            return piece == kPieceSize ? kFullPieceFailed : kLastPieceFailed;
        }
    }
    return kSent;
}

}  // namespace vantric
