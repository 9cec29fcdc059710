// An unnamed event inside one process, on an eventfd so that it can join a poll set with
// sockets and other descriptors (see WaitAny). Auto-reset: each signal releases one waiter.
#pragma once

#include "platform/sync/wait_status.h"

namespace vantric::platform {

class Event {
public:
    Event(bool manualReset, bool initialState);
    // An event over a copy of an eventfd that another part made: a signal on either
    // descriptor is seen on both. Invalid (logged) when the copy cannot be made.
    static Event CopyOf(int fd, bool manualReset);
    ~Event();
    Event(Event&& other) noexcept;
    Event& operator=(Event&& other) noexcept;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // False when the descriptor could not be made (logged); every operation then fails.
    bool valid() const { return fd_ >= 0; }
    bool manualReset() const { return manualReset_; }
    int fd() const { return fd_; }

    bool Set();
    bool Reset();
    WaitStatus Wait(int timeoutMs);

    // After poll reported the descriptor readable: true when the signal still stands, and for
    // an auto-reset event takes it; false when another waiter took it first.
    bool Claim();

private:
    struct Adopt {};
    Event(Adopt, int fd, bool manualReset) : fd_(fd), manualReset_(manualReset) {}

    int fd_ = -1;
    bool manualReset_ = false;
};

}  // namespace vantric::platform
