/*
 * Runs service calls on one worker thread in arrival order: Notify and Request wrap each call into
 * a job, Enqueue appends it under the mutex and wakes the worker, and Work runs one job at a time.
 */
#include "app/desktop/service_requests.h"

#include "app/shell/service_link.h"
#include "platform/sync/named_thread.h"

namespace vantric::desktop {

ServiceRequests::ServiceRequests(app::ServiceLink& service) : service_(service) {
    worker_ = platform::StartThread("service asks", [this] { Work(); });
}

ServiceRequests::~ServiceRequests() {
    {
        std::lock_guard guard(lock_);
        // Setting the flag under the lock keeps the worker's wait from missing it; a running job
        // finishes first, while jobs still queued are discarded.
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void ServiceRequests::Notify(ServiceOp op, std::vector<uint8_t> payload) {
    Enqueue([op, payload = std::move(payload)](app::ServiceLink& service) { service.Notify(op, payload); });
}

void ServiceRequests::Request(ServiceOp op, std::vector<uint8_t> payload, uint32_t capacity, QObject* receiver,
                              std::function<void(Reply)> done) {
    Run<Reply>([op, payload = std::move(payload),
                capacity](app::ServiceLink& service) { return service.Request(op, payload, capacity); },
               receiver, std::move(done));
}

void ServiceRequests::Enqueue(std::function<void(app::ServiceLink&)> job) {
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ServiceRequests::Work() {
    std::unique_lock guard(lock_);
    while (true) {
        wake_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        std::function<void(app::ServiceLink&)> job = std::move(jobs_.front());
        jobs_.pop_front();
        // Unlocking while the job runs lets other threads enqueue during a slow service exchange.
        guard.unlock();
        job(service_);
        guard.lock();
    }
}

}  // namespace vantric::desktop
