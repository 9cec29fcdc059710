/*
 * Joins threads on one background thread so callers need not wait for them. Add queues a thread
 * and starts the reaper on first use. Stop sets stopping, wakes the reaper and joins it. Run joins
 * queued threads in order.
 */
#include "service/remote/peers/thread_reaper.h"

#include "platform/sync/named_thread.h"

namespace vantric::service {

ThreadReaper::~ThreadReaper() { Stop(); }

void ThreadReaper::Add(std::thread thread) {
    // A thread that cannot be joined is ignored.
    if (!thread.joinable()) return;
    {
        std::lock_guard guard(lock_);
        if (!stopping_) {
            if (!reaper_.joinable()) reaper_ = platform::StartThread("peer reaper", [this] { Run(); });
            if (reaper_.joinable()) {
                pending_.push_back(std::move(thread));
                wake_.notify_one();
                return;
            }
        }
    }
    // After Stop, or when the reaper could not start, the calling thread joins the thread itself.
    thread.join();
}

void ThreadReaper::Stop() {
    std::thread reaper;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        reaper = std::move(reaper_);
        wake_.notify_one();
    }
    if (reaper.joinable()) reaper.join();
}

void ThreadReaper::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
        // The loop returns only when stopping and the queue is empty, so threads already queued
        // are joined first.
        if (pending_.empty()) return;
        std::thread next = std::move(pending_.front());
        pending_.pop_front();
        // The lock is released during the join so Add does not block on a slow thread.
        guard.unlock();
        next.join();
        guard.lock();
    }
}

}  // namespace vantric::service
