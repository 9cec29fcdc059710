// Phones on loopback as the tests play them: 127.0.0.1 is this machine, 127.0.0.2 and on
// are other hosts. A phone has a UDP socket at its address and TCP connections from it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/socket_handle.h"

namespace vantric::test {

using Bytes = std::vector<uint8_t>;

// A phone's UDP socket bound to address:port (port 0: any free one).
class LoopbackPhone {
public:
    explicit LoopbackPhone(const std::string& address = "127.0.0.1", uint16_t port = 0);

    bool bound() const { return socket_.valid(); }
    uint16_t port() const;
    // One datagram to 127.0.0.1:port, or to address:port; true when it went out whole.
    bool SendTo(uint16_t port, const Bytes& datagram);
    bool SendTo(const std::string& address, uint16_t port, const Bytes& datagram);
    // The next datagram within the time-out, or none.
    std::optional<Bytes> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(1));

private:
    platform::SocketHandle socket_;
};

// A TCP connection from `from` to 127.0.0.1:port; invalid when it could not connect. With
// `receiveBuffer` the connection's receive buffer is made that small first.
platform::SocketHandle ConnectFrom(const std::string& from, uint16_t port, int receiveBuffer = 0);
// Reads up to n bytes within timeoutMs; fewer when the connection ends or the time runs out.
Bytes ReadBytes(int fd, size_t n, int timeoutMs = 1000);
// True when the peer closed the connection within timeoutMs.
bool ClosedWithin(int fd, int timeoutMs);

// A phone's TCP connection to a port that may not listen yet: tried until it does or the
// time-out passed.
class PhoneConnection {
public:
    PhoneConnection(const std::string& from, uint16_t port,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

    bool connected() const { return socket_.valid(); }
    int fd() const { return socket_.fd(); }
    // Sends every byte; true when they all went out.
    bool Send(const Bytes& bytes);
    // What arrived next (up to 64 KiB); nullopt after the time-out, an empty vector once the
    // other side closed the connection.
    std::optional<Bytes> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Exactly n bytes; fewer when the connection closes or 10 s pass.
    Bytes ReceiveExactly(size_t n);

private:
    platform::SocketHandle socket_;
};

// A phone's Hello (route kind 1), after which the phone is known by its address.
Bytes PhoneHello();

}  // namespace vantric::test
