/*
 * Wraps an eventfd counter as a set/clear event: Set adds one to it, while Reset and an auto-reset
 * Claim read it back to zero, and a manual-reset Claim only polls it. The descriptor is
 * non-blocking, so reading a clear counter fails with EAGAIN instead of hanging. Wait hands the
 * event to WaitAny as its only item, so index 0 means it was signalled.
 */
#include "platform/sync/event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "platform/sync/wait_any.h"

namespace vantric::platform {

Event::Event(bool manualReset, bool initialState)
    : fd_(eventfd(initialState ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)), manualReset_(manualReset) {
    if (fd_ < 0) VLOG_ERROR("sync", "cannot create an event: %s", std::strerror(errno));
}

Event Event::CopyOf(int fd, bool manualReset) {
    // F_DUPFD_CLOEXEC makes a second descriptor on the same eventfd object, so both see one
    // counter; the returned Event owns and closes the copy.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) VLOG_ERROR("sync", "cannot copy an event: %s", std::strerror(errno));
    return Event(Adopt{}, copy, manualReset);
}

Event::~Event() {
    if (fd_ >= 0) close(fd_);
}

// The source is left with -1 so its destructor closes nothing.
Event::Event(Event&& other) noexcept : fd_(std::exchange(other.fd_, -1)), manualReset_(other.manualReset_) {}

Event& Event::operator=(Event&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        manualReset_ = other.manualReset_;
    }
    return *this;
}

bool Event::Set() {
    // The counter only needs to be non-zero; adding to it keeps the event set.
    const uint64_t one = 1;
    if (fd_ >= 0 && write(fd_, &one, sizeof one) == sizeof one) return true;
    VLOG_ERROR("sync", "cannot set an event: %s", fd_ < 0 ? "no descriptor" : std::strerror(errno));
    return false;
}

bool Event::Reset() {
    // A read empties the counter; EAGAIN means it was already clear.
    uint64_t count = 0;
    if (fd_ >= 0 && (read(fd_, &count, sizeof count) == sizeof count || errno == EAGAIN)) return true;
    VLOG_ERROR("sync", "cannot reset an event: %s", fd_ < 0 ? "no descriptor" : std::strerror(errno));
    return false;
}

bool Event::Claim() {
    if (manualReset_) {
        pollfd entry{fd_, POLLIN, 0};
        // A zero timeout only looks at the counter and leaves it set for every other waiter.
        return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
    }
    uint64_t count = 0;
    // Without EFD_SEMAPHORE a read returns the whole counter and zeroes it, so three Sets before
    // one Claim release one waiter; EAGAIN here means another waiter emptied it first.
    return read(fd_, &count, sizeof count) == sizeof count;
}

WaitStatus Event::Wait(int timeoutMs) {
    switch (WaitAny({WaitItem(*this)}, timeoutMs)) {
        case 0: return WaitStatus::Signalled;
        case kWaitTimeout: return WaitStatus::Timeout;
        default: return WaitStatus::Failed;
    }
}

}  // namespace vantric::platform
