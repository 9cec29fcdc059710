// Joins media packets (whole units or fragments with a big-endian sequence number counted
// modulo 65535) back into encoded units.
//
// Packet: [u16 BE sequence][indicator]; indicator low five bits 0 = whole unit (bytes 3..),
// 28 = fragment: [fragment header: bit 7 start, bit 6 end, bits 0-4 NAL type][data].
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantric {

class PacketReassembler {
public:
    enum Result : int { kUnitReady = 0, kNothingYet = 1, kIncomplete = -1 };

    // The largest unit handed out; a unit that grows past it is dropped whole.
    static constexpr size_t kMaxUnitBytes = 8 * 1024 * 1024;
    // Fragments of one unit (empty fragments cost a record too).
    static constexpr size_t kMaxFragments = 4096;

    // kUnitReady: unit/unitLength point at the unit, valid until the next call.
    // kNothingYet: the first fragment of a unit was stored, or a fragment was dropped.
    // kIncomplete: a later fragment was stored, or the packet is not a media packet.
    int Push(const uint8_t* packet, size_t length, const uint8_t*& unit, size_t& unitLength);

private:
    struct FragmentRecord {
        uint16_t sequence = 0;
        uint8_t nalType = 0;
        bool start = false;
        bool end = false;
        std::vector<uint8_t> data;  // capacity kept between units
        size_t size = 0;
    };

    static void StoreFragment(FragmentRecord& record, uint16_t sequence, uint8_t header, const uint8_t* data,
                              size_t size);
    int HandOut(const uint8_t*& unit, size_t& unitLength);

    std::vector<FragmentRecord> records_;
    size_t collected_ = 0;
    size_t collectedBytes_ = 0;
    bool discardUntilStart_ = false;
    std::vector<uint8_t> output_;  // grows, never shrinks
};

}  // namespace vantric
