#include "sctp_heartbeat.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vantric::channel {
namespace {

constexpr size_t kCommonHeader = 12;  // ports, verification tag, checksum
constexpr size_t kChecksumAt = 8;
constexpr size_t kChunkHeader = 4;  // type, flags, length
constexpr uint8_t kInitChunk = 1;
constexpr uint8_t kHeartbeatChunk = 4;
constexpr uint8_t kHeartbeatAckChunk = 5;
constexpr uint16_t kHeartbeatInfoParameter = 1;
constexpr std::array<uint8_t, 8> kMarker = {'v', 't', 'r', 'c', '-', 'h', 'b', '1'};
// The HEARTBEAT chunk: header, then the information parameter (type, length, marker, nonce).
constexpr size_t kInfoLength = 4 + kMarker.size() + 8;
constexpr size_t kHeartbeatLength = kChunkHeader + kInfoLength;

uint32_t ReadBig(const uint8_t* bytes, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return value;
}

void WriteBig(uint8_t* bytes, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
        table[i] = crc;
    }
    return table;
}

// The checksum goes into the packet least significant byte first (RFC 4960, appendix B).
void SetChecksum(std::vector<uint8_t>& packet) {
    std::memset(packet.data() + kChecksumAt, 0, 4);
    const uint32_t crc = Crc32c(packet.data(), packet.size());
    for (size_t i = 0; i < 4; ++i) packet[kChecksumAt + i] = static_cast<uint8_t>(crc >> (8 * i));
}

bool AnswersOurs(const uint8_t* chunk, size_t length, uint64_t nonce) {
    if (chunk[0] != kHeartbeatAckChunk || length != kHeartbeatLength) return false;
    const uint8_t* info = chunk + kChunkHeader;
    if (ReadBig(info, 2) != kHeartbeatInfoParameter || ReadBig(info + 2, 2) != kInfoLength) return false;
    if (std::memcmp(info + 4, kMarker.data(), kMarker.size()) != 0) return false;
    uint8_t expected[8];
    WriteBig(expected, nonce, 8);
    return std::memcmp(info + 4 + kMarker.size(), expected, 8) == 0;
}

}  // namespace

uint32_t Crc32c(const uint8_t* bytes, size_t size) {
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

std::optional<SctpAddress> AddressOfOutgoing(const uint8_t* packet, size_t size) {
    if (size < kCommonHeader + kChunkHeader || packet[kCommonHeader] == kInitChunk) return std::nullopt;
    SctpAddress address;
    address.sourcePort = static_cast<uint16_t>(ReadBig(packet, 2));
    address.destinationPort = static_cast<uint16_t>(ReadBig(packet + 2, 2));
    address.verificationTag = ReadBig(packet + 4, 4);
    if (address.verificationTag == 0) return std::nullopt;
    return address;
}

std::vector<uint8_t> HeartbeatPacket(const SctpAddress& address, uint64_t nonce) {
    std::vector<uint8_t> packet(kCommonHeader + kHeartbeatLength, 0);
    WriteBig(packet.data(), address.sourcePort, 2);
    WriteBig(packet.data() + 2, address.destinationPort, 2);
    WriteBig(packet.data() + 4, address.verificationTag, 4);
    uint8_t* chunk = packet.data() + kCommonHeader;
    chunk[0] = kHeartbeatChunk;
    WriteBig(chunk + 2, kHeartbeatLength, 2);
    uint8_t* info = chunk + kChunkHeader;
    WriteBig(info, kHeartbeatInfoParameter, 2);
    WriteBig(info + 2, kInfoLength, 2);
    std::memcpy(info + 4, kMarker.data(), kMarker.size());
    WriteBig(info + 4 + kMarker.size(), nonce, 8);
    SetChecksum(packet);
    return packet;
}

std::optional<std::vector<uint8_t>> WithoutHeartbeatAcks(const uint8_t* packet, size_t size, uint64_t nonce) {
    if (size < kCommonHeader) return std::nullopt;
    // One pass to see whether the packet is well formed and answers us, one to copy the rest.
    bool answersUs = false;
    for (size_t at = kCommonHeader; at < size;) {
        if (at + kChunkHeader > size) return std::nullopt;
        const size_t length = ReadBig(packet + at + 2, 2);
        if (length < kChunkHeader || at + length > size) return std::nullopt;
        answersUs = answersUs || AnswersOurs(packet + at, length, nonce);
        at += (length + 3) & ~size_t{3};  // chunks are padded to four bytes
    }
    if (!answersUs) return std::nullopt;
    std::vector<uint8_t> kept(packet, packet + kCommonHeader);
    for (size_t at = kCommonHeader; at < size;) {
        const size_t length = ReadBig(packet + at + 2, 2);
        const size_t end = std::min(at + ((length + 3) & ~size_t{3}), size);
        if (!AnswersOurs(packet + at, length, nonce)) kept.insert(kept.end(), packet + at, packet + end);
        at = end;
    }
    SetChecksum(kept);
    return kept;
}

bool HasChunks(const std::vector<uint8_t>& packet) { return packet.size() >= kCommonHeader + kChunkHeader; }

}  // namespace vantric::channel
