// Connected message sockets: AF_UNIX SOCK_SEQPACKET stand-ins for message-mode pipes.
// Every record on the wire is one header byte (kind 0, data) followed by the message, so an
// empty message is a 1-byte record and cannot be mistaken for the end of the connection.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantric::platform {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

enum class ReadStatus {
    Ok,        // one whole message was read (possibly empty)
    Closed,    // the peer ended the connection, or the socket was shut down
    TooLong,   // the message did not fit the buffer; it is discarded
    TimedOut,  // nothing came within the socket's time-out
    Error,     // a socket error or a record that is not a data record
};

struct ReadResult {
    ReadStatus status = ReadStatus::Error;
    size_t length = 0;
};

enum class OpenStatus {
    Ok,
    NotFound,  // nobody serves the name: fails at once
    TimedOut,  // the server stayed busy for the whole wait
    Error,
};

struct OpenResult;

// Length of the header byte that precedes every message on the wire.
inline constexpr size_t kRecordHeaderSize = 1;
inline constexpr uint8_t kRecordKindData = 0;

// How a received record is judged: `recordLength` is the real length the kernel reported,
// `kind` its first byte, `capacity` the room for the message.
ReadResult ClassifyRecord(size_t recordLength, uint8_t kind, size_t capacity);

// Path of the socket that serves `name`: `<runtime>/pipe/<name>`.
std::string MessageSocketPath(std::string_view name);

class MessageSocket {
public:
    MessageSocket() = default;
    explicit MessageSocket(int fd) : fd_(fd) {}
    ~MessageSocket();
    MessageSocket(MessageSocket&& other) noexcept;
    MessageSocket& operator=(MessageSocket&& other) noexcept;
    MessageSocket(const MessageSocket&) = delete;
    MessageSocket& operator=(const MessageSocket&) = delete;

    // Connects to the server of `name`. While the server's queue of pending clients is
    // full ("busy"), waits up to busyWaitMs for room.
    static OpenResult Open(std::string_view name, int busyWaitMs);
    // The same for the socket file at `path`.
    static OpenResult OpenPath(const std::string& path, int busyWaitMs);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Bounds every later write and read to `timeoutMs` (0: no bound, the default).
    bool SetTimeout(int timeoutMs);
    // Whether the last write or read failed because the time-out passed.
    bool timedOut() const { return timedOut_; }

    // Writes one message made of the given parts, whole or not at all. Never raises SIGPIPE.
    bool Write(std::span<const std::span<const uint8_t>> parts);
    bool Write(const void* data, size_t size);
    // Writes two messages in one call, the second only after the first went out whole, so
    // a reader that wakes for the first finds the second already there. Returns how many
    // went out whole: 0, 1 or 2.
    int WriteTwo(std::span<const uint8_t> first, std::span<const std::span<const uint8_t>> second);

    // Reads one message into buffer; blocks up to the time-out, without one when none is set.
    ReadResult Read(void* buffer, size_t capacity);

    // Wakes a blocked reader or writer (of any thread); the descriptor stays open.
    void Shutdown();
    // Tells the other end that nothing more will be written; replies can still be read.
    void EndWrites();
    void Close();

    // Who is at the other end (taken by the kernel when the connection was made).
    bool ReadPeerCredentials(PeerCredentials& out) const;

private:
    // One record, whole or not at all; an interrupted call is made again.
    bool SendRecord(const msghdr& message, size_t total, int flags);

    int fd_ = -1;
    bool timedOut_ = false;
};

struct OpenResult {
    OpenStatus status = OpenStatus::Error;
    MessageSocket socket;
};

}  // namespace vantric::platform
