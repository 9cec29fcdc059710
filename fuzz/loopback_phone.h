// A phone of a loopback TCP service for one fuzz input: it connects, sends the input, hangs
// up its sending side and reads every answer until the service closes the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/net/ipv4.h"

namespace vantric::service {

inline void SendAsPhone(uint16_t port, const uint8_t* data, size_t size) {
    platform::Ipv4Address address{};
    platform::MakeIpv4Address("127.0.0.1", port, address);
    platform::SocketResult phone = platform::ConnectTcp(address);
    if (phone.error) std::abort();
    if (size > 0 && platform::SendAll(phone.socket.fd(), data, size) != 0) return;
    phone.socket.ShutdownSending();
    platform::SetReceiveTimeout(phone.socket.fd(), 10000);
    uint8_t answer[4096];
    size_t received = 0;
    while (platform::ReceiveSome(phone.socket.fd(), answer, sizeof answer, received) == 0 && received > 0) {
    }
}

}  // namespace vantric::service
