// One connected stream socket of a phone (a TCP connection or the Bluetooth link): framed
// reads by its reader thread, raw answers from any thread, and a wake-up by Shutdown().
// The socket is closed once, when the last holder lets go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/net/socket_handle.h"

namespace vantric::service {

class PhoneStream {
public:
    // peerIpv4: the connection's IPv4 address in network order (0 for Bluetooth).
    explicit PhoneStream(platform::SocketHandle socket, uint32_t peerIpv4 = 0);

    // Every byte, in one piece toward the reader; the bytes sent or -1.
    int Send(const void* data, uint32_t length);
    // One send call; its result.
    int SendOnce(const void* data, uint32_t length);
    // One receive; 0 or the errno (ECONNRESET when the peer closed).
    int ReceiveSome(void* buffer, uint32_t capacity, uint32_t& received);
    // Exactly `length` bytes: 0, ECONNRESET when the peer closed first, or the errno.
    int ReceiveAll(void* buffer, size_t length);
    // A receive that waits longer than this fails (0 waits for ever); 0 or the errno.
    int SetReceiveTimeout(int timeoutMs);
    // One [u32 big-endian n][n bytes] frame body: 0 (length may be 0), kStreamTooLong when n
    // exceeds capacity, kStreamReadFailed when the connection fails or ends first.
    int ReadFrame(void* buffer, uint32_t capacity, uint32_t& length);
    // Wakes the reader; safe from any thread, any number of times.
    void Shutdown();

    uint32_t peerIpv4() const { return peerIpv4_; }

private:
    platform::SocketHandle socket_;
    const uint32_t peerIpv4_;
    std::mutex sendLock_;
};

}  // namespace vantric::service
