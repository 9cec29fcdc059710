#include "service/core/phone/phone_stream.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/net/ipv4.h"
#include "service/core/phone/phone_protocol.h"

namespace vantric::service {

PhoneStream::PhoneStream(platform::SocketHandle socket, uint32_t peerIpv4)
    : socket_(std::move(socket)), peerIpv4_(peerIpv4) {}

int PhoneStream::Send(const void* data, uint32_t length) {
    std::lock_guard lock(sendLock_);
    return platform::SendAll(socket_.fd(), data, length) == 0 ? static_cast<int>(length) : -1;
}

int PhoneStream::SendOnce(const void* data, uint32_t length) {
    std::lock_guard lock(sendLock_);
    return static_cast<int>(::send(socket_.fd(), data, length, MSG_NOSIGNAL));
}

int PhoneStream::ReceiveSome(void* buffer, uint32_t capacity, uint32_t& received) {
    received = 0;
    for (;;) {
        const ssize_t n = ::recv(socket_.fd(), buffer, capacity, 0);
        if (n > 0) {
            received = static_cast<uint32_t>(n);
            return 0;
        }
        if (n == 0) return ECONNRESET;
        if (errno != EINTR) return errno;
    }
}

int PhoneStream::ReadFrame(void* buffer, uint32_t capacity, uint32_t& length) {
    length = 0;
    uint8_t header[4];
    if (platform::ReceiveAll(socket_.fd(), header, sizeof(header)) != 0) return kStreamReadFailed;
    const uint32_t n = uint32_t{header[0]} << 24 | uint32_t{header[1]} << 16 | uint32_t{header[2]} << 8 | header[3];
    if (n > capacity) return kStreamTooLong;
    if (n > 0 && platform::ReceiveAll(socket_.fd(), buffer, n) != 0) return kStreamReadFailed;
    length = n;
    return 0;
}

void PhoneStream::Shutdown() { socket_.Shutdown(); }

}  // namespace vantric::service
