/*
 * Runs posted jobs in order on one worker thread, which is started on the first Post. The queue is
 * bounded, and each job runs without the lock. Stop drops the jobs that wait, joins the thread and
 * re-arms, so a later Post starts a new thread.
 */
#include "service/core/phone/phone_jobs.h"

#include "base/log.h"
#include "base/log_limit.h"
#include "platform/sync/named_thread.h"

namespace vantric::service {

PhoneJobs::~PhoneJobs() { Stop(); }

bool PhoneJobs::Post(std::function<void()> job) {
    std::lock_guard lock(lock_);
    // Posts are refused while Stop runs.
    if (stopping_) return false;
    if (waiting_.size() >= kMaxWaiting) {
        VLOG_WARN_LIMITED("phone", "%zu phone requests wait already; one more was dropped", waiting_.size());
        return false;
    }
    if (!thread_.joinable()) {
        thread_ = platform::StartThread("phone jobs", [this] { Run(); });
        if (!thread_.joinable()) {
            VLOG_ERROR("phone", "the phone jobs thread cannot start");
            return false;
        }
    }
    waiting_.push_back(std::move(job));
    changed_.notify_one();
    return true;
}

void PhoneJobs::Run() {
    std::unique_lock lock(lock_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        // Stopping is checked before the queue, so jobs that wait are abandoned.
        if (stopping_) return;
        std::function<void()> job = std::move(waiting_.front());
        waiting_.pop_front();
        // The lock is released while a job runs, so the job can Post.
        lock.unlock();
        job();
        lock.lock();
    }
}

void PhoneJobs::Stop() {
    std::thread finished;
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        waiting_.clear();
        changed_.notify_all();
        // The join happens outside the lock, because Run needs the lock to see stopping_.
        finished = std::move(thread_);
    }
    if (finished.joinable()) finished.join();
    std::lock_guard lock(lock_);
    // A Post after Stop starts a fresh thread.
    stopping_ = false;
}

}  // namespace vantric::service
