/*
 * Sends transfer figures from a thread of its own: Update only records the latest done and total
 * and wakes the thread, which sends at most once per interval, so figures that arrive in between
 * replace one another. The destructor sets stopping_, and Run still sends pending figures before
 * it returns.
 */
#include "service/core/games/progress_clock.h"

#include <utility>

#include "platform/sync/named_thread.h"

namespace vantric::service {

ProgressClock::ProgressClock(std::chrono::milliseconds interval, Send send)
    : interval_(interval), send_(std::move(send)), thread_(platform::StartThread("game progress", [this] { Run(); })) {}

ProgressClock::~ProgressClock() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ProgressClock::Update(uint64_t done, uint64_t total) {
    {
        std::lock_guard guard(lock_);
        done_ = done;
        total_ = total;
        unsent_ = true;
    }
    changed_.notify_all();
}

void ProgressClock::Run() {
    std::unique_lock guard(lock_);
    // The first figures go out at once.
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        changed_.wait(guard, [this] { return unsent_ || stopping_; });
        // Holds new figures until the interval since the last send has passed; stopping cuts this
        // wait short so the last figures go out at once.
        if (!stopping_) changed_.wait_until(guard, due, [this] { return stopping_; });
        if (unsent_) {
            unsent_ = false;
            const uint64_t done = done_;
            const uint64_t total = total_;
            // send_ runs unlocked so that Update never blocks on a slow sender.
            guard.unlock();
            send_(done, total);
            guard.lock();
            due = std::chrono::steady_clock::now() + interval_;
        }
        // Figures that came while the last ones went out still go before the clock stops.
        if (stopping_ && !unsent_) return;
    }
}

}  // namespace vantric::service
