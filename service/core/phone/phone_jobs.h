// Work that phone messages ask for and that may wait (the desktop app's pipe, the joystick
// tool, a program's start, a gamepad setup): done in order on a thread of its own, so that
// the dispatch thread never waits on it. At most kMaxWaiting jobs wait; more are dropped.
//
// Threads: the "phone jobs" thread, started with the first job; Post from the dispatch
// thread, Stop from the link's stop sequence.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vantric::service {

class PhoneJobs {
public:
    static constexpr size_t kMaxWaiting = 64;

    PhoneJobs() = default;
    ~PhoneJobs();
    PhoneJobs(const PhoneJobs&) = delete;
    PhoneJobs& operator=(const PhoneJobs&) = delete;

    // Queues a job; false (logged) when kMaxWaiting jobs wait already or the jobs stopped.
    bool Post(std::function<void()> job);
    // Drops the waiting jobs, lets the running one finish and joins the thread. Posting
    // starts it again.
    void Stop();

private:
    void Run();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vantric::service
