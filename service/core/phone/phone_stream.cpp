/*
 * Wraps one phone socket. Sends are serialized by sendLock_ so that answers from several threads
 * never interleave. Receives take no lock and belong to the single reader. ReadFrame reads
 * length-prefixed frames through ReceiveAll.
 */
#include "service/core/phone/phone_stream.h"

#include <cerrno>

#include "platform/net/ipv4.h"
#include "service/core/phone/phone_protocol.h"

namespace vantric::service {

PhoneStream::PhoneStream(platform::SocketHandle socket, uint32_t peerIpv4)
    : socket_(std::move(socket)), peerIpv4_(peerIpv4) {}

int PhoneStream::Send(const void* data, uint32_t length) {
    std::lock_guard lock(sendLock_);
    // SendAll returns 0 only after all length bytes went out, so success reports length.
    return platform::SendAll(socket_.fd(), data, length) == 0 ? static_cast<int>(length) : -1;
}

int PhoneStream::SendOnce(const void* data, uint32_t length) {
    std::lock_guard lock(sendLock_);
    size_t sent = 0;
    return platform::SendSome(socket_.fd(), data, length, sent) == 0 ? static_cast<int>(sent) : -1;
}

int PhoneStream::ReceiveSome(void* buffer, uint32_t capacity, uint32_t& received) {
    size_t n = 0;
    const int error = platform::ReceiveSome(socket_.fd(), buffer, capacity, n);
    received = static_cast<uint32_t>(n);
    if (error != 0) return error;
    // Zero bytes with no error means the peer closed, which is reported as ECONNRESET.
    return n == 0 ? ECONNRESET : 0;
}

int PhoneStream::ReceiveAll(void* buffer, size_t length) { return platform::ReceiveAll(socket_.fd(), buffer, length); }

int PhoneStream::SetReceiveTimeout(int timeoutMs) { return platform::SetReceiveTimeout(socket_.fd(), timeoutMs); }

int PhoneStream::ReadFrame(void* buffer, uint32_t capacity, uint32_t& length) {
    length = 0;
    uint8_t header[4];
    if (ReceiveAll(header, sizeof(header)) != 0) return kStreamReadFailed;
    // The length is big-endian: header bytes 00 00 01 02 give n = 258.
    const uint32_t n = uint32_t{header[0]} << 24 | uint32_t{header[1]} << 16 | uint32_t{header[2]} << 8 | header[3];
    // Checked before any body byte is read, so a too-long frame's body stays unread on the socket.
    if (n > capacity) return kStreamTooLong;
    // An empty body needs no receive. length stays 0 on every failure.
    if (n > 0 && ReceiveAll(buffer, n) != 0) return kStreamReadFailed;
    length = n;
    return 0;
}

void PhoneStream::Shutdown() { socket_.Shutdown(); }

}  // namespace vantric::service
