// The relay tunnel's packets: AES-256-GCM under the key and additional data the cloud gave
// this host, with a fresh random 12-byte IV per packet.
//   host to server: IV (12) | tag (16) | host id (u32 big-endian) | ciphertext
//   server to host: IV (12) | tag (16) | ciphertext
// The plaintext is the u16 big-endian kind followed by the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantric::service {

enum class RelayPacketKind : uint16_t { KeepAlive = 0, Data = 2 };

inline constexpr size_t kRelayIvSize = 12;
inline constexpr size_t kRelayTagSize = 16;
inline constexpr size_t kRelayHostIdSize = 4;
inline constexpr size_t kRelayKindSize = 2;
// The largest payload a packet carries, and the largest datagram read from the server.
inline constexpr size_t kMaxRelayPayload = 1490;
inline constexpr size_t kMaxRelayDatagram = 1492;

// The account's tunnel material (ConnectionRecord: id, relay key, relay AAD).
struct RelayKeys {
    std::array<uint8_t, 32> key{};
    std::array<uint8_t, 6> aad{};
    uint32_t hostId = 0;
};

struct RelayMessage {
    uint16_t kind = 0;
    std::vector<uint8_t> payload;
};

// Results of SealRelayPacket besides the packet length.
inline constexpr int kRelaySealCipherFailed = -3;

// Writes a host-to-server packet into out; its length (plaintext + 32), or
// kRelaySealCipherFailed when the random source or the cipher failed. Each call uses its own
// cipher context, so any number of threads may seal at once.
int SealRelayPacket(const RelayKeys& keys, RelayPacketKind kind, std::span<const uint8_t> payload,
                    std::vector<uint8_t>& out);

// Decrypts and authenticates a server-to-host packet; nullopt when it is too short to hold a
// kind or fails the check.
std::optional<RelayMessage> OpenRelayPacket(const RelayKeys& keys, std::span<const uint8_t> datagram);

}  // namespace vantric::service
