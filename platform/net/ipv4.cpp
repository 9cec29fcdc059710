/*
 * Thin POSIX wrappers over IPv4 sockets. Address helpers build sockaddr_in values, the open,
 * connect and accept functions return a SocketHandle together with 0 or an errno, and the send and
 * receive helpers retry on EINTR and return errno values. Every socket is opened close-on-exec,
 * and sends use MSG_NOSIGNAL, so a vanished peer gives EPIPE rather than SIGPIPE. On each failure
 * path the local handle's destructor closes the partly set-up socket.
 */
#include "platform/net/ipv4.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantric::platform {

bool MakeIpv4Address(const std::string& address, uint16_t port, Ipv4Address& out) {
    // Zeroing the whole struct also clears sin_zero. An empty address therefore leaves sin_addr at
    // 0, which means any interface.
    std::memset(&out, 0, sizeof(out));
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (address.empty()) return true;
    // inet_pton returns 1 only for valid dotted text; 0 for malformed text maps to false.
    return inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

Ipv4Address Ipv4SocketAddress(uint32_t networkOrderAddress, uint16_t port) {
    Ipv4Address out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = networkOrderAddress;
    return out;
}

bool IsIpv4(const Ipv4Address& address) { return address.sin_family == AF_INET; }

uint32_t Ipv4ToHostOrder(uint32_t networkOrderAddress) { return ntohl(networkOrderAddress); }

uint32_t Ipv4ToNetworkOrder(uint32_t hostOrderAddress) { return htonl(hostOrderAddress); }

uint32_t Ipv4Loopback() { return htonl(INADDR_LOOPBACK); }

std::string Ipv4Text(uint32_t networkOrderAddress) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{networkOrderAddress};
    inet_ntop(AF_INET, &a, text, sizeof(text));
    return text;
}

namespace {

// Returns an empty handle, so the caller's own SocketHandle is destroyed and closes its
// descriptor.
SocketResult Failed(int error) { return SocketResult{SocketHandle(), error}; }

}  // namespace

SocketResult OpenUdpSocket(const std::string& address, uint16_t port) {
    SocketHandle s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return Failed(errno);
    // With an empty address the socket stays unbound and port is not used; the first send picks an
    // ephemeral port.
    if (!address.empty()) {
        Ipv4Address a;
        if (!MakeIpv4Address(address, port, a)) return Failed(EINVAL);
        if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) return Failed(errno);
    }
    return SocketResult{std::move(s), 0};
}

SocketResult OpenTcpListener(const std::string& address, uint16_t port, int backlog) {
    SocketHandle s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return Failed(errno);
    const int on = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    Ipv4Address a;
    // An empty address listens on every interface.
    if (!MakeIpv4Address(address.empty() ? "0.0.0.0" : address, port, a)) return Failed(EINVAL);
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) return Failed(errno);
    if (::listen(s.fd(), backlog) != 0) return Failed(errno);
    return SocketResult{std::move(s), 0};
}

SocketResult ConnectTcp(const Ipv4Address& address) {
    SocketHandle s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return Failed(errno);
    if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return Failed(errno);
    }
    return SocketResult{std::move(s), 0};
}

SocketResult AcceptConnection(int listener, Ipv4Address* peer) {
    Ipv4Address a{};
    socklen_t size = sizeof(a);
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&a), &size, SOCK_CLOEXEC);
    if (fd < 0) return Failed(errno);
    if (peer) *peer = a;
    return SocketResult{SocketHandle(fd), 0};
}

int WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        // An EINTR retry waits the full timeoutMs again. POLLHUP or POLLERR also count as ready,
        // because any positive count returns 0.
        const int n = ::poll(&p, 1, timeoutMs);
        if (n > 0) return 0;
        if (n == 0) return ETIMEDOUT;
        if (errno != EINTR) return errno;
    }
}

int SetReceiveTimeout(int fd, int timeoutMs) {
    // Splits milliseconds into seconds and microseconds: 2500 becomes {2, 500000}.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) == 0 ? 0 : errno;
}

int EnableDeadPeerDetection(int fd, int idleSeconds, int intervalSeconds, int probes) {
    const int on = 1;
    // The user timeout matches the time to give up on probes: idle 10, interval 5 and probes 3
    // give (10 + 5*3) * 1000 = 25000 ms.
    const unsigned userTimeoutMs = static_cast<unsigned>(idleSeconds + intervalSeconds * probes) * 1000u;
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof(idleSeconds)) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof(intervalSeconds)) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes)) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof(userTimeoutMs)) != 0)
        return errno;
    return 0;
}

int EnableBroadcast(int fd) {
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0 ? 0 : errno;
}

uint16_t BoundPort(int fd) {
    Ipv4Address a{};
    socklen_t size = sizeof(a);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
    return ntohs(a.sin_port);
}

int SendDatagram(int fd, const void* data, size_t length, const Ipv4Address& to) {
    for (;;) {
        // A datagram is sent whole or not at all, so any non-negative result is success.
        if (::sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) >= 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int ReceiveDatagram(int fd, void* buffer, size_t capacity, size_t& length, Ipv4Address& from, bool wait) {
    // MSG_DONTWAIT makes this one call non-blocking without changing the socket's mode.
    const int flags = MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT);
    for (;;) {
        socklen_t fromLength = sizeof(from);
        // With MSG_TRUNC the result is the datagram's real length, even when it was cut.
        const ssize_t n = ::recvfrom(fd, buffer, capacity, flags, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR) continue;
            // EWOULDBLOCK becomes EAGAIN so callers test a single value for both a time-out and an
            // empty queue.
            return errno == EWOULDBLOCK ? EAGAIN : errno;
        }
        // A shut-down socket returns nothing and no sender; an empty datagram has a sender.
        if (n == 0 && fromLength == 0) return ESHUTDOWN;
        // For example, capacity 512 and a 700-byte datagram give length 700 with only 512 bytes in
        // buffer.
        length = static_cast<size_t>(n);
        return 0;
    }
}

int SendAll(int fd, const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Partial sends are normal on streams; the loop continues from the first unsent byte until
        // length reaches 0.
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int SendSome(int fd, const void* data, size_t length, size_t& sent) {
    sent = 0;
    for (;;) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n >= 0) {
            // sent may be less than length; the caller resends the rest.
            sent = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int ReceiveAll(int fd, void* data, size_t length) {
    auto* p = static_cast<uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::recv(fd, p, length, 0);
        // A zero return means an orderly close before all length bytes came; bytes already read
        // stay in data.
        if (n == 0) return ECONNRESET;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int ReceiveSome(int fd, void* buffer, size_t capacity, size_t& received) {
    received = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, capacity, 0);
        if (n >= 0) {
            // received 0 with a return of 0 means the peer closed; it is not an error.
            received = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

}  // namespace vantric::platform
