/*
 * Move, close, release and shutdown for SocketHandle.
 */
#include "platform/net/socket_handle.h"

#include <sys/socket.h>
#include <unistd.h>

namespace vantric::platform {

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
    // The self-check keeps self-move from closing the descriptor it would then keep.
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

// const and fd_ is unchanged, so another thread can wake blockers while the owner keeps the
// descriptor.
void SocketHandle::Shutdown() const { ShutdownSocket(fd_); }

void SocketHandle::ShutdownSending() const {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void SocketHandle::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int SocketHandle::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void ShutdownSocket(int fd) {
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace vantric::platform
