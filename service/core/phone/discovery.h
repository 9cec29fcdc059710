// The LAN discovery and hello messages: building HostInfo and HelloAck, reading Hello,
// PeerHello and HostInfoQuery.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/core/phone/lan_peers.h"

namespace vantric::service {

// The most UTF-16 units of the host name in HostInfo (its byte count is one byte).
inline constexpr size_t kMaxHostNameUnits = 127;

// [5][connectivity][n][host name UTF-16LE, n bytes][u32 BE protocol version][32 hex digits].
std::vector<uint8_t> BuildHostInfo(uint8_t connectivity, std::u16string_view hostName, std::string_view hardwareId);

struct HostInfoQuery {
    uint8_t kind = 0;
    uint64_t clientId = 0;  // the 8 id bytes as one little-endian value, as the allow list holds it
};
// From the bytes after the type; none when shorter than its layout.
std::optional<HostInfoQuery> ParseHostInfoQuery(std::span<const uint8_t> payload);

struct HelloMessage {
    uint8_t kind = 0;  // Hello only
    uint64_t idA = 0;
    uint64_t idB = 0;
    std::u16string name;
    std::string appVersion;
    std::string platformName;
};
// Hello: kind, 8-byte client id (id A and id B), then [n][name UTF-16LE][n][version][n][platform].
std::optional<HelloMessage> ParseHello(std::span<const uint8_t> payload);
// PeerHello: id A, id B, then the three fields as in Hello.
std::optional<HelloMessage> ParsePeerHello(std::span<const uint8_t> payload);

// 1 when version compares less than or equal to "7.3.3" as text.
int32_t OldPeerFlag(std::string_view version);

// A record for a hello from source with the given route kind.
LanPeerRecord MakeLanPeerRecord(const HelloMessage& hello, const platform::Ipv4Address& source, TransportKind kind,
                                int32_t oldPeer, uint64_t tick);

}  // namespace vantric::service
