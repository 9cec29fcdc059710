// IPv4 sockets of the phone link and the other LAN services: addresses, UDP and TCP
// sockets, stream sends and receives. Errors are errno values (0 = success).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/socket_handle.h"

namespace vantric::platform {

// An IPv4 socket address (16 bytes, the form the phone ring stores).
using Ipv4Address = sockaddr_in;
static_assert(sizeof(Ipv4Address) == 16);

// address is dotted text ("0.0.0.0" = any); false when it is not an IPv4 address.
bool MakeIpv4Address(const std::string& address, uint16_t port, Ipv4Address& out);
// The socket address of an address in network order and a port in host order.
Ipv4Address Ipv4SocketAddress(uint32_t networkOrderAddress, uint16_t port);
// Whether the address names an IPv4 sender (a shut-down socket's receive leaves it empty).
bool IsIpv4(const Ipv4Address& address);
// 32-bit addresses between network and host byte order.
uint32_t Ipv4ToHostOrder(uint32_t networkOrderAddress);
uint32_t Ipv4ToNetworkOrder(uint32_t hostOrderAddress);
// 127.0.0.1 in network order.
uint32_t Ipv4Loopback();
// "a.b.c.d" of an address in network order.
std::string Ipv4Text(uint32_t networkOrderAddress);

struct SocketResult {
    SocketHandle socket;
    int error = 0;
};

// A UDP socket; bound to address:port when address is not empty.
SocketResult OpenUdpSocket(const std::string& address, uint16_t port);
// A TCP socket bound to address:port (SO_REUSEADDR) and listening.
SocketResult OpenTcpListener(const std::string& address, uint16_t port, int backlog);
// A TCP connection to address:port (tests and tools).
SocketResult ConnectTcp(const Ipv4Address& address);

// accept(); the client's address goes to peer. errno on failure.
SocketResult AcceptConnection(int listener, Ipv4Address* peer);
// Waits up to timeoutMs for a connection on the listener: 0 ready, ETIMEDOUT, or errno.
int WaitReadable(int fd, int timeoutMs);

int SetReceiveTimeout(int fd, int timeoutMs);
// Ends a TCP connection whose peer vanished without closing it: keep-alive probes after
// idleSeconds of silence, then every intervalSeconds, the connection failing after `probes`
// unanswered ones; data left unacknowledged fails it after the same total time. 0 or errno.
int EnableDeadPeerDetection(int fd, int idleSeconds, int intervalSeconds, int probes);
// Lets a UDP socket send to broadcast addresses (SO_BROADCAST); 0 or errno.
int EnableBroadcast(int fd);
// The port a socket is bound to (host order), 0 when unknown.
uint16_t BoundPort(int fd);

// One datagram to `to` (MSG_NOSIGNAL); 0 or errno.
int SendDatagram(int fd, const void* data, size_t length, const Ipv4Address& to);
// Receives one datagram into buffer. `length` is its whole length, larger than capacity
// when it was cut to fit. 0, EAGAIN when the receive time-out passed, ESHUTDOWN once the
// socket was shut down, or errno. Without `wait` it returns EAGAIN at once when nothing is queued.
int ReceiveDatagram(int fd, void* buffer, size_t capacity, size_t& length, Ipv4Address& from, bool wait = true);

// Sends every byte (MSG_NOSIGNAL); 0 or errno.
int SendAll(int fd, const void* data, size_t length);
// One send of up to length bytes (MSG_NOSIGNAL); `sent` is how many went. 0 or errno.
int SendSome(int fd, const void* data, size_t length, size_t& sent);
// Receives exactly length bytes; 0, ECONNRESET for an orderly close before the end, or errno.
int ReceiveAll(int fd, void* data, size_t length);
// Receives what has arrived, up to capacity bytes, waiting for the first; 0 with `received`
// 0 once the peer closed its side, or errno.
int ReceiveSome(int fd, void* buffer, size_t capacity, size_t& received);

}  // namespace vantric::platform
