#include "tests/support/phone/loopback_phone.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "common/peer/discovery_messages.h"
#include "platform/net/ipv4.h"
#include "tests/support/wait_until.h"

namespace vantric::test {

LoopbackPhone::LoopbackPhone(const std::string& address, uint16_t port) {
    platform::SocketResult opened = platform::OpenUdpSocket(address, port);
    if (opened.error != 0) {
        // The failure is recorded without stopping the test, and socket_ is left
        // default-constructed.
        ADD_FAILURE() << "a phone's socket at " << address << ":" << port << ": " << std::strerror(opened.error);
        return;
    }
    socket_ = std::move(opened.socket);
}

uint16_t LoopbackPhone::port() const { return platform::BoundPort(socket_.fd()); }

bool LoopbackPhone::SendTo(uint16_t port, const Bytes& datagram) { return SendTo("127.0.0.1", port, datagram); }

bool LoopbackPhone::SendTo(const std::string& address, uint16_t port, const Bytes& datagram) {
    platform::Ipv4Address to{};
    return platform::MakeIpv4Address(address, port, to) &&
           platform::SendDatagram(socket_.fd(), datagram.data(), datagram.size(), to) == 0;
}

std::optional<Bytes> LoopbackPhone::Receive(std::chrono::milliseconds timeout) {
    // A non-zero result from WaitReadable, whether a timeout or an error, means no datagram.
    if (platform::WaitReadable(socket_.fd(), static_cast<int>(timeout.count())) != 0) return std::nullopt;
    // 65536 bytes is larger than any UDP payload, so a datagram is never cut short.
    Bytes datagram(65536);
    size_t length = 0;
    platform::Ipv4Address from{};
    if (platform::ReceiveDatagram(socket_.fd(), datagram.data(), datagram.size(), length, from, false) != 0)
        return std::nullopt;
    // min guards against a reported length larger than the buffer.
    datagram.resize(std::min(length, datagram.size()));
    return datagram;
}

platform::SocketHandle ConnectFrom(const std::string& from, uint16_t port, int receiveBuffer) {
    platform::SocketHandle s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The receive buffer is set before connect so it takes effect for the connection; a small one
    // lets a test fill the window. Zero or less keeps the default.
    if (receiveBuffer > 0) ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    platform::Ipv4Address local, remote;
    // Binding to `from` with port 0 fixes the source address the server sees and leaves the port
    // to the kernel.
    platform::MakeIpv4Address(from, 0, local);
    platform::MakeIpv4Address("127.0.0.1", port, remote);
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0) {
        return platform::SocketHandle();
    }
    // With nothing listening yet, a connection whose ephemeral port happens to be the port
    // asked for is connected to itself and reads back what it sends: no connection.
    platform::Ipv4Address bound{};
    socklen_t boundLength = sizeof bound;
    if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0 ||
        (bound.sin_port == remote.sin_port && bound.sin_addr.s_addr == remote.sin_addr.s_addr)) {
        return platform::SocketHandle();
    }
    return s;
}

Bytes ReadBytes(int fd, size_t n, int timeoutMs) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || platform::WaitReadable(fd, static_cast<int>(left.count())) != 0) break;
        uint8_t b[4096];
        // Never asks for more than is still missing, so bytes past n stay in the socket for the
        // next read.
        const ssize_t got = ::recv(fd, b, std::min(sizeof(b), n - out.size()), 0);
        // 0 means the peer closed and a negative value means an error; either one ends the read
        // with what was gathered so far.
        if (got <= 0) break;
        out.insert(out.end(), b, b + got);
    }
    return out;
}

bool ClosedWithin(int fd, int timeoutMs) {
    if (platform::WaitReadable(fd, timeoutMs) != 0) return false;
    uint8_t b;
    // Readable with a zero-byte peek means an orderly close, and a negative result means an error.
    // MSG_PEEK leaves any data in place; pending data returns 1, so the result is false.
    return ::recv(fd, &b, 1, MSG_PEEK) <= 0;
}

PhoneConnection::PhoneConnection(const std::string& from, uint16_t port, std::chrono::milliseconds timeout) {
    // Retries ConnectFrom until it yields a valid socket or the timeout passes, which covers a
    // server that is not listening yet.
    WaitUntil([&] { return (socket_ = ConnectFrom(from, port)).valid(); }, timeout);
}

bool PhoneConnection::Send(const Bytes& bytes) {
    return platform::SendAll(socket_.fd(), bytes.data(), bytes.size()) == 0;
}

std::optional<Bytes> PhoneConnection::Receive(std::chrono::milliseconds timeout) {
    if (platform::WaitReadable(socket_.fd(), static_cast<int>(timeout.count())) != 0) return std::nullopt;
    Bytes bytes(65536);
    const ssize_t n = ::recv(socket_.fd(), bytes.data(), bytes.size(), 0);
    // A close or an error yields an empty vector rather than nullopt, so a caller can tell a
    // closed connection from silence.
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

// The ten seconds cover the whole read; fewer bytes come back on timeout or close.
Bytes PhoneConnection::ReceiveExactly(size_t n) { return ReadBytes(socket_.fd(), n, 10000); }

Bytes PhoneHello() {
    return BuildLanHello(
        {.kind = 1, .idA = 7, .idB = 7, .name = u"phone", .appVersion = "8.0.0", .platformName = "android"});
}

}  // namespace vantric::test
