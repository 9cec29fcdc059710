// The DSU pad-data protocol (version 1001) as the server speaks it: the 16-byte header,
// the CRC-32 that covers each packet, the three request types and the replies built from
// them. Integers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vantric::service {

inline constexpr uint16_t kDsuProtocolVersion = 1001;
inline constexpr size_t kDsuHeaderSize = 16;
// Header and message type: what a reply adds to its payload.
inline constexpr size_t kDsuReplyOverhead = kDsuHeaderSize + 4;
inline constexpr size_t kDsuMaxReply = 100;
inline constexpr size_t kDsuSlotInfoSize = 12;
inline constexpr size_t kDsuPadBytes = 64;
// Slot number, battery, then the pad bytes of a pad-data payload.
inline constexpr size_t kDsuPadReportSize = 2 + kDsuPadBytes;
inline constexpr int kDsuMaxPortRequests = 4;
inline constexpr uint8_t kDsuHighestSlot = 4;

enum class DsuMsg : uint32_t {
    Version = 0x100000,
    PortInfo = 0x100001,
    PadData = 0x100002,
};

// Results of checking and handling a request.
enum class DsuRequestResult : int {
    Handled = 0,
    BadMagic = 1,
    VersionTooHigh = 2,
    Truncated = 3,
    BadCrc = 4,
    TooManyPorts = 5,
    SlotOutOfRange = 6,
    NoSuchSlot = 7,
};

// The standard reflected CRC-32 (polynomial 0xEDB88320, initial and final complement).
uint32_t Crc32(std::span<const uint8_t> bytes);

struct DsuRequest {
    uint32_t type = 0;
    std::span<const uint8_t> payload;  // after the message type, within the length field
};

// Checks magic "DSUC", version, length field (at least the message type) and CRC.
// Handled with the request filled in, or the reason the packet is dropped.
DsuRequestResult ParseDsuRequest(std::span<const uint8_t> packet, DsuRequest& out);

// "DSUS", the version, the length, the CRC and the server id, then type and payload.
// The packet length, or -1 when it would exceed kDsuMaxReply bytes.
int BuildDsuReply(uint32_t serverId, DsuMsg type, std::span<const uint8_t> payload,
                  std::array<uint8_t, kDsuMaxReply>& out);

}  // namespace vantric::service
