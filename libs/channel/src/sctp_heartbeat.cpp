#include "sctp_heartbeat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "base/byte_io.h"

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

uint16_t ChunkLength(const uint8_t* chunk) { return ByteReader(chunk + 2, 2).U16Be(); }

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
    ByteWriter(packet.data() + kChecksumAt, 4).U32Le(crc);
}

bool AnswersOurs(const uint8_t* chunk, size_t length, uint64_t nonce) {
    if (chunk[0] != kHeartbeatAckChunk || length != kHeartbeatLength) return false;
    ByteReader info(chunk + kChunkHeader, kInfoLength);
    if (info.U16Be() != kHeartbeatInfoParameter || info.U16Be() != kInfoLength) return false;
    const std::span<const uint8_t> marker = info.Bytes(kMarker.size());
    return std::equal(marker.begin(), marker.end(), kMarker.begin(), kMarker.end()) && info.U64Be() == nonce &&
           info.ok();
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
    ByteReader header(packet, kCommonHeader);
    SctpAddress address;
    address.sourcePort = header.U16Be();
    address.destinationPort = header.U16Be();
    address.verificationTag = header.U32Be();
    if (address.verificationTag == 0) return std::nullopt;
    return address;
}

std::vector<uint8_t> HeartbeatPacket(const SctpAddress& address, uint64_t nonce) {
    std::vector<uint8_t> packet;
    ByteWriter out(packet);
    out.U16Be(address.sourcePort);
    out.U16Be(address.destinationPort);
    out.U32Be(address.verificationTag);
    out.Zeros(4);  // the checksum
    out.U8(kHeartbeatChunk);
    out.U8(0);
    out.U16Be(kHeartbeatLength);
    out.U16Be(kHeartbeatInfoParameter);
    out.U16Be(kInfoLength);
    out.Bytes(kMarker.data(), kMarker.size());
    out.U64Be(nonce);
    SetChecksum(packet);
    return packet;
}

std::optional<std::vector<uint8_t>> WithoutHeartbeatAcks(const uint8_t* packet, size_t size, uint64_t nonce) {
    if (size < kCommonHeader) return std::nullopt;
    // One pass to see whether the packet is well formed and answers us, one to copy the rest.
    bool answersUs = false;
    for (size_t at = kCommonHeader; at < size;) {
        if (at + kChunkHeader > size) return std::nullopt;
        const size_t length = ChunkLength(packet + at);
        if (length < kChunkHeader || at + length > size) return std::nullopt;
        answersUs = answersUs || AnswersOurs(packet + at, length, nonce);
        at += (length + 3) & ~size_t{3};  // chunks are padded to four bytes
    }
    if (!answersUs) return std::nullopt;
    std::vector<uint8_t> kept(packet, packet + kCommonHeader);
    for (size_t at = kCommonHeader; at < size;) {
        const size_t length = ChunkLength(packet + at);
        const size_t end = std::min(at + ((length + 3) & ~size_t{3}), size);
        if (!AnswersOurs(packet + at, length, nonce)) kept.insert(kept.end(), packet + at, packet + end);
        at = end;
    }
    SetChecksum(kept);
    return kept;
}

bool HasChunks(const std::vector<uint8_t>& packet) { return packet.size() >= kCommonHeader + kChunkHeader; }

}  // namespace vantric::channel
