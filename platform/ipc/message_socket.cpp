/*
 * Implements connected SEQPACKET message sockets whose records carry a one-byte kind header before
 * the payload. FillRecord lays out the header and the caller's parts as an iovec list for sendmsg
 * or sendmmsg. Read receives into the header byte plus the caller's buffer and passes the length
 * the kernel reports to ClassifyRecord. OpenPath connects with a bounded wait on a busy server,
 * SetTimeout bounds later sends and receives, and timedOut_ records whether the last write or read
 * failed on a time-out.
 */
#include "platform/ipc/message_socket.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "base/runtime_config.h"
#include "platform/ipc/socket_address.h"

namespace vantric::platform {
namespace {

// The header takes one iovec, so a record holds at most seven parts.
constexpr size_t kMaxWriteParts = 8;

bool SetTimeoutOption(int fd, int option, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // Example: 1250 ms becomes 1 s and 250000 µs; zero sets no bound.
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

void SetSendTimeout(int fd, std::chrono::milliseconds timeout) { SetTimeoutOption(fd, SO_SNDTIMEO, timeout); }

// The iovecs of one record: its kind byte, then the parts. Returns the record's length, 0
// when there are too many parts.
size_t FillRecord(std::span<const std::span<const uint8_t>> parts, iovec (&vectors)[kMaxWriteParts], msghdr& message) {
    // A return of 0 cannot be mistaken for a real record, whose length counts the header byte and
    // so is at least 1.
    if (parts.size() + 1 > kMaxWriteParts) return 0;
    // The byte is static because the iovec keeps pointing at it after this function returns, when
    // the record is sent.
    static const uint8_t header = kRecordKindData;
    vectors[0] = {const_cast<uint8_t*>(&header), kRecordHeaderSize};
    size_t total = kRecordHeaderSize;
    for (size_t i = 0; i < parts.size(); ++i) {
        vectors[i + 1] = {const_cast<uint8_t*>(parts[i].data()), parts[i].size()};
        total += parts[i].size();
    }
    message = {};
    message.msg_iov = vectors;
    message.msg_iovlen = parts.size() + 1;
    return total;
}

}  // namespace

ReadResult ClassifyRecord(size_t recordLength, uint8_t kind, size_t capacity) {
    // A zero-length receive is the end of the stream, since every data record has at least its
    // header byte.
    if (recordLength == 0) return {ReadStatus::Closed, 0};
    // recordLength is at least 1 here, so the subtraction cannot wrap. Example: a 101-byte record
    // holds a 100-byte message and fits a capacity of 100.
    if (recordLength - kRecordHeaderSize > capacity) return {ReadStatus::TooLong, 0};
    // Size is checked before kind, so an oversized record of an unknown kind reports TooLong.
    if (kind != kRecordKindData) return {ReadStatus::Error, 0};
    return {ReadStatus::Ok, recordLength - kRecordHeaderSize};
}

std::string MessageSocketPath(std::string_view name) { return RuntimeConfig::Get().PipePath(name); }

MessageSocket::~MessageSocket() { Close(); }

MessageSocket::MessageSocket(MessageSocket&& other) noexcept : fd_(other.fd_), timedOut_(other.timedOut_) {
    other.fd_ = -1;
}

MessageSocket& MessageSocket::operator=(MessageSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        timedOut_ = other.timedOut_;
        other.fd_ = -1;
    }
    return *this;
}

OpenResult MessageSocket::Open(std::string_view name, int busyWaitMs) {
    return OpenPath(MessageSocketPath(name), busyWaitMs);
}

OpenResult MessageSocket::OpenPath(const std::string& path, int busyWaitMs) {
    sockaddr_un address{};
    if (!MakeSocketAddress(path, address)) {
        VLOG_ERROR("ipc", "socket path %s is too long", path.c_str());
        return {OpenStatus::Error, {}};
    }
    MessageSocket socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        VLOG_ERROR("ipc", "socket: %s", std::strerror(errno));
        return {OpenStatus::Error, {}};
    }
    // A blocking connect waits for room in a full queue of pending clients for as long as
    // the send time-out allows; the time-out is cleared again once connected.
    using Clock = std::chrono::steady_clock;
    // A busyWaitMs of zero or less sets the deadline to now, so connect gets a single 1 ms try.
    const auto deadline = Clock::now() + std::chrono::milliseconds(busyWaitMs > 0 ? busyWaitMs : 0);
    for (;;) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A deadline already passed still gets 1 ms, because a zero time-out would mean waiting
        // without end.
        if (remaining.count() <= 0) remaining = std::chrono::milliseconds(1);
        SetSendTimeout(socket.fd(), busyWaitMs > 0 ? remaining : std::chrono::milliseconds(1));
        if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
        const int error = errno;
        // ECONNREFUSED comes from a socket file nobody listens on, so it counts as not found, not
        // as an error.
        if (error == ENOENT || error == ECONNREFUSED) return {OpenStatus::NotFound, {}};
        if (error == EINTR && Clock::now() < deadline) continue;
        // EAGAIN marks a connect whose time-out ran out while it waited for room in the full
        // queue.
        if (error == EAGAIN || error == EINTR) return {OpenStatus::TimedOut, {}};
        VLOG_ERROR("ipc", "connect %s: %s", path.c_str(), std::strerror(error));
        return {OpenStatus::Error, {}};
    }
    // Zero clears the send time-out, so later writes block without bound until SetTimeout is
    // called.
    SetSendTimeout(socket.fd(), std::chrono::milliseconds(0));
    return {OpenStatus::Ok, std::move(socket)};
}

bool MessageSocket::SetTimeout(int timeoutMs) {
    const std::chrono::milliseconds timeout(timeoutMs > 0 ? timeoutMs : 0);
    // The same value bounds both directions; a negative value is treated as zero, which means no
    // bound.
    return fd_ >= 0 && SetTimeoutOption(fd_, SO_SNDTIMEO, timeout) && SetTimeoutOption(fd_, SO_RCVTIMEO, timeout);
}

bool MessageSocket::Write(std::span<const std::span<const uint8_t>> parts) {
    iovec vectors[kMaxWriteParts];
    msghdr message;
    const size_t total = FillRecord(parts, vectors, message);
    if (fd_ < 0 || total == 0) return false;
    return SendRecord(message, total, 0);
}

bool MessageSocket::SendRecord(const msghdr& message, size_t total, int flags) {
    timedOut_ = false;
    for (;;) {
        ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL | flags);
        // A count short of total counts as failure; the rest of a record is never sent separately.
        if (sent >= 0) return static_cast<size_t>(sent) == total;
        if (errno == EINTR) continue;
        // timedOut_ is set only for EAGAIN or EWOULDBLOCK, which a send time-out or MSG_DONTWAIT
        // produce.
        timedOut_ = errno == EAGAIN || errno == EWOULDBLOCK;
        return false;
    }
}

int MessageSocket::WriteTwo(std::span<const uint8_t> first, std::span<const std::span<const uint8_t>> second) {
    iovec firstVectors[kMaxWriteParts], secondVectors[kMaxWriteParts];
    mmsghdr messages[2]{};
    const size_t firstTotal = FillRecord(std::span(&first, 1), firstVectors, messages[0].msg_hdr);
    const size_t secondTotal = FillRecord(second, secondVectors, messages[1].msg_hdr);
    // Both records are laid out before the descriptor is checked; too many parts in either one
    // means nothing is sent.
    if (fd_ < 0 || firstTotal == 0 || secondTotal == 0) return 0;
    timedOut_ = false;
    int sent;
    while ((sent = ::sendmmsg(fd_, messages, 2, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (sent < 0) {
        timedOut_ = errno == EAGAIN || errno == EWOULDBLOCK;
        return 0;
    }
    // If the first record went out short, the whole call counts as nothing sent.
    if (messages[0].msg_len != firstTotal) return 0;
    if (sent == 2) return messages[1].msg_len == secondTotal ? 2 : 1;
    // The call does not say why the second failed. Tried again without waiting (a time-out
    // has passed already), it says so, or goes out when there is room now.
    return SendRecord(messages[1].msg_hdr, secondTotal, MSG_DONTWAIT) ? 2 : 1;
}

// Wraps the buffer as a single part, so it goes out as a one-part record.
bool MessageSocket::Write(const void* data, size_t size) {
    const std::span<const uint8_t> part(static_cast<const uint8_t*>(data), size);
    return Write(std::span<const std::span<const uint8_t>>(&part, 1));
}

ReadResult MessageSocket::Read(void* buffer, size_t capacity) {
    if (fd_ < 0) return {ReadStatus::Error, 0};
    uint8_t kind = 0xFF;
    // The header lands in kind and the message in buffer, so the caller's buffer receives only the
    // payload.
    iovec vectors[2] = {{&kind, kRecordHeaderSize}, {buffer, capacity}};
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = 2;
    timedOut_ = false;
    for (;;) {
        // With MSG_TRUNC the result is the record's real length, even when it did not fit.
        ssize_t received = ::recvmsg(fd_, &message, MSG_TRUNC);
        if (received >= 0) return ClassifyRecord(static_cast<size_t>(received), kind, capacity);
        if (errno == EINTR) continue;
        // ECONNRESET from a peer that closed abruptly is reported as Closed, the same as an
        // orderly end.
        if (errno == ECONNRESET) return {ReadStatus::Closed, 0};
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            timedOut_ = true;
            return {ReadStatus::TimedOut, 0};
        }
        return {ReadStatus::Error, 0};
    }
}

void MessageSocket::Shutdown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void MessageSocket::EndWrites() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void MessageSocket::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool MessageSocket::ReadPeerCredentials(PeerCredentials& out) const {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (fd_ < 0 || getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    out = {credentials.pid, credentials.uid, credentials.gid};
    return true;
}

}  // namespace vantric::platform
