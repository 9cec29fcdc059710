// A socket descriptor with one owner. Other threads wake a blocked call on it with
// Shutdown(); only the owner closes it, exactly once.
#pragma once

namespace vantric::platform {

class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : fd_(fd) {}
    ~SocketHandle() { Close(); }
    SocketHandle(SocketHandle&& other) noexcept : fd_(other.Release()) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Wakes every thread blocked on the socket (reads return 0, accept fails).
    void Shutdown() const;
    // Ends the sending side only: the peer reads the end of the stream, its answers still arrive.
    void ShutdownSending() const;
    void Close();
    int Release();

private:
    int fd_ = -1;
};

// SocketHandle::Shutdown for a descriptor its owner holds elsewhere.
void ShutdownSocket(int fd);

}  // namespace vantric::platform
