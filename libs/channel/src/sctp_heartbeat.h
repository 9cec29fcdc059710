// SCTP HEARTBEAT requests of our own on an open association, and their answers.
//
// Every SCTP stack answers a HEARTBEAT with a HEARTBEAT ACK that echoes the request's
// information unread, so asking shows whether the other side is still there whether or not
// data flows. The answers carry a marker and the link's nonce, and are taken out before the
// local SCTP stack sees them (it would take them for answers to its own requests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantric::channel {

// Where an association's packets go: the ports and the other side's verification tag.
struct SctpAddress {
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    uint32_t verificationTag = 0;
};

// CRC32c (Castagnoli) of `size` bytes, as SCTP computes its checksum.
uint32_t Crc32c(const uint8_t* bytes, size_t size);

// The address of one outgoing packet; nullopt for a packet that does not show it (too short,
// or an INIT, which goes out before the other side's tag is known).
std::optional<SctpAddress> AddressOfOutgoing(const uint8_t* packet, size_t size);

// A packet holding one HEARTBEAT whose information is the marker and `nonce`.
std::vector<uint8_t> HeartbeatPacket(const SctpAddress& address, uint64_t nonce);

// The packet without the HEARTBEAT ACKs that answer HeartbeatPacket(…, nonce), its checksum
// set again; nullopt when it holds none of them (or is malformed). The result has no chunk
// when the packet held nothing else (see HasChunks).
std::optional<std::vector<uint8_t>> WithoutHeartbeatAcks(const uint8_t* packet, size_t size, uint64_t nonce);

// True when the packet holds one chunk or more.
bool HasChunks(const std::vector<uint8_t>& packet);

}  // namespace vantric::channel
