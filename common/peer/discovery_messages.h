// The LAN discovery messages on the phone port: a viewer asks for host information and
// says hello; the host answers with HostInfo and HelloAck; signalling texts of the data
// channel cross as Signal datagrams both ways. Builders for both sides return whole
// datagrams (type byte first); parsers take the bytes after the type byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantric {

enum class DiscoveryMsg : uint8_t {
    HostInfo = 5,
    HelloAck = 6,
    HostInfoQuery = 16,
    Hello = 18,
    Signal = 51,
    PeerHello = 53,
};

// The route kind a LAN viewer sends in its hello and query: answers go to each sender's
// own address.
inline constexpr uint8_t kViewerRouteKind = 4;

// The most UTF-16 units of the host name in HostInfo (its byte count is one byte).
inline constexpr size_t kMaxHostNameUnits = 127;
// HostInfo ends with the host's hardware id as this many hex digits.
inline constexpr size_t kHardwareIdDigits = 32;

struct HostInfo {
    uint8_t connectivity = 0;
    std::u16string hostName;
    uint32_t protocolVersion = 0;
    std::string hardwareId;
};

struct HostInfoQuery {
    uint8_t kind = 0;       // the route kind of the answer
    uint64_t clientId = 0;  // the 8 id bytes as one little-endian value, as the allow list holds it
};

// Hello and PeerHello. A hello carries one client id (id A and id B alike); PeerHello two.
struct LanHello {
    uint8_t kind = 0;  // the route kind; a PeerHello is always a viewer's
    uint64_t idA = 0;
    uint64_t idB = 0;
    std::u16string name;
    std::string appVersion;
    std::string platformName;
};

// Host side.
// [5][connectivity][n][host name UTF-16LE, n bytes][u32 BE protocol version][32 hex digits].
// The name is cut to kMaxHostNameUnits, never inside a surrogate pair; the id is cut or
// filled with '0' to 32 digits.
std::vector<uint8_t> BuildHostInfo(uint8_t connectivity, std::u16string_view hostName, std::string_view hardwareId);
std::optional<HostInfoQuery> ParseHostInfoQuery(std::span<const uint8_t> payload);
// Hello: kind, 8-byte client id, then [n][name UTF-16LE][n][version][n][platform].
std::optional<LanHello> ParseLanHello(std::span<const uint8_t> payload);
// PeerHello: id A, id B, then the three fields as in Hello.
std::optional<LanHello> ParsePeerHello(std::span<const uint8_t> payload);

// Viewer side. Each field is cut to what its one-byte count can say.
std::vector<uint8_t> BuildHostInfoQuery(const HostInfoQuery& query);
std::optional<HostInfo> ParseHostInfo(std::span<const uint8_t> payload);
// The LAN host search's reading, which also takes answers cut after the name: the name
// must be followed by at least one byte; the protocol version and the id are read only when
// whole, else they stay 0 and empty.
std::optional<HostInfo> ParseHostInfoAnswer(std::span<const uint8_t> payload);
std::vector<uint8_t> BuildLanHello(const LanHello& hello);
std::vector<uint8_t> BuildPeerHello(const LanHello& hello);

// Both sides: [51][signalling text].
std::vector<uint8_t> BuildSignal(std::string_view text);

}  // namespace vantric
