#include "sctp_packets.h"

namespace vantric::channel {
namespace {

constexpr size_t kCommonHeader = 12;  // ports, verification tag, checksum
constexpr size_t kChunkHeader = 4;    // type, flags, length
constexpr size_t kDataHeader = 16;    // chunk header, TSN, stream, sequence, protocol id
constexpr size_t kSackFixed = 16;     // chunk header, cumulative TSN, window, gap and duplicate counts
constexpr uint8_t kDataChunk = 0;
constexpr uint8_t kSackChunk = 3;

uint32_t ReadBig(const uint8_t* bytes, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

uint64_t NewDataBytes(const uint8_t* packet, size_t size, uint32_t& highestTsn, bool& seen) {
    uint64_t bytes = 0;
    size_t at = kCommonHeader;
    while (at + kChunkHeader <= size) {
        const uint8_t type = packet[at];
        const size_t length = ReadBig(packet + at + 2, 2);
        if (length < kChunkHeader || at + length > size) break;
        if (type == kDataChunk && length >= kDataHeader) {
            const uint32_t tsn = ReadBig(packet + at + 4, 4);
            if (!seen || static_cast<int32_t>(tsn - highestTsn) > 0) {
                bytes += length - kDataHeader;
                highestTsn = tsn;
                seen = true;
            }
        }
        at += (length + 3) & ~size_t{3};  // chunks are padded to four bytes
    }
    return bytes;
}

bool CumulativeTsnAck(const uint8_t* packet, size_t size, uint32_t& cumulativeAck) {
    size_t at = kCommonHeader;
    while (at + kChunkHeader <= size) {
        const size_t length = ReadBig(packet + at + 2, 2);
        if (length < kChunkHeader || at + length > size) return false;
        if (packet[at] == kSackChunk) {
            if (length < kSackFixed) return false;
            cumulativeAck = ReadBig(packet + at + 4, 4);
            return true;
        }
        at += (length + 3) & ~size_t{3};  // chunks are padded to four bytes
    }
    return false;
}

bool HoldsChunk(const uint8_t* packet, size_t size, uint8_t type) {
    size_t at = kCommonHeader;
    while (at + kChunkHeader <= size) {
        const size_t length = ReadBig(packet + at + 2, 2);
        if (length < kChunkHeader || at + length > size) return false;
        if (packet[at] == type) return true;
        at += (length + 3) & ~size_t{3};  // chunks are padded to four bytes
    }
    return false;
}

}  // namespace vantric::channel
