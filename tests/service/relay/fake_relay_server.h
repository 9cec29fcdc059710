// A relay server stand-in on a loopback address: a UDP socket that opens the host's packets
// and seals its own with the same key, written here with OpenSSL so that the tunnel's packet
// format is checked against an independent implementation.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/net/socket_handle.h"
#include "service/core/relay/relay_cipher.h"

namespace vantric::test {

struct HostPacket {
    std::vector<uint8_t> raw;
    uint32_t hostId = 0;
    uint16_t kind = 0;
    std::vector<uint8_t> payload;
    sockaddr_in from{};
};

class FakeRelayServer {
public:
    // Bound to ip on a free port.
    FakeRelayServer(const std::string& ip, const service::RelayKeys& keys);

    const sockaddr_in& address() const { return address_; }
    // The next host packet that authenticates, within timeoutMs; packets that do not are
    // counted in rejected().
    std::optional<HostPacket> Receive(int timeoutMs);
    // The next packet of that kind (others are skipped).
    std::optional<HostPacket> ReceiveKind(uint16_t kind, int timeoutMs);
    // Sends a server packet; tamper flips one bit of the tag.
    void SendTo(const sockaddr_in& to, uint16_t kind, std::span<const uint8_t> payload, bool tamper = false);
    // Raw bytes.
    void SendRaw(const sockaddr_in& to, std::span<const uint8_t> bytes);
    int rejected() const { return rejected_; }

private:
    platform::SocketHandle socket_;
    sockaddr_in address_{};
    service::RelayKeys keys_;
    int rejected_ = 0;
};

}  // namespace vantric::test
