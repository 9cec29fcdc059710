// A DSU client on loopback for the tests: builds requests with their CRC, sends them to a
// server and reads its answers with a time-out.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/net/socket_handle.h"

namespace vantric::test {

// A "DSUC" request: version, length, CRC over the packet, client id 0x11223344, the type
// and the payload.
std::vector<uint8_t> DsuRequestPacket(uint32_t type, std::span<const uint8_t> payload, uint16_t version = 1001);

class DsuClient {
public:
    // A UDP socket on an own loopback address (127.0.0.x) and port.
    explicit DsuClient(const char* address = "127.0.0.1");
    void Send(uint16_t serverPort, std::span<const uint8_t> packet);
    // The next datagram, or nothing within timeoutMs.
    std::optional<std::vector<uint8_t>> Receive(int timeoutMs = 3000);
    // No datagram within a short wait.
    bool Silent() { return !Receive(300); }

private:
    platform::SocketHandle socket_;
};

// The packet's CRC field against the CRC over the packet with that field zeroed.
bool CrcVerifies(std::span<const uint8_t> packet);

}  // namespace vantric::test
