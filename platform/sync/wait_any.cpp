#include "platform/sync/wait_any.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "platform/sync/event.h"

namespace vantric::platform {

int WaitItem::fd() const { return event_ ? event_->fd() : fd_; }

int WaitAny(std::span<const WaitItem> items, int timeoutMs) {
    std::vector<pollfd> entries;
    entries.reserve(items.size());
    for (const WaitItem& item : items) {
        if (item.fd() < 0) {
            VLOG_ERROR("sync", "cannot wait on an invalid event or descriptor");
            return kWaitFailed;
        }
        entries.push_back(pollfd{item.fd(), POLLIN, 0});
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);

    for (;;) {
        int remaining = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            remaining = left > 0 ? static_cast<int>(left) : 0;
        }
        int ready = poll(entries.data(), entries.size(), remaining);
        if (ready < 0) {
            if (errno == EINTR) continue;
            VLOG_ERROR("sync", "waiting failed: %s", std::strerror(errno));
            return kWaitFailed;
        }
        if (ready == 0) {
            if (remaining == 0) return kWaitTimeout;
            continue;
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            short revents = entries[i].revents;
            if (revents == 0) continue;
            if (revents & POLLNVAL) {
                VLOG_ERROR("sync", "waiting on descriptor %d, which is not open", entries[i].fd);
                return kWaitFailed;
            }
            // Another waiter may have taken an auto-reset event's signal since poll returned.
            if (Event* event = items[i].event(); event && !event->Claim()) continue;
            return static_cast<int>(i);
        }
        // Every ready item was taken by someone else: wait again for the time that is left.
        if (remaining == 0) return kWaitTimeout;
    }
}

int WaitAny(std::initializer_list<WaitItem> items, int timeoutMs) {
    return WaitAny(std::span<const WaitItem>(items.begin(), items.size()), timeoutMs);
}

}  // namespace vantric::platform
