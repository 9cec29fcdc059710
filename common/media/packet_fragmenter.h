// Cuts encoded units into media packets of at most 16383 bytes, the counterpart of
// PacketReassembler.
//
// Whole unit (shorter than 16381 bytes): [u16 BE sequence][0][unit].
// Fragments (pieces of 16379 bytes, the last shorter): [u16 BE sequence][(h & 0xE0) | 28]
// [(h & 0x1F) | 0x80 first | 0x40 last][piece], where h is the unit's first byte; the first
// piece starts with h itself, so the pieces joined give the unit back. Every packet takes
// the next sequence number, counted modulo 65535.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantric {

class PacketFragmenter {
public:
    // Sends one packet; returns 0 when it was sent.
    using SendCallback = int (*)(const uint8_t* packet, uint32_t length, void* user);

    static constexpr size_t kPacketCapacity = 16383;
    static constexpr size_t kPieceSize = 16379;
    static constexpr size_t kWholeUnitLimit = 16381;  // units shorter than this go whole
    static constexpr uint32_t kSequenceModulus = 65535;

    enum Result : int { kSent = 0, kWholeFailed = -1, kLastPieceFailed = -2, kFullPieceFailed = -3 };

    PacketFragmenter(SendCallback send, void* user) : send_(send), user_(user) {}

    // Sends the unit; stops at the first packet that fails.
    int Send(const uint8_t* unit, size_t length);

private:
    uint16_t TakeSequence();

    SendCallback send_;
    void* user_;
    uint16_t sequence_ = 0;
    std::array<uint8_t, kPacketCapacity> packet_{};
};

}  // namespace vantric
